#pragma once

// The process-wide CIS calibration options: the debug page writes them when
// the operator chooses, the calibration thread reads the model at every use.

#include "config_files.h"

namespace ostrevan {

CIS_ADJUST_OPTION CurrentCisAdjust();
void SetCurrentCisAdjust(const CIS_ADJUST_OPTION& option);

}  // namespace ostrevan
