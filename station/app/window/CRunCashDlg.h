#pragma once

// The running-notes page (走钞): the batch's notes, waveforms and images.

#include "CBasicDlg.h"

namespace ostrevan {

class CRunCashDlg : public CBasicDlg {
    Q_OBJECT
public:
    explicit CRunCashDlg(QWidget* parent = nullptr);
};

}  // namespace ostrevan
