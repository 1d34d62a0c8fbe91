// The machine's ports in detail: USB identities from a sysfs tree and by-id
// links from a /dev tree laid out as the kernel and udev lay them out (in a
// folder of the test's own, the device nodes being pseudo-terminals), in use
// as the window's probe tells it, and this user's access; the table and the
// JSON form, the latter read back by Python's own JSON parser.

#include "PortDetails.h"
#include "PortProbe.h"

#include "PtyPair.h"
#include "TestFiles.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::PtyPair;
using testsupport::TempFolder;
using testsupport::WriteFile;

// The five strings become the USB device's sysfs attribute files; an empty manufacturer, product
// or serial means that file is not written at all, so the reader finds it absent rather than
// blank.
struct UsbAttributes {
    std::string vendorId, productId, manufacturer, product, serial;
};

// A sysfs and a /dev tree: each port's device node in /dev is a link to a
// pseudo-terminal, so that it is a real character device.
class FakeMachine {
public:
    // Creates the two folders every lookup starts from, sys/class/tty for the port links and
    // dev/serial/by-id for the by-id links, so both exist even on a machine with no ports added.
    FakeMachine()
    {
        fs::create_directories(Sys() / "class/tty");
        fs::create_directories(Dev() / "serial/by-id");
    }

    fs::path Sys() const { return folder_.Path() / "sys"; }
    fs::path Dev() const { return folder_.Path() / "dev"; }

    // A port of a USB serial converter: the USB device two levels above it.
    void AddConverterPort(const std::string& name, const std::string& usbDevice, const UsbAttributes& usb)
    {
        // The layout is USB device, then interface, then port: "ttyUSB0" on "1-1" becomes
        // .../usb1/1-1/1-1:1.0/ttyUSB0, so the folder holding idVendor is two levels above the
        // port's device folder.
        const fs::path device = UsbDevice(usbDevice, usb) / (usbDevice + ":1.0") / name;
        AddTty(name, device);
    }

    // A CDC ACM port: the interface is the port's device.
    void AddAcmPort(const std::string& name, const std::string& usbDevice, const UsbAttributes& usb)
    {
        // Here the interface folder itself is the device, so the USB device with its attribute
        // files is only one level above it.
        AddTty(name, UsbDevice(usbDevice, usb) / (usbDevice + ":1.0"));
    }

    // A built-in UART of the 8250 driver.
    void AddBuiltInPort(const std::string& name)
    {
        // The built-in port has no USB device anywhere above it, only a "driver" link; the first
        // test expects the link's target folder name, serial8250, as the port's description.
        const fs::path device = Sys() / "devices/platform/serial8250";
        const fs::path driver = Sys() / "bus/platform/drivers/serial8250";
        fs::create_directories(device);
        fs::create_directories(driver);
        fs::create_directory_symlink(driver, device / "driver");
        const fs::path tty = AddTty(name, device);
        WriteFile(tty / "type", "4\n");
    }

    // The /dev node is a symlink to the pty slave, so stat, open and flock reach a real character
    // device; the first test expects DevicePath to be this link's path, not the pty's.
    void AddNode(const std::string& name, const PtyPair& pty) { fs::create_symlink(pty.SlavePath(), Dev() / name); }

    // Targets are relative to the by-id folder: "../../ttyUSB0" resolves to Dev()/ttyUSB0. A
    // target with no node, such as ttyUSB7 in the first test, is a dangling link and is expected
    // to attach to no port.
    void AddById(const std::string& link, const std::string& target)
    {
        fs::create_symlink(target, Dev() / "serial/by-id" / link);
    }

    // With udev off only the fake sysfs tree is read. Extra names are ports outside sysfs; in the
    // JSON test "pts/999999" appears with a path under DevRoot, not present and not openable.
    PortDetailSources Sources(std::vector<std::string> extra = {}) const
    {
        PortDetailSources sources;
        sources.Ports.SysfsRoot = Sys().string();
        sources.Ports.UseUdev = false;
        sources.Ports.ExtraPortNames = std::move(extra);
        sources.DevRoot = Dev().string();
        return sources;
    }

