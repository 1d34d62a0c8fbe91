#include "CRunCashDlg.h"

namespace ostrevan {

CRunCashDlg::CRunCashDlg(QWidget* parent) : CBasicDlg(parent)
{
    setObjectName("CRunCashDlg");
}

}  // namespace ostrevan
