#pragma once

// The option bytes of STM8S and STM8A parts.

#include "Stm8OptionDialog.h"

namespace brimvo {

class TfmSTM8SOptionBytes : public Stm8OptionDialog {
public:
    TfmSTM8SOptionBytes(const std::string& settingsPath, QFileDialog* od1, QWidget* parent);
};

}  // namespace brimvo