    // The fake /dev root is captured by value with "/proc" beside it, so the probe stays usable
    // after this call returns, as when the third test hands it to a step run as another user.
    PortInUseProbe Probe() const
    {
        return [dev = Dev().string()](const std::string& name) { return PortInUse(name, {dev, "/proc"}); };
    }

private:
    fs::path UsbDevice(const std::string& usbDevice, const UsbAttributes& usb)
    {
        // The USB device folder sits under usb1, which plays the root hub; its parent_path is
        // where the hub's own idVendor goes.
        const fs::path dir = Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / usbDevice;
        fs::create_directories(dir);
        // The root hub above has a vendor ID of its own, which must not be taken.
        WriteFile(dir.parent_path() / "idVendor", "1d6b\n");
        WriteFile(dir / "idVendor", usb.vendorId + "\n");
        WriteFile(dir / "idProduct", usb.productId + "\n");
        // Optional attributes are written only when given: Ch340 has no manufacturer or serial
        // file, and the first test expects its SerialNumber to come back as "".
        if (!usb.manufacturer.empty())
            WriteFile(dir / "manufacturer", usb.manufacturer + "\n");
        if (!usb.product.empty())
            WriteFile(dir / "product", usb.product + "\n");
        if (!usb.serial.empty())
            WriteFile(dir / "serial", usb.serial + "\n");
        return dir;
    }

    // Creates tty/<name> under the device, a "device" link back up to it, and the class/tty/<name>
    // entry pointing at the tty folder; returns the tty folder so callers can add files such as
    // "type".
    fs::path AddTty(const std::string& name, const fs::path& device)
    {
        const fs::path tty = device / "tty" / name;
        fs::create_directories(tty);
        fs::create_directory_symlink(device, tty / "device");
        fs::create_directory_symlink(tty, Sys() / "class/tty" / name);
        return tty;
    }

    TempFolder folder_;
};

// Runs Python's JSON parser on text; what the script prints.
std::string Python(const std::string& json, const std::string& script)
{
    // Each call gets its own folder; PYTHONIOENCODING makes the printed output UTF-8. Only the
    // output is returned, so a parse failure shows up as text that does not match the expectation.
    TempFolder folder;
    WriteFile(folder.Path() / "in.json", json);
    WriteFile(folder.Path() / "check.py", "import json,sys\nd=json.load(open(sys.argv[1],encoding='utf-8'))\n" + script);
    return testsupport::Shell("PYTHONIOENCODING=utf-8 python3 " + folder.File("check.py") + " " + folder.File("in.json")).output;
}

