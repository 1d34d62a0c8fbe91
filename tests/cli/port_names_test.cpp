// The ports of a run: lists, patterns and a ports file, against a /dev tree
// of the test's own whose nodes lead to pseudo-terminals; two names of one
// device are refused before anything is opened.

#include "PortNames.h"

#include "PtyPair.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace brimvo::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::PtyPair;
using testsupport::TempFolder;
using testsupport::WriteFile;

// Builds a private dev tree in a temporary folder. Four short names link to the slave sides of
// pseudo-terminals, and two by-id names link back to ttyUSB0 and ttyUSB1, so two names can lead to
// one device. Nothing here is the real /dev.
class FakeDev {
public:
    FakeDev()
    {
        // create_directories makes dev as well as serial/by-id; the by-id links below need that
        // folder to exist.
        fs::create_directories(Root() / "serial/by-id");
        fs::create_symlink(usb0_.SlavePath(), Root() / "ttyUSB0");
        fs::create_symlink(usb1_.SlavePath(), Root() / "ttyUSB1");
        fs::create_symlink(usb10_.SlavePath(), Root() / "ttyUSB10");
        fs::create_symlink(acm0_.SlavePath(), Root() / "ttyACM0");
        // The target is relative: two levels up from serial/by-id is the dev root, so this name
        // resolves to the same pseudo-terminal as ttyUSB1.
        fs::create_symlink("../../ttyUSB1", Root() / "serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
        // A0 is linked after A1, yet the pattern test expects A0 first, so pattern matches come
        // back in name order, not creation order.
        fs::create_symlink("../../ttyUSB0", Root() / "serial/by-id/usb-FTDI_FT232R_A0-if00-port0");
    }
    fs::path Root() const { return folder_.Path() / "dev"; }
    std::string Dev() const { return Root().string(); }
    std::string ById(const std::string& name) const { return (Root() / "serial/by-id" / name).string(); }

private:
    TempFolder folder_;
    // These members are built before the constructor body runs, so their slave paths already exist
    // when the links are made.
    PtyPair usb0_, usb1_, usb10_, acm0_;
};

// Gives the text of the runtime_error that ExpandPortNames throws. A list that should be refused
// but is accepted comes back as "taken", so the failure message shows it; any other exception type
// passes through.
std::string Refusal(const std::vector<std::string>& values, const std::string& dev)
{
    try {
        ExpandPortNames(values, dev);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "taken";
}

TEST(PortNames, ListsAndPatternsGiveEachPortOnceInTheOrderGiven)
{
    FakeDev dev;
    using Names = std::vector<std::string>;
    // Comma lists are split, the space after a comma is dropped, and the order of the values is
    // kept.
    EXPECT_EQ(ExpandPortNames({"ttyACM0", "ttyUSB1, ttyUSB0"}, dev.Dev()), (Names{"ttyACM0", "ttyUSB1", "ttyUSB0"}));
    // ttyUSB10 sorts after ttyUSB1 because the names are ordered as plain strings, not by number.
    EXPECT_EQ(ExpandPortNames({"ttyUSB*"}, dev.Dev()), (Names{"ttyUSB0", "ttyUSB1", "ttyUSB10"}));
    // '?' stands for exactly one character, so ttyUSB10 is not matched.
    EXPECT_EQ(ExpandPortNames({"ttyUSB?", "ttyACM[0-9]"}, dev.Dev()), (Names{"ttyUSB0", "ttyUSB1", "ttyACM0"}));
    // A pattern given as a full path yields full paths.
    EXPECT_EQ(ExpandPortNames({dev.ById("usb-FTDI_*")}, dev.Dev()),
              (Names{dev.ById("usb-FTDI_FT232R_A0-if00-port0"), dev.ById("usb-FTDI_FT232R_A1-if00-port0")}));
    // A port whose node is missing is no refusal here: its open tells why,
    // and the other ports go on.
    EXPECT_EQ(ExpandPortNames({"ttyUSB0,ttyUSB7"}, dev.Dev()), (Names{"ttyUSB0", "ttyUSB7"}));
}

TEST(PortNames, EmptyNamesPatternsWithoutPortsAndTwoNamesOfOnePortAreRefused)
{
    FakeDev dev;
    const struct {
        std::vector<std::string> values;
        std::string refusal;
    } cases[] = {
        {{"ttyUSB0,,ttyUSB1"}, "an empty port name in 'ttyUSB0,,ttyUSB1'"},
        {{"ttyUSB0,"}, "an empty port name in 'ttyUSB0,'"},
        {{"ttyXRUSB*"}, "no port matches 'ttyXRUSB*'"},
        {{"ttyUSB0", "ttyUSB0"}, "port ttyUSB0 is given twice"},
        {{"ttyUSB7", "ttyUSB7"}, "port ttyUSB7 is given twice"},
        {{"ttyUSB1", dev.ById("usb-FTDI_FT232R_A1-if00-port0")},
         "ttyUSB1 and " + dev.ById("usb-FTDI_FT232R_A1-if00-port0") + " are the same port"},
        {{"ttyUSB*", dev.ById("usb-FTDI_FT232R_A0-if00-port0")},
         "ttyUSB0 and " + dev.ById("usb-FTDI_FT232R_A0-if00-port0") + " are the same port"},
        {{"ttyUSB7", dev.Dev() + "/ttyUSB7"}, "ttyUSB7 and " + dev.Dev() + "/ttyUSB7 are the same port"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.values, dev.Dev()), c.refusal);
}

TEST(PortNames, APortsFileHoldsOneEntryALineWithCommentsAndBlankLines)
{
    FakeDev dev;
    TempFolder folder;
    // CRLF endings, surrounding spaces, a blank line, a comment and a missing final newline are
    // all in one file.
    WriteFile(folder.Path() / "rack.txt",
              "# rack 2, left to right\r\n"
              "  ttyUSB1  \r\n"
              "\n"
              "/dev/serial/by-id/usb-FTDI_*\n"
              "ttyACM0,ttyUSB10");
    // Entries are trimmed and stripped of CR. Comment and blank lines are dropped. Patterns and
    // comma lists are kept as written, to be expanded later.
    const std::vector<std::string> entries = ReadPortsFile(folder.File("rack.txt"));
    EXPECT_EQ(entries, (std::vector<std::string>{"ttyUSB1", "/dev/serial/by-id/usb-FTDI_*", "ttyACM0,ttyUSB10"}));
    EXPECT_EQ(ExpandPortNames({"ttyUSB1", "ttyACM0,ttyUSB10"}, dev.Dev()),
              (std::vector<std::string>{"ttyUSB1", "ttyACM0", "ttyUSB10"}));

    // A missing file gives the system's error text. A folder gives a message of the reader's own.
    for (const auto& [path, reason] : {std::pair{folder.File("missing.txt"), std::string("No such file or directory")},
                                       std::pair{folder.Path().string(), std::string("is a folder")}}) {
        try {
            ReadPortsFile(path);
            ADD_FAILURE() << path << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "ports file " + path + ": " + reason);
        }
    }
}

}  // namespace
}  // namespace brimvo::cli
