#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "machine_frames.h"
#include "machine_state.h"

namespace machinesim {

struct MachineReply {
    std::uint32_t status = 0;
    Bytes data;
    std::chrono::milliseconds delay{0};  // before the reply goes out
    bool closeConnection = false;  // no reply: the connection closes
};

// The status the machine gives to a code it does not know.
inline constexpr std::uint32_t kUnknownCommandStatus = 0xFFFFFFFF;

// How the machine answers one request of the command set; the caller holds
// the state's lock.
MachineReply AnswerCommand(MachineState& machine, const ostrevan::FRAME_HEADER& header,
                           std::span<const std::uint8_t> payload);

}  // namespace machinesim
