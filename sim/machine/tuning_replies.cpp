/*
 * Simulates the potentiometer channels. ApplyPotentiometers takes a request block and, for each
 * selected channel, either sets the value at once (mode 2), starts a countdown of
 * machine.tuningReads state reads (mode 1), or marks the channel settled. AdvanceTuning runs once
 * per state read: it counts adjusting channels down, then settles each at 128 or fails it as
 * machine.failingRecords says.
 */
#include "tuning_replies.h"

namespace machinesim {

using namespace ostrevan;

namespace {

constexpr std::uint32_t kAdjusting = 1;
constexpr std::uint32_t kSettled = 2;
constexpr std::uint32_t kFailed = 3;
constexpr std::uint32_t kSettledValue = 128;

}  // namespace

void ApplyPotentiometers(MachineState& machine, const POTENTIOMETER_BLOCK& block)
{
    auto& current = machine.state.potentiometers;
    for (std::size_t i = 0; i < block.channels.size(); ++i) {
        const auto& request = block.channels[i];
        if (request.select != 1)
            continue;
        current.channels[i].select = 1;
        current.channels[i].mode = request.mode;
        // The countdown is cleared first, so a channel re-requested by value or by another mode
        // keeps no stale count.
        machine.tuningReadsLeft[i] = 0;
        if (request.mode == 2) {
            current.values[i] = block.values[i];
            current.channels[i].state = kSettled;
        } else if (request.mode == 1) {
            machine.tuningReadsLeft[i] = machine.tuningReads;
            current.channels[i].state = kAdjusting;
        } else {
            current.channels[i].state = kSettled;
        }
    }
}

void AdvanceTuning(MachineState& machine)
{
    auto& current = machine.state.potentiometers;
    for (std::size_t i = 0; i < current.channels.size(); ++i) {
        if (current.channels[i].state != kAdjusting)
            continue;
        // With tuningReads at 2, a channel stays adjusting for two reads and leaves that state on
        // the third.
        if (machine.tuningReadsLeft[i] > 0) {
            --machine.tuningReadsLeft[i];
            continue;
        }
        current.channels[i].state = machine.failingRecords[i] ? kFailed : kSettled;
        if (!machine.failingRecords[i])
            current.values[i] = kSettledValue;
    }
}

}  // namespace machinesim