const UsbAttributes Ftdi{"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
const UsbAttributes Stm32Acm{"0483", "5740", "STMicroelectronics", "STM32 Virtual ComPort", "205F32A5"};
// Ch340 leaves manufacturer and serial empty so that a converter lacking those files is covered.
const UsbAttributes Ch340{"1a86", "7523", "", "USB Serial", ""};

// Ports are added out of name order and come back sorted by name. Both by-id links to ttyACM0 come
// with it, in name order, and the link to the absent ttyUSB7 appears on no port.
TEST(PortDetails, UsbIdentitiesAndByIdNamesComeWithEachPortInTheWindowsOrder)
{
    FakeMachine machine;
    PtyPair usb0, usb1, acm0, s0;
    machine.AddConverterPort("ttyUSB1", "1-2", Ch340);
    machine.AddConverterPort("ttyUSB0", "1-1", Ftdi);
    machine.AddAcmPort("ttyACM0", "1-3", Stm32Acm);
    machine.AddBuiltInPort("ttyS0");
    machine.AddNode("ttyUSB0", usb0);
    machine.AddNode("ttyUSB1", usb1);
    machine.AddNode("ttyACM0", acm0);
    machine.AddNode("ttyS0", s0);
    machine.AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    machine.AddById("usb-STMicroelectronics_STM32_Virtual_ComPort_205F32A5-if00", "../../ttyACM0");
    machine.AddById("usb-STMicroelectronics_STM32_Virtual_ComPort_205F32A5-if00-alias", "../../ttyACM0");
    machine.AddById("usb-gone-if00-port0", "../../ttyUSB7");

    const std::vector<PortDetails> ports = ListPortDetails(machine.Sources(), machine.Probe(), 1);

    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].PortName, "ttyACM0");
    EXPECT_EQ(ports[1].PortName, "ttyS0");
    EXPECT_EQ(ports[2].PortName, "ttyUSB0");
    EXPECT_EQ(ports[3].PortName, "ttyUSB1");

    ASSERT_TRUE(ports[0].Usb.has_value());
    EXPECT_EQ(ports[0].Usb->VendorId, "0483");
    EXPECT_EQ(ports[0].Usb->ProductId, "5740");
    EXPECT_EQ(ports[0].Usb->SerialNumber, "205F32A5");
    EXPECT_EQ(ports[0].ByIdPaths,
              (std::vector<std::string>{
                  (machine.Dev() / "serial/by-id/usb-STMicroelectronics_STM32_Virtual_ComPort_205F32A5-if00").string(),
                  (machine.Dev() / "serial/by-id/usb-STMicroelectronics_STM32_Virtual_ComPort_205F32A5-if00-alias")
                      .string()}));

    EXPECT_FALSE(ports[1].Usb.has_value());
    EXPECT_TRUE(ports[1].ByIdPaths.empty());
    // With no USB identity, the description falls back to the driver's name.
    EXPECT_EQ(ports[1].Description, "serial8250");

    ASSERT_TRUE(ports[2].Usb.has_value());
    EXPECT_EQ(ports[2].Usb->Manufacturer, "FTDI");
    EXPECT_EQ(ports[2].Usb->Product, "FT232R USB UART");
    EXPECT_EQ(ports[2].Usb->SerialNumber, "A50285BI");
    // The description joins manufacturer and product with one space.
    EXPECT_EQ(ports[2].Description, "FTDI FT232R USB UART");
    EXPECT_EQ(ports[2].DevicePath, (machine.Dev() / "ttyUSB0").string());
    EXPECT_EQ(ports[2].ByIdPaths,
              std::vector<std::string>{(machine.Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string()});

    ASSERT_TRUE(ports[3].Usb.has_value());
    EXPECT_EQ(ports[3].Usb->VendorId, "1a86");
    EXPECT_EQ(ports[3].Usb->SerialNumber, "");
    // Every pty belongs to the running user and nothing holds one, so each port is present,
    // openable and free.
    for (const PortDetails& port : ports) {
        EXPECT_TRUE(port.Present);
        EXPECT_TRUE(port.MayOpen);
        EXPECT_EQ(port.InUse, std::optional<bool>(false)) << port.PortName;
    }
}

