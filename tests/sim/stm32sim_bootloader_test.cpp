// The simulated boot loader in-process: every answer is pinned byte for byte
// as ST AN3155 gives it (ACK 0x79, NACK 0x1F, code + complement, big-endian
// address + XOR, N-1 counts with complement or XOR checksum).

#include "Bootloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace stm32sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the two-byte command frame of a code followed by its bitwise complement, e.g. 0x11 gives
// {0x11, 0xEE}.
Bytes Cmd(std::uint8_t code) { return {code, static_cast<std::uint8_t>(code ^ 0xFF)}; }

// Sends the address most significant byte first and appends the XOR of the four bytes, e.g.
// 0x08000000 gives 08 00 00 00 08, the frame the GO test spells out by hand.
Bytes Addr(std::uint32_t a)
{
    Bytes b{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a)};
    b.push_back(static_cast<std::uint8_t>(b[0] ^ b[1] ^ b[2] ^ b[3]));
    return b;
}

// N-1, the bytes, XOR of all of them.
Bytes Counted(const Bytes& items)
{
    // The count byte is the item count minus one, so items must hold 1 to 256 bytes; 256 items
    // give 0xFF.
    Bytes b{static_cast<std::uint8_t>(items.size() - 1)};
    b.insert(b.end(), items.begin(), items.end());
    // The checksum XORs the count byte as well as the items, e.g. Counted({0x00, 0x01}) gives 01
    // 00 01 00.
    std::uint8_t x = 0;
    for (auto v : b)
        x ^= v;
    b.push_back(x);
    return b;
}

// Joins the frame pieces in order so that a whole request can be fed in one call.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs every fixture test against one in-process Bootloader, a medium-density part unless a
// derived fixture passes another part.
class BootloaderTest : public ::testing::Test {
protected:
    explicit BootloaderTest(const PartInfo& part = MediumDensityPart()) : chip(part) {}

    // Syncs before each test, so each test starts in Ready and a first 0x7F is never needed again
    // unless the test resets the loader.
    void SetUp() override { ASSERT_EQ(chip.Feed(Bytes{kSync}), Bytes{kAck}); }

    Bytes Feed(const Bytes& b) { return chip.Feed(b); }

    // Count runs from 1 to 256 and is sent as N-1 with its complement; a good read answers three
    // ACKs followed by count data bytes.
    Bytes Read(std::uint32_t address, unsigned count)
    {
        const auto n = static_cast<std::uint8_t>(count - 1);
        return Feed(Concat({Cmd(kCmdReadMemory), Addr(address), {n, static_cast<std::uint8_t>(n ^ 0xFF)}}));
    }

    // A good write answers three ACKs: after the command, after the address and after the data.
    Bytes Write(std::uint32_t address, const Bytes& data)
    {
        return Feed(Concat({Cmd(kCmdWriteMemory), Addr(address), Counted(data)}));
    }

    // Looks at flash memory directly, offset from kFlashBase, without going through the protocol.
    Bytes Flash(std::uint32_t offset, std::size_t count) { return chip.Memory().Peek(kFlashBase + offset, count); }

    Bootloader chip;
};

// Expected answers for commands that take one argument stage (two ACKs) and for read and write
// (three ACKs).
const Bytes kAckAck{kAck, kAck};
const Bytes kAckAckAck{kAck, kAck, kAck};
const Bytes kNackOnly{kNack};

// --- Synchronisation --------------------------------------------------------

TEST(BootloaderSync, OnlyTheSyncByteWakesTheLoader)
{
    Bootloader chip;
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::WaitingForSync);
    // Before sync every other byte is ignored, even the ACK and NACK values themselves.
    EXPECT_TRUE(chip.Feed(Bytes{0x00, 0xFF, 0x55, 0x79, 0x1F}).empty());
    EXPECT_EQ(chip.Feed(Bytes{0x7F}), Bytes{0x79});
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::Ready);
}

TEST_F(BootloaderTest, LaterSyncBytesStartACommandThatIsRefused)
{
    // A second 0x7F is taken as a command code waiting for its complement;
    // the third is not that complement: one NACK, as stm32flash expects.
    EXPECT_TRUE(Feed({0x7F}).empty());
    // The second 0x7F is the awaited complement byte, and only this byte is answered.
    EXPECT_EQ(Feed({0x7F}), kNackOnly);
    // Only the first byte is checked, since GetVersion answers five bytes.
    EXPECT_EQ(Feed(Cmd(kCmdGetVersion)).front(), kAck);
}

// --- Commands without arguments ----------------------------------------------

struct SimpleCase {
    // Used both as the generated test name and by PrintTo.
    const char* name;
    Bytes request;
    Bytes answer;
};

