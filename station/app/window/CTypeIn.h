#pragma once

// The type-in page (比对): typed serial numbers against the batch's notes.

#include "CBasicDlg.h"

namespace ostrevan {

class CTypeIn : public CBasicDlg {
    Q_OBJECT
public:
    explicit CTypeIn(QWidget* parent = nullptr);
};

}  // namespace ostrevan
