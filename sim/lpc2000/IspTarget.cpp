/*
 * Emulates the boot ROM's ISP handler byte by byte. Feed passes each byte to Take, which echoes
 * according to state and collects a line; TakeLine routes each complete line by state to the
 * synchronisation checks, Execute, the W data path or R acknowledgements. Execute parses a
 * command, applies scripted refusals, and Run dispatches to one handler per letter. Each handler
 * returns a code, or kAnswered once it has written its own answer. W and R keep their progress in
 * transfer_ and change state until every byte is confirmed. All output gathers in out_, which Feed
 * hands back.
 */
#include "IspTarget.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace lpc2000sim {

namespace {

// Caps line_, so a host that never sends '\n' cannot grow it without bound.
constexpr std::size_t kMaxLine = 256;
// A checksum line follows every 20 data lines of a W or R, and also follows a shorter last block.
constexpr int kLinesPerChecksum = 20;
// The payload limit of one UU line: UuEncode sends at most this many bytes and UuDecode refuses a
// larger count.
constexpr std::uint32_t kBytesPerLine = 45;
constexpr int kAnswered = -1;  // the command said its own answer
// Unlock compares this string with the decimal text of the parsed argument, so "U 023130" parses
// to 23130 and also unlocks.
constexpr char kUnlockCode[] = "23130";

// Accepts only a whole unsigned decimal that fits in 32 bits. "12" gives 12, while "", "12a", "-1"
// and "4294967296" all give nothing.
std::optional<std::uint32_t> Decimal(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits on runs of spaces only: "W  1024 4" gives W, 1024 and 4, while tabs stay inside words.
std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// Maps the low six bits to a printable character, using '`' instead of a space for zero: 1 gives
// '!' and 45 gives 'M'.
char UuChar(unsigned value)
{
    value &= 0x3F;
    return value == 0 ? '`' : static_cast<char>(value + 32);
}

}  // namespace

// The first character gives the byte count, and each group of four characters carries three bytes.
// Padding bytes of the last group are cut off. For count 4 ('$'), two groups and at least 9
// characters are needed; six bytes decode and two are dropped. Characters after the groups are
// ignored.
std::optional<std::vector<std::uint8_t>> UuDecode(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    // Both space and '`' decode to 0, because (96 - 32) & 0x3F is 0.
    const auto six = [](char c) { return static_cast<unsigned>(c - 32) & 0x3F; };
    const unsigned count = six(line[0]);
    const std::size_t groups = (count + 2) / 3;
    if (count > kBytesPerLine || line.size() < 1 + 4 * groups)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view q = line.substr(1 + 4 * g, 4);
        const unsigned word = six(q[0]) << 18 | six(q[1]) << 12 | six(q[2]) << 6 | six(q[3]);
        for (int shift : {16, 8, 0})
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    bytes.resize(count);
    return bytes;
}

std::string UuEncode(std::span<const std::uint8_t> bytes)
{
    // Bytes past 45 are not encoded; SendReadLines never passes more than that.
    const std::size_t count = std::min<std::size_t>(bytes.size(), kBytesPerLine);
    std::string line(1, UuChar(static_cast<unsigned>(count)));
    for (std::size_t i = 0; i < count; i += 3) {
        // Missing bytes of the last group are padded with zero, so 4 bytes encode as the count
        // character plus 8 characters.
        const unsigned word = unsigned{bytes[i]} << 16 | (i + 1 < count ? unsigned{bytes[i + 1]} << 8 : 0)
                              | (i + 2 < count ? unsigned{bytes[i + 2]} : 0);
        for (int shift : {18, 12, 6, 0})
            line += UuChar(word >> shift);
    }
    return line;
}

// part_ is declared first and so initialised first, which lets the other members size from it.
// Flash starts erased (0xFF), RAM zeroed, and every erase count at 0.
IspTarget::IspTarget(Part part)
    : part_(std::move(part)),
      flash_(part_.FlashBytes(), 0xFF),
      ram_(part_.ramBytes, 0x00),
      eraseCounts_(part_.sectorBytes.size(), 0)
{
}

// Ends the session without touching memory, erase counts, the command log, fault counters, the
// crystal or the G address. A partly received line is dropped.
void IspTarget::Reset()
{
    state_ = State::Autobaud;
    echo_ = true;
    unlocked_ = false;
    prepared_.clear();
    programStarted_ = false;
    line_.clear();
}

// Resets, then goes straight to Command with a fixed crystal text, as if both synchronisation
// lines had been answered.
void IspTarget::SkipSynchronisation()
{
    Reset();
    crystal_ = "12000";
    state_ = State::Command;
}

// A silent chip takes no bytes at all, so its state does not advance either. out_ is moved out and
// cleared on the next call, so each call returns only its own output.
std::vector<std::uint8_t> IspTarget::Feed(std::span<const std::uint8_t> bytes)
{
    out_.clear();
    if (!faults_.silent)
        for (std::uint8_t byte : bytes)
            Take(byte);
    return std::move(out_);
}

void IspTarget::Say(std::string_view text)
{
    out_.insert(out_.end(), text.begin(), text.end());
}

void IspTarget::SayCode(int code)
{
    Say(std::to_string(code) + "\r\n");
}

void IspTarget::Take(std::uint8_t byte)
{
    switch (state_) {
    case State::Running:
        return;
    // In Autobaud every byte except '?' is ignored without an echo.
    case State::Autobaud:
        if (byte != '?')
            return;
        // A scripted wrong answer uses up one '?' and stays in Autobaud, so the host must send '?'
        // again.
        if (faults_.wrongAutobaudAnswers > 0) {
            --faults_.wrongAutobaudAnswers;
            out_.push_back(faults_.wrongAutobaudByte);
            return;
        }
        Say("Synchronized\r\n");
        state_ = State::AwaitSynchronized;
        // The "Synchronized" line is collected from empty, whatever an earlier state left in
        // line_.
        line_.clear();
        return;
    case State::AwaitSynchronized:
    case State::AwaitCrystal:
        // These two lines are echoed with their answer once complete.
        break;
    case State::WriteData:
        if (echo_) {
            // The incoming line is data, not a checksum, while fewer than 20 lines have come since
            // the last checksum and bytes are still outstanding.
            const bool dataLine = transfer_.lines < kLinesPerChecksum
                                  && transfer_.done + transfer_.pending < transfer_.count;
            // Only the first byte of the chosen data line is garbled. dataLinesSeen_ + 1 numbers
            // the line now starting, because TakeDataLine counts a line only once it is complete.
            const bool garble = line_.empty() && dataLine && faults_.garbleDataLine == dataLinesSeen_ + 1;
            out_.push_back(garble ? std::uint8_t{'#'} : byte);
        }
        break;
    case State::Command:
    case State::ReadAcknowledge:
        if (echo_)
            out_.push_back(byte);
        break;
    }
    if (line_.size() < kMaxLine)
        line_ += static_cast<char>(byte);
    if (byte != '\n')
        return;
    // line_ is cleared after the move because a moved-from string's contents are unspecified.
    std::string line = std::move(line_);
    line_.clear();
    TakeLine(line);
}

void IspTarget::TakeLine(const std::string& raw)
{
    // Strips '\n' and an optional '\r', so both LF and CR LF endings work. raw keeps its ending
    // for the echoes below.
    std::string line = raw.substr(0, raw.size() - 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    switch (state_) {
    case State::AwaitSynchronized:
        // Any other line sends the chip back to waiting for '?'.
        if (line != "Synchronized") {
            state_ = State::Autobaud;
            return;
        }
        // The default answer is the echoed line plus OK; a scripted answer replaces it entirely.
        Say(faults_.synchronizedAnswer.value_or(raw + "OK\r\n"));
        state_ = State::AwaitCrystal;
        return;
    case State::AwaitCrystal:
        // The crystal must be a plain decimal, and it is kept as text.
        if (!Decimal(line)) {
            state_ = State::Autobaud;
            return;
        }
        crystal_ = line;
        Say(faults_.crystalAnswer.value_or(raw + "OK\r\n"));
        state_ = State::Command;
        return;
    case State::Command:
        Execute(line);
        return;
    case State::WriteData:
        TakeDataLine(line);
        return;
    case State::ReadAcknowledge:
        // OK confirms the block just sent and moves to the next block, or ends the read. RESEND
        // sends the same block again, since done has not moved. Any other line abandons the read.
        if (line == "OK") {
            transfer_.done += transfer_.pending;
            if (transfer_.done >= transfer_.count) {
                state_ = State::Command;
                return;
            }
        } else if (line != "RESEND") {
            state_ = State::Command;
            return;
        }
        SendReadLines();
        return;
    default:
        return;
    }
}

// Counts every command per letter, refused ones included, over the chip's whole life; Reset never
// clears seen_. The first matching refusal wins. With refusal {'E', 2, 9}, the first E runs and
// the second is answered 9.
bool IspTarget::Refused(char letter, int& code)
{
    auto seen = std::find_if(seen_.begin(), seen_.end(), [&](const auto& s) { return s.first == letter; });
    if (seen == seen_.end())
        seen = seen_.insert(seen_.end(), {letter, 0});
    const int occurrence = ++seen->second;
    for (const Faults::Refusal& refusal : faults_.refusals)
        if (refusal.command == letter && refusal.occurrence == occurrence) {
            code = refusal.code;
            return true;
        }
    return false;
}

void IspTarget::Execute(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    // The first word must be a single letter. Otherwise the answer is code 1 and the line is not
    // logged.
    if (words.empty() || words[0].size() != 1) {
        SayCode(kInvalidCommand);
        return;
    }
    // The line is logged before refusal and argument checks, so refused and malformed commands
    // also appear in Commands().
    commands_.push_back(line);
    const char letter = words[0][0];
    int code = kSuccess;
    if (Refused(letter, code)) {
        SayCode(code);
        return;
    }
    // G ends with its mode letter; every other argument is a decimal number.
    const std::size_t numbers = letter == 'G' && words.size() == 3 ? 2 : words.size();
    std::vector<std::uint32_t> args;
    for (std::size_t i = 1; i < numbers; ++i) {
        const auto value = Decimal(words[i]);
        if (!value) {
            SayCode(kParamError);
            return;
        }
        args.push_back(*value);
    }
    // Handlers that wrote their own answer return kAnswered, so no second code line goes out.
    code = Run(letter, args, line);
    if (code != kAnswered)
        SayCode(code);
}

// Only E, C and G check the lock; all other letters run while locked.
int IspTarget::Run(char letter, const std::vector<std::uint32_t>& args, const std::string& line)
{
    switch (letter) {
    case 'U':
        return Unlock(args);
    case 'A':
        // The A line itself was already echoed under the old setting, since Take echoes before
        // Execute runs.
        if (args.size() != 1 || args[0] > 1)
            return kParamError;
        echo_ = args[0] == 1;
        return kSuccess;
    case 'K':
        // K sends its success code first, then the minor and major numbers on separate lines.
        SayCode(kSuccess);
        Say(std::to_string(part_.bootMinor) + "\r\n" + std::to_string(part_.bootMajor) + "\r\n");
        return kAnswered;
    case 'J':
        SayCode(kSuccess);
        Say(std::to_string(part_.id) + "\r\n");
        return kAnswered;
    case 'P':
        return Prepare(args);
    case 'E':
        return Erase(args);
    case 'W':
        return WriteRam(args);
    case 'C':
        return Copy(args);
    case 'G':
        return Go(args, line);
    case 'R':
        return Read(args);
    case 'M':
        return Compare(args);
    default:
        return kInvalidCommand;
    }
}

int IspTarget::Unlock(const std::vector<std::uint32_t>& args)
{
    if (args.size() != 1)
        return kParamError;
    if (std::to_string(args[0]) != kUnlockCode)
        return kInvalidCode;
    unlocked_ = true;
    return kSuccess;
}

// Accepts first ≤ last with last below the sector count. On a 27-sector part, "P 0 26" passes and
// "P 0 27" answers 7.
int IspTarget::SectorRange(const std::vector<std::uint32_t>& args, std::size_t& first, std::size_t& last) const
{
    if (args.size() != 2)
        return kParamError;
    if (args[1] < args[0])
        return kParamError;
    if (args[1] >= part_.sectorBytes.size())
        return kInvalidSector;
    first = args[0];
    last = args[1];
    return kSuccess;
}

int IspTarget::Prepare(const std::vector<std::uint32_t>& args)
{
    std::size_t first = 0, last = 0;
    if (const int code = SectorRange(args, first, last); code != kSuccess)
        return code;
    // Prepared sectors accumulate over several P commands until an erase or a copy clears them
    // all.
    for (std::size_t s = first; s <= last; ++s)
        prepared_.insert(s);
    return kSuccess;
}

int IspTarget::Erase(const std::vector<std::uint32_t>& args)
{
    if (!unlocked_)
        return kCmdLocked;
    std::size_t first = 0, last = 0;
    if (const int code = SectorRange(args, first, last); code != kSuccess)
        return code;
    // Every sector is checked before any is erased, so a refusal leaves the flash unchanged.
    for (std::size_t s = first; s <= last; ++s)
        if (!prepared_.contains(s))
            return kSectorNotPrepared;
    for (std::size_t s = first; s <= last; ++s) {
        std::fill_n(flash_.begin() + part_.SectorStart(s), part_.sectorBytes[s], std::uint8_t{0xFF});
        // These counts feed SectorsErased, which IspPtyServer uses for its erase delay.
        ++eraseCounts_[s];
    }
    // Every erase or copy write-protects the flash again.
    prepared_.clear();
    return kSuccess;
}

int IspTarget::WriteRam(const std::vector<std::uint32_t>& args)
{
    if (args.size() != 2)
        return kParamError;
    // Alignment, then count, then range are checked in turn, each with its own code. The range
    // must lie in user RAM, not just anywhere in SRAM.
    if (args[0] % 4 != 0)
        return kAddrError;
    if (args[1] == 0 || args[1] % 4 != 0)
        return kCountError;
    if (!InRam(args[0], args[1]))
        return kAddrNotMapped;
    SayCode(kSuccess);
    transfer_ = Transfer{args[0], args[1]};
    state_ = State::WriteData;
    return kAnswered;
}

void IspTarget::TakeDataLine(const std::string& line)
{
    // The line is taken as a checksum after 20 data lines, or once the pending bytes cover the
    // rest of the count.
    if (transfer_.lines == kLinesPerChecksum || transfer_.done + transfer_.pending >= transfer_.count) {
        TakeChecksum(line);
        return;
    }
    ++dataLinesSeen_;
    ++transfer_.lines;
    // A malformed line carries nothing; the checksum then asks for it again.
    const std::vector<std::uint8_t> bytes = UuDecode(line).value_or(std::vector<std::uint8_t>{});
    // Bytes beyond the declared count are dropped, and only the kept bytes enter the sum.
    const std::uint32_t room = transfer_.count - transfer_.done - transfer_.pending;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), room));
    std::copy_n(bytes.begin(), n, At(transfer_.address + transfer_.done + transfer_.pending));
    transfer_.pending += n;
    transfer_.sum = std::accumulate(bytes.begin(), bytes.begin() + n, transfer_.sum);
}