// Makes gtest print a case by its name rather than dumping its byte vectors.
void PrintTo(const SimpleCase& c, std::ostream* os) { *os << c.name; }

class SimpleCommands : public BootloaderTest, public ::testing::WithParamInterface<SimpleCase> {};

TEST_P(SimpleCommands, AnswerAsTheApplicationNoteGivesIt)
{
    // GetId is the follow-up because its answer is short and fixed for the medium-density part:
    // ACK, N=1, PID 0x0410, ACK.
    EXPECT_EQ(Feed(GetParam().request), GetParam().answer);
    // Back to taking commands afterwards.
    EXPECT_EQ(Feed(Cmd(kCmdGetId)), (Bytes{0x79, 0x01, 0x04, 0x10, 0x79}));
}

// Get answers ACK, N=0x0B, the version 0x22 and eleven command codes (N+1 = 12 bytes), ACK;
// GetVersion answers the version and two option bytes; a bad complement, an unknown code or 0x44
// on a part without extended erase gets a lone NACK.
INSTANTIATE_TEST_SUITE_P(
    Stm32Sim, SimpleCommands,
    ::testing::Values(
        SimpleCase{"Get", {0x00, 0xFF},
                   {0x79, 0x0B, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92, 0x79}},
        SimpleCase{"GetVersion", {0x01, 0xFE}, {0x79, 0x22, 0x00, 0x00, 0x79}},
        SimpleCase{"GetId", {0x02, 0xFD}, {0x79, 0x01, 0x04, 0x10, 0x79}},
        SimpleCase{"WrongComplement", {0x00, 0x00}, {0x1F}},
        SimpleCase{"UnknownCode", {0x03, 0xFC}, {0x1F}},
        SimpleCase{"ExtendedEraseOnF1", {0x44, 0xBB}, {0x1F}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Every known part is checked: the PID goes out high byte first, while the flash-size register
// holds flash KiB and then SRAM KiB as little-endian 16-bit values.
TEST(BootloaderParts, GetIdAndFlashSizeFollowThePart)
{
    for (const PartInfo& part : KnownParts()) {
        SCOPED_TRACE(part.name);
        Bootloader chip(part);
        chip.Feed(Bytes{kSync});
        EXPECT_EQ(chip.Feed(Cmd(kCmdGetId)), (Bytes{0x79, 0x01, static_cast<std::uint8_t>(part.pid >> 8),
                                                    static_cast<std::uint8_t>(part.pid), 0x79}));
        const Bytes info = chip.Memory().Peek(kFlashSizeRegister, 4);
        EXPECT_EQ(info[0] | info[1] << 8, static_cast<int>(part.flashKiB));
        EXPECT_EQ(info[2] | info[3] << 8, static_cast<int>(part.sramKiB));
        EXPECT_EQ(chip.Memory().Flash().size(), part.flashKiB * 1024);
    }
    // An unknown PID finds no part; 0x414 is the part with 2 KiB pages.
    EXPECT_FALSE(FindPart(0x999));
    EXPECT_EQ(FindPart(0x414)->pageSize, 2048u);
}

TEST(BootloaderParts, EveryChipHasAUniqueIdOfItsOwn)
{
    // Two chips of the same part must still report different 12-byte unique IDs.
    const Bootloader first(*FindPart(0x410));
    const Bootloader second(*FindPart(0x410));
    EXPECT_NE(first.Memory().Peek(kUniqueIdAddress, 12), second.Memory().Peek(kUniqueIdAddress, 12));
}

// --- READ MEMORY ---------------------------------------------------------------

TEST_F(BootloaderTest, ReadsChipInformationAndOptionBytes)
{
    // The 20 bytes a client reads at 0x1FFFF7E0: flash KiB, SRAM KiB, 4 unused, 96-bit ID.
    const Bytes info = Read(kFlashSizeRegister, 20);
    // Three ACKs, then 20 data bytes.
    ASSERT_EQ(info.size(), 3u + 20u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 3), kAckAckAck);
    // 0x0080 = 128 KiB of flash and 0x0014 = 20 KiB of SRAM, little-endian; bytes 7 to 10 are the
    // unused word and are skipped.
    EXPECT_EQ(Bytes(info.begin() + 3, info.begin() + 7), (Bytes{0x80, 0x00, 0x14, 0x00}));
    EXPECT_EQ(Bytes(info.begin() + 11, info.end()), chip.Memory().Peek(kUniqueIdAddress, 12));

    // The factory option bytes: RDP 0xA5 with its complement 0x5A, then each remaining byte 0xFF
    // paired with complement 0x00.
    EXPECT_EQ(Read(kOptionBytesAddress, 16),
              Concat({kAckAckAck, {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                   0x00, 0xFF, 0x00}}));
}

TEST_F(BootloaderTest, ReadsUpTo256BytesOfFlashAndSram)
{
    // i * 13 wraps modulo 256, giving a pattern with no repeats across the 256 bytes.
    Bytes pattern(256);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 13);
    // 0x1FF00 = 128 * 1024 - 256, so this read ends exactly on the last flash byte and must still
    // be allowed.
    chip.Memory().Poke(kFlashBase + 0x1FF00, pattern);  // the last 256 bytes of 128 KiB
    EXPECT_EQ(Read(kFlashBase + 0x1FF00, 256), Concat({kAckAckAck, pattern}));
    // Likewise the last four bytes of the 20 KiB of SRAM.
    chip.Memory().Poke(kSramBase + 20 * 1024 - 4, Bytes{1, 2, 3, 4});
    EXPECT_EQ(Read(kSramBase + 20 * 1024 - 4, 4), Concat({kAckAckAck, {1, 2, 3, 4}}));
}

// Each fault is refused at the stage where it shows up, so the position of the NACK in the answer
// is what is checked.
TEST_F(BootloaderTest, RefusesBadReadRequestsAtTheRightStep)
{
    // Bad address checksum: NACK after the address.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdReadMemory), {0x08, 0x00, 0x00, 0x00, 0x00}})), (Bytes{kAck, kNack}));
    // Unmapped address.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdReadMemory), Addr(0x30000000)})), (Bytes{kAck, kNack}));
    // Count without its complement: NACK after the count.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdReadMemory), Addr(kFlashBase), {0x0F, 0x0F}})), (Bytes{kAck, kAck, kNack}));
    // Running off the end of the flash.
    EXPECT_EQ(Read(kFlashBase + 0x1FFF0, 32), (Bytes{kAck, kAck, kNack}));
    // Each refusal leaves the loader ready for the next command.
    EXPECT_EQ(Read(kFlashBase, 1), (Bytes{kAck, kAck, kAck, 0xFF}));
}

// --- WRITE MEMORY --------------------------------------------------------------

TEST_F(BootloaderTest, WritesFlashWithAndSemantics)
{
    // Flash starts erased, so the first write stores the bytes as given.
    EXPECT_EQ(Write(kFlashBase + 0x100, {0xF0, 0x12, 0x34, 0x56}), kAckAckAck);
    EXPECT_EQ(Flash(0x100, 4), (Bytes{0xF0, 0x12, 0x34, 0x56}));
    // Programming only clears bits, as flash does.
    EXPECT_EQ(Write(kFlashBase + 0x100, {0x0F, 0xFF, 0xFF, 0xFF}), kAckAckAck);
    // 0xF0 & 0x0F = 0x00, while bytes written with 0xFF keep their old value; the bytes on either
    // side stay untouched.
    EXPECT_EQ(Flash(0x100, 4), (Bytes{0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(Flash(0xFF, 1), Bytes{0xFF});
    EXPECT_EQ(Flash(0x104, 1), Bytes{0xFF});
}

TEST_F(BootloaderTest, Writes256BytesAndPinsTheChecksum)
{
    Bytes data(256);
    // 255 - i runs down from 0xFF to 0x00, so the last byte written differs from the first.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(255 - i);
    const Bytes frame = Counted(data);
    // 258 = one count byte, 256 data bytes and one checksum.
    ASSERT_EQ(frame.size(), 258u);
    EXPECT_EQ(frame.front(), 0xFF);
    EXPECT_EQ(Write(kFlashBase, data), kAckAckAck);
    EXPECT_EQ(Flash(0, 256), data);
}

TEST_F(BootloaderTest, RefusesBadWritesWithoutTouchingMemory)
{
    // Flipping the lowest bit of the checksum leaves the command and address valid, so the NACK
    // comes third.
    Bytes badChecksum = Concat({Cmd(kCmdWriteMemory), Addr(kFlashBase), Counted({1, 2, 3, 4})});
    badChecksum.back() ^= 0x01;
    EXPECT_EQ(Feed(badChecksum), (Bytes{kAck, kAck, kNack}));
    // Data running off the end of the flash, of SRAM.
    EXPECT_EQ(Write(kFlashBase + 128 * 1024 - 2, {1, 2, 3, 4}), (Bytes{kAck, kAck, kNack}));
    EXPECT_EQ(Write(kSramBase + 20 * 1024 - 2, {1, 2, 3, 4}), (Bytes{kAck, kAck, kNack}));
    // The loader's own SRAM, system memory and the middle of the option bytes.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdWriteMemory), Addr(kSramBase + 0x1FC)})), (Bytes{kAck, kNack}));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdWriteMemory), Addr(kFlashSizeRegister)})), (Bytes{kAck, kNack}));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdWriteMemory), Addr(kOptionBytesAddress + 2)})), (Bytes{kAck, kNack}));
    // None of the refused writes reached flash.
    EXPECT_EQ(Flash(0, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Flash(128 * 1024 - 2, 2), (Bytes{0xFF, 0xFF}));
    // SRAM above the loader's area takes the bytes as they are.
    EXPECT_EQ(Write(kSramBase + 0x200, {0x00, 0xAA}), kAckAckAck);
    // SRAM is not flash: the second write replaces bytes outright instead of ANDing them.
    EXPECT_EQ(Write(kSramBase + 0x200, {0x55, 0xFF}), kAckAckAck);
    EXPECT_EQ(chip.Memory().Peek(kSramBase + 0x200, 2), (Bytes{0x55, 0xFF}));
}

TEST_F(BootloaderTest, OptionByteWriteComputesComplementsAndResets)
{
    // The host's complement bytes are ignored; the flash interface writes its own.
    const Bytes options{0xA5, 0x00, 0xFE, 0x00, 0x12, 0x00, 0x34, 0x00, 0xF0, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    // The option-byte write resets the chip, so the reset count must rise by exactly one.
    const int resets = chip.ResetCount();
    EXPECT_EQ(Write(kOptionBytesAddress, options), kAckAckAck);
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::WaitingForSync);
    EXPECT_EQ(chip.ResetCount(), resets + 1);
    // After the reset the loader waits for sync again and ignores a command.
    EXPECT_TRUE(Feed(Cmd(kCmdGet)).empty());  // needs 0x7F first
    EXPECT_EQ(Feed({kSync}), Bytes{kAck});
    // Every complement is recomputed from its data byte, e.g. 0xFE gives 0x01 and 0x12 gives 0xED,
    // whatever the host sent.
    EXPECT_EQ(Read(kOptionBytesAddress, 16),
              Concat({kAckAckAck, {0xA5, 0x5A, 0xFE, 0x01, 0x12, 0xED, 0x34, 0xCB, 0xF0, 0x0F, 0xFF, 0x00, 0xFF, 0x00,
                                   0xFF, 0x00}}));
    EXPECT_FALSE(chip.Memory().ReadProtected());
    // A cleared WRP bit protects its pages; page 16 lies past the pages that bits 0 to 3 cover.
    EXPECT_TRUE(chip.Memory().PageWriteProtected(0));   // WRP0 bits 0-3 cleared
    EXPECT_FALSE(chip.Memory().PageWriteProtected(16));
}

TEST_F(BootloaderTest, ShortOptionByteWriteLeavesTheRestErased)
{
    // Two bytes only: RDP becomes 0xFF (protected) and the rest stays erased.
    EXPECT_EQ(Write(kOptionBytesAddress, {0xFF, 0xFF}), kAckAckAck);
    // RDP 0xFF is not 0xA5, so the flash becomes read protected.
    EXPECT_TRUE(chip.Memory().ReadProtected());
    // The loader still writes the complement 0x00 after the RDP byte; the next pair stays erased.
    EXPECT_EQ(chip.Memory().Peek(kOptionBytesAddress, 4), (Bytes{0xFF, 0x00, 0xFF, 0xFF}));
}

// --- GO ------------------------------------------------------------------------

TEST_F(BootloaderTest, GoLeavesTheLoaderUntilReset)
{
    // 0x08000000 with checksum 0x08; GO answers two ACKs and hands control to the program.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdGo), {0x08, 0x00, 0x00, 0x00, 0x08}})), kAckAck);
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::Running);
    EXPECT_EQ(chip.GoAddress(), kFlashBase);
    // While running, every byte is ignored, even sync.
    EXPECT_TRUE(Feed({kSync, 0x00, 0xFF, kSync}).empty());
    chip.Reset();
    // Reset returns the loader to WaitingForSync.
    EXPECT_EQ(Feed({kSync}), Bytes{kAck});
    EXPECT_EQ(chip.GoAddress(), kFlashBase);  // history survives the reset
}

TEST_F(BootloaderTest, GoOnlyToFlashOrSram)
{
    // System memory and peripheral space are refused at the address stage, and a refused GO
    // records no address.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdGo), Addr(0x1FFFF000)})), (Bytes{kAck, kNack}));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdGo), Addr(0x40000000)})), (Bytes{kAck, kNack}));
    EXPECT_FALSE(chip.GoAddress());
    // SRAM is accepted, here at 0x20000200.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdGo), Addr(0x20000200)})), kAckAck);
    EXPECT_EQ(chip.GoAddress(), 0x20000200u);
}

// --- ERASE ---------------------------------------------------------------------

TEST_F(BootloaderTest, GlobalEraseIsFFThen00)
{
    // Zeros at both the first and the last KiB show whether the whole flash was erased.
    chip.Memory().Poke(kFlashBase, Bytes(1024, 0x00));
    chip.Memory().Poke(kFlashBase + 127 * 1024, Bytes(1024, 0x00));
    // 0xFF needs complement 0x00; 0x01 is refused and nothing is erased.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), {0xFF, 0x01}})), (Bytes{kAck, kNack}));
    EXPECT_EQ(Flash(0, 1), Bytes{0x00});
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), {0xFF, 0x00}})), kAckAck);
    EXPECT_TRUE(std::all_of(chip.Memory().Flash().begin(), chip.Memory().Flash().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(BootloaderTest, PageEraseTakesAListWithXorChecksum)
{
    // Zeroes pages 0 to 4 of the 1 KiB pages so that the bounds of the erased pages can be seen.
    chip.Memory().Poke(kFlashBase, Bytes(5 * 1024, 0x00));
    // N = 1 (two pages): 2 and 3, checksum 01 ^ 02 ^ 03 = 00.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), {0x01, 0x02, 0x03, 0x00}})), kAckAck);
    // Page 1 ends with a zero, pages 2 and 3 are erased, and page 4 keeps its zero.
    EXPECT_EQ(Flash(2 * 1024 - 1, 1), Bytes{0x00});
    EXPECT_EQ(Flash(2 * 1024, 2 * 1024), Bytes(2 * 1024, 0xFF));
    EXPECT_EQ(Flash(4 * 1024, 1), Bytes{0x00});
    // Bad checksum, or a page beyond the flash: refused, nothing erased.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), {0x00, 0x04, 0x05}})), (Bytes{kAck, kNack}));
    // Page 0x80 = 128 is past the last page (127); the whole list is refused, so page 4 is not
    // erased either.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), Counted({0x04, 0x80})})), (Bytes{kAck, kNack}));
    EXPECT_EQ(Flash(4 * 1024, 1), Bytes{0x00});
}

class BootloaderHighDensityTest : public BootloaderTest {
protected:
    BootloaderHighDensityTest() : BootloaderTest(*FindPart(0x414)) {}
};

TEST_F(BootloaderHighDensityTest, PagesAreTwoKiB)
{
    // Zeroes pages 0 to 2 of 2 KiB; erasing page 1 must clear bytes 2048 to 4095 only.
    chip.Memory().Poke(kFlashBase, Bytes(3 * 2048, 0x00));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), Counted({0x01})})), kAckAck);
    EXPECT_EQ(Flash(2047, 1), Bytes{0x00});
    EXPECT_EQ(Flash(2048, 2048), Bytes(2048, 0xFF));
    EXPECT_EQ(Flash(4096, 1), Bytes{0x00});
    // The last 256 KiB of sectors are all guarded by the last WRP bit.
    chip.Memory().SetWriteProtectionBits(0x7FFFFFFF);
    EXPECT_TRUE(chip.Memory().PageWriteProtected(62));
    EXPECT_TRUE(chip.Memory().PageWriteProtected(255));
    EXPECT_FALSE(chip.Memory().PageWriteProtected(61));
}