// A port held by another program (a flock, as the engine takes it) is in
// use, and looking does not take or loosen anybody's hold: the holder keeps
// its lock, and a free port is left free.
TEST(PortDetails, InUseIsToldWithoutTakingOrLooseningAnotherProgramsHold)
{
    PtyPair held, free, exclusive;
    // The holder takes a nonblocking exclusive flock; any later lock attempt on the same port must
    // fail while this descriptor stays open.
    const int holder = ::open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const int exclusiveHolder = ::open(exclusive.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(exclusiveHolder, 0);
    // TIOCEXCL makes further opens of this terminal fail for ordinary users; the test expects that
    // port reported as in use as well.
    ASSERT_EQ(::ioctl(exclusiveHolder, TIOCEXCL), 0);

    PortDetailSources sources;
    // The sysfs root does not exist, so the only ports are the three extra names.
    sources.Ports.SysfsRoot = "/nonexistent-sysfs";
    sources.Ports.UseUdev = false;
    sources.Ports.ExtraPortNames = {held.SlaveName(), free.SlaveName(), exclusive.SlaveName()};
    const std::vector<PortDetails> ports =
        ListPortDetails(sources, [](const std::string& name) { return PortInUse(name); }, 1);

    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].InUse, std::optional<bool>(true));
    EXPECT_EQ(ports[1].InUse, std::optional<bool>(false));
    EXPECT_EQ(ports[2].InUse, std::optional<bool>(true));
    // A pts port with no sysfs entry is described as "Pseudo-terminal", and with no DevRoot set
    // its path is the slave's own path.
    EXPECT_EQ(ports[1].Description, "Pseudo-terminal");
    EXPECT_EQ(ports[1].DevicePath, free.SlavePath());

    const auto lockable = [](const std::string& path) {
        // Opens without blocking and tries a nonblocking exclusive flock. Closing the descriptor
        // drops any lock it took, so the check itself leaves no hold behind.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return taken;
    };
    EXPECT_FALSE(lockable(held.SlavePath())) << "the holder lost its lock";
    EXPECT_TRUE(lockable(free.SlavePath())) << "the free port was left locked";
    // TIOCGEXCL reads the exclusive flag back; 1 shows the listing did not clear it.
    int stillExclusive = 0;
    ASSERT_EQ(::ioctl(exclusiveHolder, TIOCGEXCL, &stillExclusive), 0);
    EXPECT_EQ(stillExclusive, 1);
    ::close(holder);
    ::close(exclusiveHolder);
}

