#pragma once

// The option bytes of STM8L15x parts.

#include "Stm8OptionDialog.h"

namespace brimvo {

class TfmSTM8L15xOB : public Stm8OptionDialog {
public:
    TfmSTM8L15xOB(const std::string& settingsPath, QFileDialog* od1, QWidget* parent);
};

}  // namespace brimvo