class BootloaderExtendedEraseTest : public BootloaderTest {
protected:
    static PartInfo Part()
    {
        // A copy of the medium-density part that answers EXTENDED ERASE instead of ERASE.
        PartInfo part = MediumDensityPart();
        part.extendedErase = true;
        return part;
    }
    BootloaderExtendedEraseTest() : BootloaderTest(Part()) {}
};

TEST_F(BootloaderExtendedEraseTest, TwoBytePageNumbersAndSpecialCodes)
{
    // The same list as on a plain part, except that 0x44 takes the place of 0x43.
    EXPECT_EQ(Feed(Cmd(kCmdGet)),
              (Bytes{0x79, 0x0B, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0x79}));
    EXPECT_EQ(Feed(Cmd(kCmdErase)), kNackOnly);  // ERASE and EXTENDED ERASE exclude each other
    chip.Memory().Poke(kFlashBase, Bytes(8 * 1024, 0x00));
    // N = 0x0001: pages 0x0005 and 0x0006; checksum over every byte.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdExtendedErase), {0x00, 0x01, 0x00, 0x05, 0x00, 0x06, 0x02}})), kAckAck);
    EXPECT_EQ(Flash(5 * 1024, 2 * 1024), Bytes(2 * 1024, 0xFF));
    EXPECT_EQ(Flash(4 * 1024, 1), Bytes{0x00});
    // No bank 2 on this part.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdExtendedErase), {0xFF, 0xFD, 0x02}})), (Bytes{kAck, kNack}));
    // 0xFFFF asks for a mass erase; its checksum FF^FF is 0x00.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdExtendedErase), {0xFF, 0xFF, 0x00}})), kAckAck);
    EXPECT_EQ(Flash(0, 1), Bytes{0xFF});
}