// A forced RESEND or a wrong sum throws the pending bytes away. done stays put, so the host's
// resent block lands on the same addresses. With count 100, lines of 45, 45 and 10 bytes are
// followed by a checksum, and OK ends the W.
void IspTarget::TakeChecksum(const std::string& line)
{
    ++checksumsSeen_;
    // Checksum occurrences are counted over the chip's life, not per W.
    const bool resend = faults_.resendChecksum == checksumsSeen_ || Decimal(line) != transfer_.sum;
    if (resend) {
        Say("RESEND\r\n");
    } else {
        Say("OK\r\n");
        transfer_.done += transfer_.pending;
    }
    transfer_.pending = 0;
    transfer_.sum = 0;
    transfer_.lines = 0;
    if (transfer_.done >= transfer_.count)
        state_ = State::Command;
}

int IspTarget::Copy(const std::vector<std::uint32_t>& args)
{
    if (!unlocked_)
        return kCmdLocked;
    if (args.size() != 3)
        return kParamError;
    const std::uint32_t destination = args[0], source = args[1], count = args[2];
    if (destination % 256 != 0)
        return kDstAddrError;
    if (source % 4 != 0)
        return kSrcAddrError;
    // A count of 8192 is allowed only on parts that set copies8192.
    const bool permitted = count == 256 || count == 512 || count == 1024 || count == 4096
                           || (count == 8192 && part_.copies8192);
    if (!permitted)
        return kCountError;
    if (!InFlash(destination, count))
        return kDstAddrNotMapped;
    if (!InRam(source, count))
        return kSrcAddrNotMapped;
    // Each 256-byte page's sector must be prepared. SectorOf always finds it because InFlash has
    // already checked the range.
    for (std::uint32_t a = destination; a < destination + count; a += 256)
        if (!prepared_.contains(*part_.SectorOf(a)))
            return kSectorNotPrepared;
    // Flash cells only go from 1 to 0 when programmed.
    std::uint8_t* to = At(destination);
    const std::uint8_t* from = At(source);
    // The AND means programming without an erase can only clear bits: 0x0F written over 0xF0
    // leaves 0x00.
    for (std::uint32_t i = 0; i < count; ++i)
        to[i] &= from[i];
    prepared_.clear();
    return kSuccess;
}

