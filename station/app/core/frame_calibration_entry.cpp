/*
 * Defines the CIS calibration menu handlers as calls that do nothing.
 */
#include "frame_core.h"

namespace ostrevan {

void FrameCore::OnCisCalibrate() {}

void FrameCore::OnCisCalibrateCancel() {}

void FrameCore::OnCalibImage(int) {}

}  // namespace ostrevan