// --- Write protection ----------------------------------------------------------

TEST_F(BootloaderTest, WriteProtectReplacesTheProtectedSectors)
{
    chip.Memory().Poke(kFlashBase, Bytes(4, 0x00));
    // Counted gives N=1 with sectors 0 and 1; the command answers two ACKs and then resets, as the
    // state check shows.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdWriteProtect), Counted({0x00, 0x01})})), kAckAck);
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::WaitingForSync);
    // WRP0 becomes 0xFC, with bits 0 and 1 cleared, and WRP0's complement is written as 0x03.
    EXPECT_EQ(chip.Memory().Peek(kOptionBytesAddress + 8, 8), (Bytes{0xFC, 0x03, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}));
    Feed({kSync});
    // Writes and erases of protected pages are acknowledged but change nothing.
    EXPECT_EQ(Write(kFlashBase + 4, {0x00, 0x00, 0x00, 0x00}), kAckAckAck);
    EXPECT_EQ(Flash(4, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdErase), {0xFF, 0x00}})), kAckAck);
    // The global erase is ACKed yet keeps page 0, which is protected.
    EXPECT_EQ(Flash(0, 4), (Bytes{0x00, 0x00, 0x00, 0x00}));
    // A second command protects only its own sectors; codes past 31 are ignored.
    EXPECT_EQ(Feed(Concat({Cmd(kCmdWriteProtect), Counted({0x1F, 0x40})})), kAckAck);
    // Only bit 31 is cleared now: sectors 0 and 1 are released, and code 0x40 changed nothing.
    EXPECT_EQ(chip.Memory().WriteProtectionBits(), 0x7FFFFFFFu);
    EXPECT_FALSE(chip.Memory().PageWriteProtected(0));
    EXPECT_TRUE(chip.Memory().PageWriteProtected(127));
}

