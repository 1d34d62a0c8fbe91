#include "CDebugDlg.h"

namespace ostrevan {

CDebugDlg::CDebugDlg(QWidget* parent) : CBasicDlg(parent)
{
    setObjectName("CDebugDlg");
}

}  // namespace ostrevan
