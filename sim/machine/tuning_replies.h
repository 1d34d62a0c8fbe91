#pragma once

// The machine's six digital potentiometers: requests of 0x0F00 and how an
// automatic adjustment moves on with each state read (0x0F01).

#include "machine_state.h"

namespace machinesim {

// A channel set by value takes it at once; one tuned automatically starts
// adjusting (state 1).
void ApplyPotentiometers(MachineState& machine, const ostrevan::POTENTIOMETER_BLOCK& block);

// One state read: adjusting channels count down and then settle in the
// middle of their range (state 2) or fail (state 3).
void AdvanceTuning(MachineState& machine);

}  // namespace machinesim