TEST_F(BootloaderTest, WriteUnprotectAcksTwiceAndResets)
{
    // All bits cleared means every page is protected.
    chip.Memory().SetWriteProtectionBits(0x00000000);
    EXPECT_EQ(Feed(Cmd(kCmdWriteUnprotect)), kAckAck);
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::WaitingForSync);
    // Unprotecting restores all the factory option bytes, not just the WRP bytes.
    EXPECT_EQ(chip.Memory().Options(), FactoryOptionBytes());
}

// --- Read protection -----------------------------------------------------------

TEST_F(BootloaderTest, ReadProtectionLeavesOnlyTheInformationCommands)
{
    chip.Memory().SetReadProtected(true);
    // GET, GET VERSION and GET ID still answer in full.
    EXPECT_EQ(Feed(Cmd(kCmdGetVersion)), (Bytes{0x79, 0x22, 0x00, 0x00, 0x79}));
    EXPECT_EQ(Feed(Cmd(kCmdGetId)), (Bytes{0x79, 0x01, 0x04, 0x10, 0x79}));
    EXPECT_EQ(Feed(Cmd(kCmdGet)).size(), 15u);
    for (const std::uint8_t code : {kCmdReadMemory, kCmdGo, kCmdWriteMemory, kCmdErase, kCmdWriteProtect,
                                    kCmdWriteUnprotect, kCmdReadoutProtect}) {
        SCOPED_TRACE(static_cast<int>(code));
        // Every other command is refused at its command byte.
        EXPECT_EQ(Feed(Cmd(code)), kNackOnly);
    }
}

