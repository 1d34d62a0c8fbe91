#include "CTypeIn.h"

namespace ostrevan {

CTypeIn::CTypeIn(QWidget* parent) : CBasicDlg(parent)
{
    setObjectName("CTypeIn");
}

}  // namespace ostrevan
