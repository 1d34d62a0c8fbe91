#include "CUpgradeDlg.h"

namespace ostrevan {

CUpgradeDlg::CUpgradeDlg(QWidget* parent) : CBasicDlg(parent)
{
    setObjectName("CUpgradeDlg");
}

}  // namespace ostrevan