TEST_F(BootloaderTest, ReadoutProtectAcksTwiceResetsAndKeepsTheFlash)
{
    chip.Memory().Poke(kFlashBase, Bytes{0x12, 0x34});
    EXPECT_EQ(Feed(Cmd(kCmdReadoutProtect)), kAckAck);
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::WaitingForSync);
    EXPECT_TRUE(chip.Memory().ReadProtected());
    // Turning on readout protection leaves the flash contents as they were.
    EXPECT_EQ(Flash(0, 2), (Bytes{0x12, 0x34}));
    Feed({kSync});
    // READ MEMORY is now refused at once.
    EXPECT_EQ(Feed(Cmd(kCmdReadMemory)), kNackOnly);
}

TEST_F(BootloaderTest, ReadoutUnprotectErasesEverythingAndResets)
{
    chip.Memory().Poke(kFlashBase, Bytes(16, 0x00));
    // 0xFFFFFFFE protects the sectors under bit 0, including page 0.
    chip.Memory().SetWriteProtectionBits(0xFFFFFFFE);  // even protected pages go
    chip.Memory().SetReadProtected(true);
    EXPECT_EQ(Feed(Cmd(kCmdReadoutUnprotect)), kAckAck);
    EXPECT_EQ(chip.CurrentState(), Bootloader::State::WaitingForSync);
    EXPECT_FALSE(chip.Memory().ReadProtected());
    EXPECT_EQ(chip.Memory().Options(), FactoryOptionBytes());
    EXPECT_EQ(Flash(0, 16), Bytes(16, 0xFF));
    Feed({kSync});
    // The erased flash can be read again after sync.
    EXPECT_EQ(Read(kFlashBase, 1), (Bytes{kAck, kAck, kAck, 0xFF}));
}

