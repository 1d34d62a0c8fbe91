#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "code_page.h"
#include "com_ports.h"
#include "global_buffer.h"
#include "ip_address.h"
#include "station_folders.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "station-helpers-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    ~TempFolder() { fs::remove_all(m_Path); }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// ---- <base> and folders ----

TEST(StationBaseFolder, IsTheFolderAboveTheProgramsFolder)
{
    EXPECT_EQ(BaseFolderOf("/tools/station/app"), "/tools");
    EXPECT_EQ(BaseFolderOf("/opt/counting/station/bin/Ostrevan2"), "/opt/counting/station");
    EXPECT_EQ(BaseFolderOf("/station/app"), "/");
}

TEST(StationBaseFolder, ComesFromTheRunningProgramUnlessOverridden)
{
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetBaseFolder(), program.parent_path().parent_path().string());

    OverrideBaseFolder("/tmp/trial-base");
    EXPECT_EQ(GetBaseFolder(), "/tmp/trial-base");
    OverrideBaseFolder("");
    EXPECT_EQ(GetBaseFolder(), program.parent_path().parent_path().string());
}

TEST(StationMakeFolderTree, MakesTheMissingFoldersParentsFirst)
{
    const TempFolder temp;
    fs::create_directory(temp.Path() / "a");
    const fs::path target = temp.Path() / "a" / "b" / "c";
    EXPECT_EQ(MakeFolderTree(target.string()), 0);
    EXPECT_TRUE(fs::is_directory(temp.Path() / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(target));

    EXPECT_EQ(MakeFolderTree(target.string()), 0) << "an existing tree";
    EXPECT_EQ(MakeFolderTree((temp.Path() / "d" / "e" / "").string()), 0) << "a trailing slash";
    EXPECT_TRUE(fs::is_directory(temp.Path() / "d" / "e"));
}

TEST(StationMakeFolderTree, FailsWhereAFileStandsInTheWay)
{
    const TempFolder temp;
    std::ofstream(temp.Path() / "file") << "x";
    EXPECT_EQ(MakeFolderTree((temp.Path() / "file" / "sub").string()), -1);
    EXPECT_EQ(MakeFolderTree((temp.Path() / "file").string()), -1) << "the last name is a file";
    EXPECT_EQ(MakeFolderTree(""), -1);
}

// ---- code page ----

TEST(StationWideToAnsi, WritesGbkBytesAndANul)
{
    std::array<char, 8> buffer;
    buffer.fill('#');
    EXPECT_EQ(WideToAnsi("中国", buffer), 4);
    EXPECT_EQ(std::string(buffer.data(), 4), "\xD6\xD0\xB9\xFA");
    EXPECT_EQ(std::string(buffer.data() + 4, 4), std::string(4, '\0')) << "the rest is cleared";

    std::array<char, 32> fsn{};
    EXPECT_EQ(WideToAnsi("FSN12345678901", fsn), 14);
    EXPECT_STREQ(fsn.data(), "FSN12345678901");
}

TEST(StationWideToAnsi, NeverWritesPastTheBufferAndSaysWhenTextIsLost)
{
    std::array<char, 8> memory;
    memory.fill('#');
    const std::span<char> buffer(memory.data() + 1, 5);
    // Four bytes fit before the NUL; the 'A' does not.
    EXPECT_EQ(WideToAnsi("中国A", buffer), -1);
    EXPECT_EQ(std::string(memory.data(), 8), std::string("#\xD6\xD0\xB9\xFA\0##", 8));

    // A two-byte character that would not fit whole is left out whole.
    EXPECT_EQ(WideToAnsi("A中国", buffer), -1);
    EXPECT_EQ(std::string(memory.data(), 8), std::string("#A\xD6\xD0\0\0##", 8));

    EXPECT_EQ(WideToAnsi("x", std::span<char>()), -1);
}

TEST(StationWideToAnsi, RefusesTextGbkCannotHold)
{
    std::array<char, 16> buffer;
    EXPECT_EQ(WideToAnsi("\xF0\x9F\x98\x80", buffer), -1) << "an emoji";
    EXPECT_EQ(WideToAnsi("\xFF\xFE", buffer), -1) << "not UTF-8";
    EXPECT_FALSE(WideToAnsi(std::string_view("\xF0\x9F\x98\x80")).has_value());
    EXPECT_EQ(WideToAnsi(std::string_view("点钞机 OK")), std::optional<std::string>("\xB5\xE3\xB3\xAE\xBB\xFA OK"));
}

TEST(StationAnsiToWide, ConvertsUpToTheFirstNul)
{
    EXPECT_EQ(AnsiToWide("\xD6\xD0\xB9\xFA"), "中国");
    EXPECT_EQ(AnsiToWide(std::string_view("AB\0CD", 5)), "AB");
    EXPECT_EQ(AnsiToWide(""), "");
}

TEST(StationAnsiToWide, MarksBytesThatStartNoCharacter)
{
    EXPECT_EQ(AnsiToWide("A\xFF" "B"), "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(AnsiToWide("A\xD6"), "A\xEF\xBF\xBD") << "a lead byte cut off at the end";
}

// ---- global buffers ----

TEST(StationGlobalBuffer, AllocatesZeroFilledAndReplacesTheOldBlock)
{
    std::uint32_t* table = nullptr;
    ASSERT_EQ(AllocGlobalBuffer(table, 1000 * sizeof(std::uint32_t)), 0);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(table[i], 0u);
    table[0] = 7;

    ASSERT_EQ(AllocGlobalBuffer(table, 64 * sizeof(std::uint32_t)), 0);
    EXPECT_EQ(table[0], 0u);
    FreeGlobalBuffer(table);
    EXPECT_EQ(table, nullptr);
    FreeGlobalBuffer(table);  // freeing nothing is harmless
}

TEST(StationGlobalBuffer, FailureLeavesNoDanglingPointer)
{
    std::uint8_t* buffer = nullptr;
    ASSERT_EQ(AllocGlobalBuffer(buffer, 16), 0);
    EXPECT_EQ(AllocGlobalBuffer(buffer, std::numeric_limits<std::size_t>::max()), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(AllocGlobalBuffer(buffer, 0), -1);
    EXPECT_EQ(buffer, nullptr);
}

// ---- IP addresses ----

TEST(StationParseIpAddress, BytesInTextOrder)
{
    std::array<std::uint8_t, 4> address{};
    EXPECT_EQ(ParseIpAddress(address, "192.168.8.131"), 0);
    EXPECT_EQ(address, (std::array<std::uint8_t, 4>{192, 168, 8, 131}));
    EXPECT_EQ(ParseIpAddress(address, "0.0.0.0"), 0);
    EXPECT_EQ(address, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(ParseIpAddress(address, "255.255.255.254"), 0);
}

TEST(StationParseIpAddress, RefusesAndKeepsTheBytes)
{
    const char* const refused[] = {
        "255.255.255.255",    // the machine's "no address"
        "256.1.1.1", "1.2.3", "1.2.3.4.5", "", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d",
        "192.168.001.010",    // leading zeros were octal to some parsers
        "0x7F.0.0.1", "1..2.3",
        "1111.1.1.1111111",   // 16 characters
    };
    for (const char* text : refused) {
        std::array<std::uint8_t, 4> address = {9, 9, 9, 9};
        EXPECT_EQ(ParseIpAddress(address, text), -1) << text;
        EXPECT_EQ(address, (std::array<std::uint8_t, 4>{9, 9, 9, 9})) << text;
    }
}

// ---- serial ports ----

// A tty class folder laid out as sysfs does: each entry with a device link
// when a device drives it.
class TtyClass {
public:
    void Add(const std::string& name, const std::string& device = "")
    {
        fs::create_directories(Path() / name);
        if (!device.empty()) {
            fs::create_directories(m_Temp.Path() / "devices" / device);
            fs::create_directory_symlink(m_Temp.Path() / "devices" / device, Path() / name / "device");
        }
    }
    fs::path Path() const { return m_Temp.Path() / "tty"; }

private:
    TempFolder m_Temp;
};

TEST(StationEnumComPorts, ListsTheDrivenPortsInNaturalOrder)
{
    TtyClass tty;
    tty.Add("tty0");
    tty.Add("console");
    tty.Add("ttyUSB10", "usb1/1-1:1.0/ttyUSB10");
    tty.Add("ttyUSB2", "usb1/1-2:1.0/ttyUSB2");
    tty.Add("ttyACM0", "usb1/1-3:1.0");
    tty.Add("ttyS0", "pnp0/00:05");
    tty.Add("ttyS5", "platform/serial8250");
    EXPECT_EQ(EnumComPorts(tty.Path()), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}));
}

TEST(StationEnumComPorts, NoPortsGiveAnEmptyList)
{
    TtyClass tty;
    tty.Add("tty0");
    EXPECT_TRUE(EnumComPorts(tty.Path()).empty());
    EXPECT_TRUE(EnumComPorts(tty.Path() / "missing").empty());
}

}  // namespace
}  // namespace ostrevan