// Access as a user without rights: the port is not ours, its group is told
// with the remedy, and in use is unknown rather than guessed.
TEST(PortDetails, APortThisUserMayNotOpenNamesItsGroupAndLeavesInUseUnknown)
{
    FakeMachine machine;
    PtyPair usb0;
    machine.AddConverterPort("ttyUSB0", "1-1", Ftdi);
    machine.AddNode("ttyUSB0", usb0);
    // This port has a sysfs entry but no /dev node, so it is expected as missing with "no such
    // device" and no group.
    machine.AddConverterPort("ttyUSB3", "1-4", Ftdi);  // in sysfs, its node gone
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // With owner uid 0, group dialout and mode 0660, a user outside that group, such as the one
    // RunAsNobody switches to, cannot open the port.
    ASSERT_EQ(::chown(usb0.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(usb0.SlavePath().c_str(), 0660), 0);
    ::chmod(machine.Dev().parent_path().c_str(), 0755);

    const PortDetailSources sources = machine.Sources();
    const PortInUseProbe probe = machine.Probe();
    // Sources and probe are built before switching users, and the result is folded into one string
    // because only text comes back from the other user's step.
    const std::optional<std::string> seen = testsupport::RunAsNobody([&] {
        const std::vector<PortDetails> ports = ListPortDetails(sources, probe, 1);
        std::string text;
        for (const PortDetails& port : ports)
            text += port.PortName + "|" + (port.Present ? "present" : "missing") + "|" + (port.MayOpen ? "may" : "may not")
                    + "|" + (port.InUse ? (*port.InUse ? "used" : "free") : "unknown") + "|" + port.Group + "|"
                    + port.AccessProblem + "\n";
        return text;
    });
    // An empty optional means switching users is not possible here, so the test is skipped rather
    // than failed.
    if (!seen)
        GTEST_SKIP() << "cannot run a step as another user here";
    const std::string path0 = (machine.Dev() / "ttyUSB0").string();
    const std::string path3 = (machine.Dev() / "ttyUSB3").string();
    EXPECT_EQ(*seen, "ttyUSB0|present|may not|unknown|dialout|" + path0
                         + ": permission denied. It belongs to the group dialout: run sudo usermod -aG dialout $USER, "
                           "then log out and log in again.\n"
                         + "ttyUSB3|missing|may not|unknown||" + path3 + ": no such device.\n");
}

// Each column is as wide as its longest entry plus two spaces: "no access" has 9 characters, so
// STATE takes 11. A port that may not be opened shows "no access" whatever InUse holds, and
// missing USB fields show "-".
TEST(PortDetails, TheTableShowsOnePortALineWithItsLinksAndProblemsBelow)
{
    PortDetails usb;
    usb.PortName = "ttyUSB0";
    usb.Description = "FTDI FT232R USB UART";
    usb.DevicePath = "/dev/ttyUSB0";
    usb.Usb = UsbPortDevice{"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
    usb.ByIdPaths = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    usb.Present = true;
    usb.MayOpen = true;
    usb.InUse = true;
    PortDetails builtIn;
    builtIn.PortName = "ttyS0";
    builtIn.Description = "serial8250";
    builtIn.Present = true;
    builtIn.AccessProblem = "/dev/ttyS0: permission denied.";
    PortDetails pty;
    pty.PortName = "pts/12";
    pty.Description = "Pseudo-terminal";
    pty.Present = true;
    pty.MayOpen = true;
    pty.InUse = false;

    EXPECT_EQ(PortDetailsTable({usb, builtIn, pty}),
              "PORT     STATE      USB ID     SERIAL    DESCRIPTION\n"
              "ttyUSB0  in use     0403:6001  A50285BI  FTDI FT232R USB UART\n"
              "         /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
              "ttyS0    no access  -          -         serial8250\n"
              "         /dev/ttyS0: permission denied.\n"
              "pts/12   free       -          -         Pseudo-terminal\n");
    // An empty list gives a single line instead of a header.
    EXPECT_EQ(PortDetailsTable({}), "No serial ports.\n");
}

TEST(PortDetails, TheJsonFormIsReadBackWholeByAnIndependentParser)
{
    FakeMachine machine;
    PtyPair usb0, s0;
    // Strings from a device are whatever it sends: quotes, a backslash, a
    // control character and Chinese must all come through.
    machine.AddConverterPort("ttyUSB0", "1-1", {"0403", "6001", "Fab \"A\"\\1", "适配器\x01", "A5\t0"});
    machine.AddBuiltInPort("ttyS0");
    machine.AddNode("ttyUSB0", usb0);
    machine.AddNode("ttyS0", s0);
    machine.AddById("usb-FTDI-if00-port0", "../../ttyUSB0");

    std::ostringstream out;
    // In JSON mode, pts/999999 has no node, so it is expected with in_use null and may_open and
    // present false, listed after the sysfs ports.
    EXPECT_EQ(RunPortsCommand(out, true, machine.Sources({"pts/999999"}), machine.Probe(), 1), 0);
    const std::string printed = Python(out.str(), R"(
for p in d:
    print(json.dumps([p['name'], p['path'], p['usb'], p['by_id'], p['in_use'], p['may_open'], p['present']], ensure_ascii=True))
)");
    const std::string dev = machine.Dev().string();
    EXPECT_EQ(printed,
              "[\"ttyS0\", \"" + dev + "/ttyS0\", null, [], false, true, true]\n"
              "[\"ttyUSB0\", \"" + dev + "/ttyUSB0\", {\"vendor_id\": \"0403\", \"product_id\": \"6001\", "
              "\"manufacturer\": \"Fab \\\"A\\\"\\\\1\", \"product\": \"\\u9002\\u914d\\u5668\\u0001\", \"serial\": \"A5\\t0\"}, [\""
              + dev + "/serial/by-id/usb-FTDI-if00-port0\"], false, true, true]\n"
              "[\"pts/999999\", \"" + dev + "/pts/999999\", null, [], null, false, false]\n");

    std::ostringstream table;
    EXPECT_EQ(RunPortsCommand(table, false, machine.Sources(), machine.Probe(), 1), 0);
    // Here the widest state is "free", so STATE is 7 wide (the header's 5 plus two), narrower than
    // in the table test above.
    EXPECT_NE(table.str().find("ttyUSB0  free   0403:6001"), std::string::npos) << table.str();
}

}  // namespace
}  // namespace brimvo