TEST(BootloaderChip, MismatchedRdpComplementMeansProtected)
{
    // Chip is used directly, without the protocol layer.
    Chip chip(MediumDensityPart());
    EXPECT_FALSE(chip.ReadProtected());
    // 0x5B is not the complement of 0xA5, so a matching RDP byte alone does not lift the
    // protection.
    chip.Poke(kOptionBytesAddress, Bytes{0xA5, 0x5B});
    EXPECT_TRUE(chip.ReadProtected());
    chip.SetReadProtected(false);
    EXPECT_FALSE(chip.ReadProtected());
    // Access that runs past mapped memory throws std::out_of_range rather than being clipped.
    EXPECT_THROW(chip.Peek(kFlashBase + 128 * 1024 - 1, 2), std::out_of_range);
    EXPECT_THROW(chip.Poke(0x40000000, Bytes{0}), std::out_of_range);
}

// --- Timing --------------------------------------------------------------------

TEST_F(BootloaderTest, FlashWorkComesBeforeTheClosingAck)
{
    // FeedTimed splits the answer into pieces, each with the simulated work time that comes before
    // its bytes.
    auto answer = chip.FeedTimed(Concat({Cmd(kCmdErase), {0xFF, 0x00}}));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].workBefore.count(), 0);
    EXPECT_EQ(answer[0].bytes, Bytes{kAck});
    // The closing ACK of a global erase waits kMassEraseTime.
    EXPECT_EQ(answer[1].workBefore, kMassEraseTime);
    EXPECT_EQ(answer[1].bytes, Bytes{kAck});

    answer = chip.FeedTimed(Concat({Cmd(kCmdWriteMemory), Addr(kFlashBase), Counted(Bytes(256, 0x00))}));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].bytes, kAckAck);
    // The command and address ACKs come at once; the data ACK waits for 256 bytes = 128 half-words
    // of programming.
    EXPECT_EQ(answer[1].workBefore, 128 * kHalfWordProgramTime);
}

// --- Fault injection -----------------------------------------------------------

TEST_F(BootloaderTest, NackNextCommands)
{
    // The next two commands, whatever their codes, are refused at their command byte, then answers
    // return to normal.
    chip.NackNextCommands(2);
    EXPECT_EQ(Feed(Cmd(kCmdGetVersion)), kNackOnly);
    EXPECT_EQ(Feed(Cmd(kCmdGetId)), kNackOnly);
    EXPECT_EQ(Feed(Cmd(kCmdGetVersion)), (Bytes{0x79, 0x22, 0x00, 0x00, 0x79}));
}

TEST_F(BootloaderTest, NackTheSecondWriteCommandOnly)
{
    // Counts only WRITE MEMORY commands: the first passes, the second is refused, and the third is
    // taken normally.
    chip.NackCommand(kCmdWriteMemory, 2);
    EXPECT_EQ(Write(kFlashBase, {0x01, 0x02, 0x03, 0x04}), kAckAckAck);
    EXPECT_EQ(Feed(Cmd(kCmdWriteMemory)), kNackOnly);
    EXPECT_EQ(Write(kFlashBase + 4, {0x05, 0x06, 0x07, 0x08}), kAckAckAck);
    EXPECT_EQ(Flash(0, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(BootloaderTest, NackAtALaterStageSkipsTheOperation)
{
    // The third argument picks which ACK of the answer becomes a NACK (0 being the command ACK);
    // an occurrence of 0 means every occurrence.
    chip.NackCommand(kCmdWriteMemory, 1, 2);  // the data
    chip.NackCommand(kCmdReadMemory, 0, 1);   // every address
    chip.NackCommand(kCmdGet, 1, 1);          // the closing ACK
    EXPECT_EQ(Write(kFlashBase, {0x00, 0x00, 0x00, 0x00}), (Bytes{kAck, kAck, kNack}));
    // A NACK on the data stage also skips the write itself.
    EXPECT_EQ(Flash(0, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdReadMemory), Addr(kFlashBase)})), (Bytes{kAck, kNack}));
    EXPECT_EQ(Feed(Concat({Cmd(kCmdReadMemory), Addr(kFlashBase)})), (Bytes{kAck, kNack}));
    const Bytes get = Feed(Cmd(kCmdGet));
    // The Get answer keeps its length; only the last byte changes.
    ASSERT_EQ(get.size(), 15u);
    EXPECT_EQ(get.back(), kNack);
    // The fault named only the first GET, so the next one closes with an ACK.
    EXPECT_EQ(Feed(Cmd(kCmdGet)).back(), kAck);
}

