#pragma once

// The upgrade page (升级): one-key firmware upgrade of the machine.

#include "CBasicDlg.h"

namespace ostrevan {

class CUpgradeDlg : public CBasicDlg {
    Q_OBJECT
public:
    explicit CUpgradeDlg(QWidget* parent = nullptr);
};

}  // namespace ostrevan