int IspTarget::Go(const std::vector<std::uint32_t>& args, const std::string& line)
{
    if (!unlocked_)
        return kCmdLocked;
    // The mode is the line's last character, so "G 0 A" gives 'A'.
    const char mode = line.empty() ? 0 : line.back();
    if (args.size() != 1 || (mode != 'A' && mode != 'T'))
        return kParamError;
    // The success code goes out before Running; from then on Take ignores every byte until a
    // Reset.
    SayCode(kSuccess);
    goAddress_ = args[0];
    goMode_ = mode;
    state_ = State::Running;
    programStarted_ = true;
    return kAnswered;
}

std::vector<std::uint8_t> IspTarget::RunStartedProgram()
{
    // Runs at most once per G, because the flag is cleared even when no runner is set.
    if (!std::exchange(programStarted_, false) || !runner_ || !goAddress_)
        return {};
    const std::string sent = runner_(*this, *goAddress_, goMode_);
    return {sent.begin(), sent.end()};
}

// Unlike W, R accepts any mapped range, including the reserved ends of SRAM.
int IspTarget::Read(const std::vector<std::uint32_t>& args)
{
    if (args.size() != 2)
        return kParamError;
    if (args[0] % 4 != 0)
        return kAddrError;
    if (args[1] == 0 || args[1] % 4 != 0)
        return kCountError;
    if (!Mapped(args[0], args[1]))
        return kAddrNotMapped;
    SayCode(kSuccess);
    transfer_ = Transfer{args[0], args[1]};
    SendReadLines();
    return kAnswered;
}