TEST_F(BootloaderTest, SilenceNoiseAndAChipTakenAway)
{
    chip.SetSilent(true);
    // A silent chip answers nothing but keeps its state, so it answers in full once made audible
    // again.
    EXPECT_TRUE(Feed(Cmd(kCmdGetVersion)).empty());
    chip.SetSilent(false);
    EXPECT_EQ(Feed(Cmd(kCmdGetVersion)).size(), 5u);

    chip.InjectNoise({0x00, 0xE0});
    // The noise is placed before the next answer only.
    EXPECT_EQ(Feed(Cmd(kCmdGetId)), (Bytes{0x00, 0xE0, 0x79, 0x01, 0x04, 0x10, 0x79}));
    EXPECT_EQ(Feed(Cmd(kCmdGetId)), (Bytes{0x79, 0x01, 0x04, 0x10, 0x79}));

    // Gone after 10 more bytes: a 20-byte read is cut after 7 data bytes.
    chip.GoAwayAfterBytes(10);
    // Three ACKs plus seven data bytes make the ten bytes; after them the chip goes silent.
    EXPECT_EQ(Read(kFlashBase, 20).size(), 10u);
    EXPECT_TRUE(chip.Silent());
    EXPECT_TRUE(Feed({kSync}).empty());
    // Reset leaves the loader waiting for sync, but the chip stays silent until ClearFaults.
    chip.Reset();  // a reset does not bring a removed chip back
    EXPECT_TRUE(Feed({kSync}).empty());
    chip.ClearFaults();
    EXPECT_EQ(Feed({kSync}), Bytes{kAck});

    chip.GoAwayAfterCommands(1);
    // The one command allowed is answered; the next gets silence.
    EXPECT_EQ(Feed(Cmd(kCmdGetVersion)).size(), 5u);
    EXPECT_TRUE(Feed(Cmd(kCmdGetVersion)).empty());
}

// --- Robustness ----------------------------------------------------------------

TEST(BootloaderRobustness, AnyByteStreamAnyChunkingSameAnswer)
{
    // A fixed seed makes every stream and chunk split the same from run to run.
    std::mt19937 random(1234);
    for (const PartInfo& part : KnownParts()) {
        for (int round = 0; round < 20; ++round) {
            // Mostly valid command codes so that commands get deep.
            Bytes stream{kSync};
            // Includes both 0x43 and 0x44, so each part sees one erase code it takes and one it
            // refuses.
            const Bytes codes{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x44, 0x63, 0x73, 0x82, 0x92};
            for (int i = 0; i < 400; ++i) {
                // A quarter of the time a valid code with its complement is sent, so parsing
                // reaches argument stages.
                if (random() % 4 == 0) {
                    const auto c = codes[random() % codes.size()];
                    stream.push_back(c);
                    stream.push_back(static_cast<std::uint8_t>(c ^ 0xFF));
                } else {
                    stream.push_back(static_cast<std::uint8_t>(random()));
                }
            }
            Bootloader whole(part);
            // The reference answer comes from feeding the whole stream in one call.
            const Bytes expected = whole.Feed(stream);
            Bootloader pieces(part);
            Bytes answer;
            for (std::size_t at = 0; at < stream.size();) {
                // Chunks of 1 to 7 bytes, cut short at the end of the stream.
                const std::size_t n = std::min<std::size_t>(1 + random() % 7, stream.size() - at);
                const Bytes got = pieces.Feed(Bytes(stream.begin() + at, stream.begin() + at + n));
                answer.insert(answer.end(), got.begin(), got.end());
                at += n;
            }
            // The parser must keep its state across Feed calls, so the answers and the flash must
            // match those of the single call.
            EXPECT_EQ(answer, expected);
            EXPECT_EQ(pieces.Memory().Flash(), whole.Memory().Flash());
        }
    }
}

}  // namespace
}  // namespace stm32sim
