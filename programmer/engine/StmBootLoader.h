#pragma once

// Client of the STM32 system-memory boot loader over USART (8E1): connect
// with the chip-information read, READ MEMORY, WRITE MEMORY, GO, global
// erase or read-out unprotect, and the option-byte write. Results go into
// the EngineFields record (BootVersion, BootCommands, ChipPid, FlashKB,
// SramKB, ChipUid, ReceiveBuffer).

#include "ChipLink.h"
#include "EngineFields.h"

#include <cstdint>
#include <span>

namespace brimvo {

class StmBootLoader {
public:
    StmBootLoader(ChipLink& link, EngineFields& fields);

    // Resets the chip into its boot loader, synchronises (until StopFlag,
    // or about 400 attempts) and reads the chip's information. 0 connected
    // (FlashKB 0 when the chip is read-protected), -1 stopped, no answer or
    // a reply cut short, -2 a reply that is not the boot loader's.
    int StmConnect();
    // count (1-256) bytes from address into ReceiveBuffer. 0, or -1 to -9
    // by the step that failed.
    int ReadMemory(std::uint32_t address, int count);
    // 1-256 bytes at address. 0, or -1 to -8 by the step that failed.
    int WriteMemory(std::span<const std::uint8_t> data, std::uint32_t address);
    // 0 started, -1 no reply, -2 refused.
    int Go(std::uint32_t address);
    // Readable chip: global erase, 2. Read-protected chip (FlashKB 0):
    // read-out unprotect, which erases and resets the chip, 1. Negative on
    // failure.
    int StmEraseOrUnprotect();
    // STM32OptionBytes into the option area. 0, or -1 with a line shown.
    int StmWriteOptionBytes();

private:
    int EraseOrUnprotect();
    bool SendCommand(std::uint8_t code);
    int ReadAcknowledge(std::uint32_t timeoutMs);
    int SendAddress(std::uint32_t address);

    ChipLink& link_;
    EngineFields& fields_;
};

}  // namespace brimvo