// Sends up to 20 lines of at most 45 bytes starting at done, then their sum. It records the amount
// in pending and waits for the host. An R of 1000 bytes sends 900 bytes in 20 lines, then the last
// 100 in 3 lines after OK.
void IspTarget::SendReadLines()
{
    std::uint32_t sum = 0;
    std::uint32_t sent = 0;
    for (int line = 0; line < kLinesPerChecksum && transfer_.done + sent < transfer_.count; ++line) {
        const std::uint32_t n = std::min(kBytesPerLine, transfer_.count - transfer_.done - sent);
        const std::uint8_t* bytes = At(transfer_.address + transfer_.done + sent);
        Say(UuEncode(std::span(bytes, n)) + "\r\n");
        sum = std::accumulate(bytes, bytes + n, sum);
        sent += n;
    }
    transfer_.pending = sent;
    Say(std::to_string(sum) + "\r\n");
    state_ = State::ReadAcknowledge;
}

// On a mismatch, the answer is code 10 followed by the offset of the first differing byte.
int IspTarget::Compare(const std::vector<std::uint32_t>& args)
{
    if (args.size() != 3)
        return kParamError;
    if (args[0] % 4 != 0 || args[1] % 4 != 0)
        return kAddrError;
    if (args[2] % 4 != 0)
        return kCountError;
    if (!Mapped(args[0], args[2]) || !Mapped(args[1], args[2]))
        return kAddrNotMapped;
    const std::uint8_t* a = At(args[0]);
    const std::uint8_t* b = At(args[1]);
    const auto mismatch = std::mismatch(a, a + args[2], b).first;
    if (mismatch == a + args[2])
        return kSuccess;
    SayCode(kCompareError);
    Say(std::to_string(mismatch - a) + "\r\n");
    return kAnswered;
}

