#pragma once

// The debug page (调试): machine time, potentiometers, CIS lights and calibration.

#include "CBasicDlg.h"

namespace ostrevan {

class CDebugDlg : public CBasicDlg {
    Q_OBJECT
public:
    explicit CDebugDlg(QWidget* parent = nullptr);
};

}  // namespace ostrevan
