#pragma once

// The ISP handler of an LPC2000 boot ROM as the UART sees it, after NXP's
// user manuals: '?' for the autobaud, "Synchronized", the crystal frequency,
// then text commands ending in CR LF, echoed while echo is on (A), answered
// with a return code line: U K J P E W C G R M A. W and R move data in
// UU-encoded lines with a checksum line after every 20 lines and after the
// last. Bytes in, bytes out, no transport and no clock.

#include "Part.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace lpc2000sim {

// ISP return codes.
enum ReturnCode : int {
    kSuccess = 0,
    kInvalidCommand = 1,
    kSrcAddrError = 2,
    kDstAddrError = 3,
    kSrcAddrNotMapped = 4,
    kDstAddrNotMapped = 5,
    kCountError = 6,
    kInvalidSector = 7,
    kSectorNotBlank = 8,
    kSectorNotPrepared = 9,
    kCompareError = 10,
    kBusy = 11,
    kParamError = 12,
    kAddrError = 13,
    kAddrNotMapped = 14,
    kCmdLocked = 15,
    kInvalidCode = 16,
};

// Ways to make the chip misbehave. Occurrences count from 1 over the chip's
// whole life, across resets.
struct Faults {
    // The next n '?' are answered with this byte instead of "Synchronized".
    int wrongAutobaudAnswers = 0;
    std::uint8_t wrongAutobaudByte = 'x';
    // Nothing is answered at all, not even echoes.
    bool silent = false;
    // Replaces the echo and "OK" of the "Synchronized" line / crystal line.
    std::optional<std::string> synchronizedAnswer;
    std::optional<std::string> crystalAnswer;
    // The occurrence-th command with this letter is answered with code and
    // not carried out.
    struct Refusal {
        char command;
        int occurrence;
        int code;
    };
    std::vector<Refusal> refusals;
    // The n-th checksum line of a W is answered "RESEND" (0: never).
    int resendChecksum = 0;
    // The first character of the n-th data line of a W is echoed as '#'
    // (0: never).
    int garbleDataLine = 0;
};

class IspTarget {
public:
    enum class State {
        Autobaud,          // after reset: waits for '?'
        AwaitSynchronized, // "Synchronized" sent, waits for the host's line
        AwaitCrystal,
        Command,
        WriteData,         // lines of a W
        ReadAcknowledge,   // R sent its lines and checksum, waits for OK
        Running,           // G done: the boot ROM has left
    };

    explicit IspTarget(Part part);

    std::vector<std::uint8_t> Feed(std::span<const std::uint8_t> bytes);
    // Reset into the boot ROM: echo on, locked, nothing prepared. Memory stays.
    void Reset();
    // As if a host had synchronised already (echo on, in command mode).
    void SkipSynchronisation();

    State CurrentState() const { return state_; }
    const Part& ChipPart() const { return part_; }
    Faults& Fault() { return faults_; }
    bool Echo() const { return echo_; }
    std::string Crystal() const { return crystal_; }
    std::optional<std::uint32_t> GoAddress() const { return goAddress_; }
    // What a program started by G sends on UART0, given the chip as G left
    // it; without a runner a started program is silent.
    using ProgramRunner = std::function<std::string(const IspTarget& chip, std::uint32_t address, char mode)>;
    void SetProgramRunner(ProgramRunner runner) { runner_ = std::move(runner); }
    // Runs the program G has just started, once, after the boot ROM's answer
    // to G has gone out; gives what it sends.
    std::vector<std::uint8_t> RunStartedProgram();
    char GoMode() const { return goMode_; }
    // Every command line taken in command mode, in order.
    const std::vector<std::string>& Commands() const { return commands_; }

    // Flash from address 0 and SRAM from 0x40000000.
    std::vector<std::uint8_t> Peek(std::uint32_t address, std::size_t count) const;
    void Poke(std::uint32_t address, std::span<const std::uint8_t> bytes);
    int EraseCount(std::size_t sector) const { return eraseCounts_.at(sector); }
    // Sector erases of the chip's whole life, all sectors together.
    int SectorsErased() const;

private:
    void Take(std::uint8_t byte);
    void Say(std::string_view text);
    void SayCode(int code);
    void TakeLine(const std::string& line);
    void Execute(const std::string& line);
    int Run(char letter, const std::vector<std::uint32_t>& args, const std::string& line);
    int Unlock(const std::vector<std::uint32_t>& args);
    int Prepare(const std::vector<std::uint32_t>& args);
    int Erase(const std::vector<std::uint32_t>& args);
    int WriteRam(const std::vector<std::uint32_t>& args);
    int Copy(const std::vector<std::uint32_t>& args);
    int Go(const std::vector<std::uint32_t>& args, const std::string& line);
    int Read(const std::vector<std::uint32_t>& args);
    int Compare(const std::vector<std::uint32_t>& args);
    void TakeDataLine(const std::string& line);
    void TakeChecksum(const std::string& line);
    void SendReadLines();
    int SectorRange(const std::vector<std::uint32_t>& args, std::size_t& first, std::size_t& last) const;
    bool InRam(std::uint32_t address, std::uint32_t count) const;
    bool InFlash(std::uint32_t address, std::uint32_t count) const;
    bool Mapped(std::uint32_t address, std::uint32_t count) const;
    std::uint8_t* At(std::uint32_t address);
    const std::uint8_t* At(std::uint32_t address) const;
    bool Refused(char letter, int& code);

    Part part_;
    Faults faults_;
    State state_ = State::Autobaud;
    bool echo_ = true;
    bool unlocked_ = false;
    std::set<std::size_t> prepared_;
    std::string crystal_;
    std::string line_;
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> ram_;
    std::vector<int> eraseCounts_;
    std::vector<std::string> commands_;
    std::vector<std::pair<char, int>> seen_;  // commands seen per letter, for refusals
    int checksumsSeen_ = 0;
    int dataLinesSeen_ = 0;
    std::optional<std::uint32_t> goAddress_;
    ProgramRunner runner_;
    bool programStarted_ = false;
    char goMode_ = 0;

    // A W or R in progress.
    struct Transfer {
        std::uint32_t address = 0;
        std::uint32_t count = 0;
        std::uint32_t done = 0;        // bytes confirmed by a checksum
        std::uint32_t pending = 0;     // bytes taken since the last checksum
        std::uint32_t sum = 0;         // their sum
        int lines = 0;                 // lines since the last checksum
    } transfer_;
};

// The traditional UU decoding of one line (without CR LF); empty when the
// line is malformed.
std::optional<std::vector<std::uint8_t>> UuDecode(std::string_view line);
std::string UuEncode(std::span<const std::uint8_t> bytes);  // at most 45 bytes, no CR LF

}  // namespace lpc2000sim