// User RAM runs from kRamUserBase to kRamTopReserve below the end of SRAM. The sum is 64-bit, so
// address plus count cannot wrap.
bool IspTarget::InRam(std::uint32_t address, std::uint32_t count) const
{
    const std::uint64_t end = std::uint64_t{address} + count;
    return address >= kRamUserBase && end <= std::uint64_t{kRamBase} + part_.ramBytes - kRamTopReserve;
}

// Flash starts at address 0, so only its end needs checking.
bool IspTarget::InFlash(std::uint32_t address, std::uint32_t count) const
{
    return std::uint64_t{address} + count <= flash_.size();
}

// Mapped means anywhere in flash or anywhere in SRAM.
bool IspTarget::Mapped(std::uint32_t address, std::uint32_t count) const
{
    const std::uint64_t end = std::uint64_t{address} + count;
    return end <= flash_.size() || (address >= kRamBase && end <= std::uint64_t{kRamBase} + ram_.size());
}

// Callers check the range first. Addresses at or above kRamBase index RAM, and lower ones index
// flash.
std::uint8_t* IspTarget::At(std::uint32_t address)
{
    return address >= kRamBase ? ram_.data() + (address - kRamBase) : flash_.data() + address;
}

const std::uint8_t* IspTarget::At(std::uint32_t address) const
{
    return address >= kRamBase ? ram_.data() + (address - kRamBase) : flash_.data() + address;
}

// Reads without the ISP rules (no lock, no alignment), and throws std::out_of_range outside flash
// and SRAM.
std::vector<std::uint8_t> IspTarget::Peek(std::uint32_t address, std::size_t count) const
{
    if (!Mapped(address, static_cast<std::uint32_t>(count)))
        throw std::out_of_range("not mapped");
    const std::uint8_t* from = At(address);
    return {from, from + count};
}

// Writes bytes as they are, without prepare, erase or the AND of flash programming.
void IspTarget::Poke(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    if (!Mapped(address, static_cast<std::uint32_t>(bytes.size())))
        throw std::out_of_range("not mapped");
    std::copy(bytes.begin(), bytes.end(), At(address));
}

int IspTarget::SectorsErased() const
{
    return std::accumulate(eraseCounts_.begin(), eraseCounts_.end(), 0);
}

}  // namespace lpc2000sim
