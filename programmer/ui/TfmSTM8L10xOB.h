#pragma once

// The option bytes of STM8L10x parts.

#include "Stm8OptionDialog.h"

namespace brimvo {

class TfmSTM8L10xOB : public Stm8OptionDialog {
public:
    TfmSTM8L10xOB(const std::string& settingsPath, QFileDialog* od1, QWidget* parent);
};

}  // namespace brimvo
