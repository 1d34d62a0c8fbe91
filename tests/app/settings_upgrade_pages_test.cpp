// The settings and upgrade pages in the station's window on Qt's offscreen
// platform, against the simulated machine: the network settings read,
// edited and saved, a local INI file, the blacklist exported to and imported
// from workbooks (checked by xlrd, which is not ours), and a one-key upgrade.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "CMainFrame.h"
#include "COstrevan2View.h"
#include "COtherSetting.h"
#include "CSpecificBrowseCtrl.h"
#include "CUpgradeDlg.h"
#include "HangGuard.h"
#include "TestFiles.h"
#include "blacklist_workbook.h"
#include "code_page.h"
#include "crc.h"
#include "private_profile.h"
#include "station_base.h"
#include "upgrade_file_builder.h"
#include "window_test_support.h"

namespace ostrevan {
namespace {

using namespace std::chrono_literals;
using stationtest::SimulatedMachine;
using stationtest::StationBase;

using stationtest::EnsureApplication;
using stationtest::ProcessUntil;

// A block as a machine in the field keeps it, every byte the page does not
// show set to something of its own.
NET_SETTINGS FieldBlock()
{
    // Every byte is first set to 0xA0 plus its offset, wrapping past 0xFF (offset 96 gives 0x00).
    // Any byte the page does not show therefore holds a value of its own, and a save that rewrote
    // it would fail the byte-for-byte compares below.
    NET_SETTINGS block;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&block);
    for (std::size_t k = 0; k < sizeof block; ++k)
        bytes[k] = static_cast<std::uint8_t>(0xA0 + k);
    // Only the fields the page shows are overwritten with readable values; every other field keeps
    // the pattern bytes.
    block.machineIp = {192, 168, 10, 20};
    block.machineMask = {255, 255, 255, 0};
    block.machineGateway = {192, 168, 10, 1};
    block.serverIp = {192, 168, 10, 2};
    block.serverPort = 9000;
    block.mac = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    // The second server IP copy starts equal to the first; the edit test expects both copies to
    // change together.
    block.serverIpAgain = block.serverIp;
    block.protocol = 1;
    // Zeroed before the copy, so any bytes past the 24 copied characters are zero rather than
    // pattern bytes.
    block.fsnNumber = {};
    // The first 11 characters, "ABC26/K202/", are what the FsnA control shows, and the tests wait
    // on that text.
    std::memcpy(block.fsnNumber.data(), "ABC26/K202/6001234000001", 24);
    block.eapNumber = {};
    std::memcpy(block.eapNumber.data(), "010203040500000000000001", 24);
    return block;
}

// Each test gets a fresh simulated machine holding FieldBlock, a station base on it, and a shown
// main frame that has finished its link-up.
class SettingsAndUpgradePages : public ::testing::Test {
protected:
    SettingsAndUpgradePages()
    {
        // The application object must exist before any widget is made.
        EnsureApplication();
        {
            // The machine's block is set under its lock before the frame exists, so the frame's
            // first read already sees the field block.
            std::lock_guard lock(m_Machine.state.lock);
            m_Machine.state.netSettings = FieldBlock();
        }
        m_Frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(m_Frame->Create());
        m_Frame->ActivateFrame();
        m_Frame->show();
        // These page pointers are owned by the frame and stay valid only while m_Frame lives.
        m_Settings = m_Frame->View()->SettingsPage();
        m_Settings->SetBlacklistReader(BLACKLIST_READER);
        // The cast relies on the upgrade tab's page being a CUpgradeDlg.
        m_Upgrade = static_cast<CUpgradeDlg*>(m_Frame->View()->Page(tab::kUpgrade));
        // The link-up steps end with the settings scheme's result.
        EXPECT_TRUE(ProcessUntil([&] {
            // Tests start only once the command link is up, no serial-number retry is pending and
            // the scheme result is positive. Starting earlier would let the tests' own requests
            // race the link-up traffic.
            const FrameCore& core = m_Frame->Core();
            return core.CommandLinkUp() && !m_Frame->Core().Flags().serialNumberRetry
                   && m_Frame->Core().Data().SchemeResult() > 0;
        }));
    }

    template <class W>
    W* Control(const char* name) const
    {
        // Looks up the control by object name anywhere under the frame.
        auto* control = m_Frame->findChild<W*>(name);
        // A missing control fails the test with its name, but null is still returned to the
        // caller.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // The texts of the message boxes shown so far, which are closed.
    QStringList TakeMessages() { return stationtest::TakeMessageBoxes(*m_Frame); }

    bool WaitForMessage(const QString& text)
    {
        // The texts are gathered across every pass, so boxes shown before the wanted one are kept
        // rather than lost.
        QStringList seen;
        const bool shown = ProcessUntil([&] {
            seen << TakeMessages();
            return seen.contains(text);
        });
        // Stored whether or not the text came, for failure output and for later checks of what
        // else was shown.
        m_Seen = seen;
        return shown;
    }

    NET_SETTINGS MachineBlock()
    {
        // The machine's block is copied under its lock, so a half-written block is never compared.
        std::lock_guard lock(m_Machine.state.lock);
        return m_Machine.state.netSettings;
    }

    // Declared first, so it is built before and destroyed after every other member, spanning the
    // frame's setup and teardown.
    testsupport::HangGuard m_Guard{std::chrono::seconds(240), "settings and upgrade pages test"};
    // The INI, workbook and upgrade files the tests write all go here.
    testsupport::TempFolder m_Folder;
    SimulatedMachine m_Machine;
    // The base takes the machine by reference, so m_Machine must be declared above it.
    StationBase m_Base{m_Machine};
    // Declared after the machine and base, so the frame is destroyed before either of them.
    std::unique_ptr<CMainFrame> m_Frame;
    COtherSetting* m_Settings = nullptr;
    CUpgradeDlg* m_Upgrade = nullptr;
    QStringList m_Seen;
};

TEST_F(SettingsAndUpgradePages, NetworkSettingsReadEditAndSaveByteForByte)
{
    // The write count before the test, so only this test's writes are counted.
    const int writes = m_Machine.Requests(command::kWriteNetSettings);
    m_Frame->View()->ChooseTab(tab::kSettings);
    auto* fsnA = Control<QLineEdit>("FsnA");
    // FsnA filling in shows the page has read the machine's block.
    ASSERT_TRUE(ProcessUntil([&] { return fsnA->text() == "ABC26/K202/"; }));
    EXPECT_EQ(Control<QLineEdit>("FsnNumber")->text(), "ABC26/K202/6001234000001");
    EXPECT_EQ(Control<QLineEdit>("EapNumber")->text(), "010203040500000000000001");
    // The MAC is shown as six upper-case hex pairs joined by hyphens.
    EXPECT_EQ(Control<QLineEdit>("Mac")->text(), "02-00-5E-10-20-30");
    EXPECT_EQ(Control<QLineEdit>("ServerPort")->text(), "9000");

    // Saved as read: the machine's block comes back byte for byte.
    Control<QPushButton>("SaveToMachine")->click();
    // One more write request must arrive. Then the machine's block must equal FieldBlock exactly,
    // pattern bytes included, so the page must send back the bytes it read and did not show.
    ASSERT_TRUE(ProcessUntil([&] { return m_Machine.Requests(command::kWriteNetSettings) == writes + 1; }));
    const NET_SETTINGS original = FieldBlock();
    ASSERT_TRUE(ProcessUntil([&] {
        const NET_SETTINGS now = MachineBlock();
        return std::memcmp(&now, &original, sizeof now) == 0;
    }));

    // Edited: only the edited fields change.
    Control<QLineEdit>("ServerPort")->setText("6001");
    Control<QLineEdit>("Mac")->setText("0A-1B-2C-3D-4E-5F");
    Control<QLineEdit>("ServerIp")->setText("10.0.0.9");
    // The fourth radio button, index 3, is expected to save as protocol 3.
    m_Frame->View()->SettingsPage()->findChildren<QRadioButton*>().at(3)->setChecked(true);
    // The two maker characters land at offset 12 of the EAP number. "010203040500000000000001"
    // becomes "010203040500770000000001", and no other byte changes.
    Control<QLineEdit>("EapMaker")->setText("77");
    Control<QPushButton>("SaveToMachine")->click();
    NET_SETTINGS expected = original;
    expected.serverPort = 6001;
    expected.mac = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    // One server IP text sets both copies of the server IP.
    expected.serverIp = expected.serverIpAgain = {10, 0, 0, 9};
    expected.protocol = 3;
    std::memcpy(expected.eapNumber.data() + 12, "77", 2);
    ASSERT_TRUE(ProcessUntil([&] {
        const NET_SETTINGS now = MachineBlock();
        return std::memcmp(&now, &expected, sizeof now) == 0;
    }));
    // The page's own block must also become what was sent.
    EXPECT_TRUE(ProcessUntil([&] { return std::memcmp(&m_Settings->NetSettings(), &expected, sizeof expected) == 0; }));

    // Refused texts send nothing.
    const int before = m_Machine.Requests(command::kWriteNetSettings);
    // A number too large for a port and a non-number both give the same port text.
    const std::pair<const char*, QString> refusals[] = {{"70000", "服务器端口号输入不符合要求！"},
                                                        {"port", "服务器端口号输入不符合要求！"}};
    for (const auto& [port, message] : refusals) {
        Control<QLineEdit>("ServerPort")->setText(port);
        Control<QPushButton>("SaveToMachine")->click();
        // Each refused click shows exactly one message box.
        EXPECT_EQ(TakeMessages(), QStringList{message}) << port;
    }
    Control<QLineEdit>("ServerPort")->setText("6001");
    Control<QLineEdit>("Mac")->setText("0A-1B-2C");
    // The input mask fills the missing groups with separators, so the short MAC reads
    // "0A-1B-2C---" and is refused on save.
    EXPECT_EQ(Control<QLineEdit>("Mac")->text(), "0A-1B-2C---");
    Control<QPushButton>("SaveToMachine")->click();
    EXPECT_EQ(TakeMessages(), QStringList{"MAC地址输入不符合要求！"});
    Control<QLineEdit>("Mac")->setText("ZZ-1B-2C-3D-4E-5F");
    // The mask takes hex digits only, so a MAC starting with "ZZ" never becomes acceptable input.
    EXPECT_FALSE(Control<QLineEdit>("Mac")->hasAcceptableInput()) << "hexadecimal digits only";
    // The pause gives any stray send time to reach the machine before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_Machine.Requests(command::kWriteNetSettings), before);
}

TEST_F(SettingsAndUpgradePages, LocalIniFillsTheControlsOnly)
{
    m_Frame->View()->ChooseTab(tab::kSettings);
    ASSERT_TRUE(ProcessUntil([&] { return Control<QLineEdit>("FsnA")->text() == "ABC26/K202/"; }));
    // The block read from the machine, compared at the end to show the INI reads leave it alone.
    const NET_SETTINGS read = m_Settings->NetSettings();
    const int writes = m_Machine.Requests(command::kWriteNetSettings);
    auto* path = Control<CSpecificBrowseCtrl>("LocalConfigPath");
    auto* readLocal = Control<QPushButton>("ReadLocalConfig");

    // An empty path and a missing file are each refused with one message.
    path->setText("");
    readLocal->click();
    EXPECT_EQ(TakeMessages(), QStringList{"本地配置文件路径不能为空！"});
    path->setText(QString::fromStdString(m_Folder.File("missing.ini")));
    readLocal->click();
    EXPECT_EQ(TakeMessages(), QStringList{"指定的配置文件不存在！"});

    const std::string withProtocol = m_Folder.File("with.ini");
    // The section and key names are Chinese, so the text goes through WideToAnsi before being
    // written.
    testsupport::WriteFile(withProtocol, *WideToAnsi("[IP设置]\r\n点钞机IP=10.1.1.5\r\n服务器端口号=7000\r\n"
                                                     "[协议]\r\n网络传输协议=工商银行协议\r\n"
                                                     "[机具编号]\r\nFSN编号=XYZ25/AB12/MACHINE000009\r\n"));
    path->setText(QString::fromStdString(withProtocol));
    readLocal->click();
    EXPECT_EQ(Control<QLineEdit>("MachineIp")->text(), "10.1.1.5");
    EXPECT_EQ(Control<QLineEdit>("MachineMask")->text(), "1.1.1.1");
    EXPECT_EQ(Control<QLineEdit>("ServerPort")->text(), "7000");
    EXPECT_EQ(Control<QLineEdit>("FsnNumber")->text(), "XYZ25/AB12/MACHINE000009");
    // The file gives no MAC, and the page's MAC is kept.
    EXPECT_EQ(Control<QLineEdit>("Mac")->text(), "02-00-5E-10-20-30") << "the MAC is the page's";
    // The named protocol selects the third radio button, index 2.
    EXPECT_TRUE(m_Frame->View()->SettingsPage()->findChildren<QRadioButton*>().at(2)->isChecked());
    // A file that is read has its path stored in the station's config file.
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "LocalConfig", "CfgFile", "", 260), withProtocol);

    const std::string withoutProtocol = m_Folder.File("without.ini");
    testsupport::WriteFile(withoutProtocol, *WideToAnsi("[IP设置]\r\n服务器IP=10.1.1.6\r\n"));
    path->setText(QString::fromStdString(withoutProtocol));
    readLocal->click();
    EXPECT_EQ(Control<QLineEdit>("ServerIp")->text(), "10.1.1.6");
    // This file has no port, so the port becomes "1111" rather than the 7000 from the previous
    // file. Each read refills every field from the file or a default.
    EXPECT_EQ(Control<QLineEdit>("ServerPort")->text(), "1111");
    // With no protocol key, the first radio button is selected.
    EXPECT_TRUE(m_Frame->View()->SettingsPage()->findChildren<QRadioButton*>().at(0)->isChecked());

    EXPECT_TRUE(TakeMessages().isEmpty());
    // Reading an INI changes only the controls, never the page's block.
    EXPECT_EQ(std::memcmp(&m_Settings->NetSettings(), &read, sizeof read), 0) << "the page's block is kept";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_Machine.Requests(command::kWriteNetSettings), writes) << "nothing is sent";
}

std::vector<std::string> NumberedList(std::size_t count)
{
    std::vector<std::string> list;
    for (std::size_t k = 0; k < count; ++k)
        list.push_back("KV" + std::to_string(2026000000000 + k));
    return list;
}

TEST_F(SettingsAndUpgradePages, BlacklistOf4000ExportsAndImportsUnchanged)
{
    const std::vector<std::string> list = NumberedList(4000);
    {
        std::lock_guard lock(m_Machine.state.lock);
        // 4000 entries, the largest list accepted; 4001 is refused in the next test.
        m_Machine.state.blacklist = list;
    }
    m_Frame->View()->ChooseTab(tab::kSettings);
    // Chosen without an extension; the export adds ".xls".
    const std::string chosen = m_Folder.File("exported");
    std::vector<std::string> asked;
    // The path chooser returns the chosen name. The overwrite question records the path it is
    // asked about and answers yes.
    m_Settings->SetExportDialogs([&] { return chosen; },
                                 [&](const std::string& path) {
                                     asked.push_back(path);
                                     return true;
                                 });
    Control<QPushButton>("ExportBlacklist")->click();
    ASSERT_TRUE(WaitForMessage("黑名单文件导出成功！")) << m_Seen.join("|").toStdString();
    // The first export writes a new file, so no question is asked.
    EXPECT_TRUE(asked.empty()) << "no question for a new file";

    const std::string path = chosen + ".xls";
    // The workbook is read back by an outside script using xlrd. The script prints the sheet name,
    // then one line per cell.
    const auto run = testsupport::Shell(std::string("'") + XLRD_PYTHON + "' '" + XLS_FIXTURE_DIR +
                                        "/read_sheet.py' '" + path + "' BlackList");
    ASSERT_EQ(run.status, 0) << run.output;
    // The expected output is the sheet name line, then each entry on its own line in list order.
    std::string expected = "BlackList\n";
    for (const std::string& entry : list)
        expected += entry + "\n";
    EXPECT_EQ(run.output, expected);

    // Exporting again asks about the file with its extension.
    Control<QPushButton>("ExportBlacklist")->click();
    ASSERT_TRUE(WaitForMessage("黑名单文件导出成功！"));
    // The second export asks once, about the path with ".xls" added.
    EXPECT_EQ(asked, std::vector<std::string>{path});

    // The exported workbook goes back to the machine as it came.
    {
        std::lock_guard lock(m_Machine.state.lock);
        // The machine's list is emptied, so a matching list afterwards can only come from the
        // imported workbook.
        m_Machine.state.blacklist.clear();
    }
    Control<CSpecificBrowseCtrl>("BlacklistPath")->setText(QString::fromStdString(path));
    Control<QPushButton>("SaveBlacklist")->click();
    ASSERT_TRUE(WaitForMessage("黑名单文件导入成功！")) << m_Seen.join("|").toStdString();
    // The lock is held to the end of the test for the final compare.
    std::lock_guard lock(m_Machine.state.lock);
    EXPECT_EQ(m_Machine.state.blacklist, list);
}

TEST_F(SettingsAndUpgradePages, BadBlacklistWorkbooksAreRefusedWithTheirTexts)
{
    m_Frame->View()->ChooseTab(tab::kSettings);
    const std::string tooMany = m_Folder.File("many.xls");
    // 4001 entries, one over the limit.
    WriteBlacklistWorkbook(tooMany, NumberedList(4001));
    const std::string fixtures = XLS_FIXTURE_DIR;
    const int writes = m_Machine.Requests(command::kWriteBlacklist);
    // Each bad workbook shows exactly one message and sends nothing.
    const std::pair<std::string, QString> refused[] = {
        {tooMany, "设置的黑名单数过多，请将黑名单数减少至4000以内！"},
        {fixtures + "/two_columns.xls", "黑名单文件格式不正确，请重新选择！"},
        {fixtures + "/no_blacklist_sheet.xls", "黑名单文件格式不正确，请重新选择！"},
        {m_Folder.File("missing.xls"), "选择的Excel文件不存在，请重新选择！"},
    };
    for (const auto& [path, message] : refused) {
        Control<CSpecificBrowseCtrl>("BlacklistPath")->setText(QString::fromStdString(path));
        Control<QPushButton>("SaveBlacklist")->click();
        EXPECT_EQ(TakeMessages(), QStringList{message}) << path;
    }
    // Rows too long before a row of two cells: each is told, then the format.
    Control<CSpecificBrowseCtrl>("BlacklistPath")
        ->setText(QString::fromStdString(fixtures + "/long_rows_then_two_columns.xls"));
    Control<QPushButton>("SaveBlacklist")->click();
    // Each too-long row is reported by its row number, counted from 1, before the format message.
    EXPECT_EQ(TakeMessages(), (QStringList{"黑名单文件中第1行冠字号格式不对，位数过多！",
                                           "黑名单文件中第3行冠字号格式不对，位数过多！",
                                           "黑名单文件格式不正确，请重新选择！"}));
    std::this_thread::sleep_for(200ms);
    // None of the refused workbooks led to a write request.
    EXPECT_EQ(m_Machine.Requests(command::kWriteBlacklist), writes) << "nothing is sent";

    // A row of 16 characters is told by its number; the machine's list
    // cannot take it, and the send fails before anything goes out.
    Control<CSpecificBrowseCtrl>("BlacklistPath")->setText(QString::fromStdString(fixtures + "/long_row.xls"));
    Control<QPushButton>("SaveBlacklist")->click();
    // The wait is on the last message; m_Seen then holds the row message shown before it.
    ASSERT_TRUE(WaitForMessage("黑名单文件格式不对，请重新选择！"));
    EXPECT_TRUE(m_Seen.contains("黑名单文件中第2行冠字号格式不对，位数过多！"));
    // The send failed before a single write request reached the machine.
    EXPECT_EQ(m_Machine.Requests(command::kWriteBlacklist), writes);
}

TEST_F(SettingsAndUpgradePages, BlacklistFailuresOnTheMachineAreToldByTheirTexts)
{
    m_Frame->View()->ChooseTab(tab::kSettings);
    // A failed read must stop before a save path is asked for, so the chooser fails the test if it
    // is called.
    m_Settings->SetExportDialogs(
        []() -> std::string {
            ADD_FAILURE() << "a failed read exports nothing";
            return {};
        },
        [](const std::string&) { return false; });
    // A bad digest and a wrong magic on the read each have their own message.
    const std::pair<machinesim::CommandFault, QString> readFailures[] = {
        {machinesim::CommandFault::BadDigest, "数据校验失败，请重试！"},
        {machinesim::CommandFault::WrongMagic, "指令发送失败，请检查网络连接！"},
    };
    for (const auto& [fault, text] : readFailures) {
        // The fault is injected before each click, for the read command only.
        m_Machine.Commands().InjectFault(fault, command::kReadBlacklist);
        Control<QPushButton>("ExportBlacklist")->click();
        EXPECT_TRUE(WaitForMessage(text)) << m_Seen.join("|").toStdString();
    }

    const std::string path = m_Folder.File("list.xls");
    WriteBlacklistWorkbook(path, NumberedList(3));
    // The three-entry workbook passes every check, so the failure comes from the write command
    // itself.
    m_Machine.Commands().InjectFault(machinesim::CommandFault::WrongMagic, command::kWriteBlacklist);
    Control<CSpecificBrowseCtrl>("BlacklistPath")->setText(QString::fromStdString(path));
    Control<QPushButton>("SaveBlacklist")->click();
    EXPECT_TRUE(WaitForMessage("指令发送失败，请检查网络连接！")) << m_Seen.join("|").toStdString();
}

// The machine of the upgrade tests: versions older than the file's, a
// display of size 7, no resource block in place yet.
ostrevan::VERSION_RECORD MachineRecord(const std::string& version)
{
    VERSION_RECORD record = test::MakeVersionRecord(version, 0x5A17, 7, "KVX-A");
    // The words are set before SealVersionRecord runs, so the seal sees the final record.
    record.word116 = 3;
    record.word120 = 5;
    SealVersionRecord(record, record);
    return record;
}

class OneKeyUpgrade : public SettingsAndUpgradePages {
protected:
    // Runs after the base fixture, when link-up has already finished, so the machine's state is
    // changed under its lock.
    OneKeyUpgrade()
    {
        std::lock_guard lock(m_Machine.state.lock);
        auto& machine = m_Machine.state;
        machine.upgrade.enabled = true;
        // The starting versions; a successful upgrade is expected to leave {310, 27, 1205, 88}.
        machine.versions = {300, 20, 1100, 80};
        machine.armUpgradeBytes = {1, 1, 0};
        // The two records carry the same version strings as the third and fourth versions.
        machine.upgrade.armRecord = MachineRecord("1100");
        machine.upgrade.resourceRecord = MachineRecord("80");
        machine.upgrade.resourceCrcs.fill(0xFFFF);
    }

    std::string UpgradeFile()
    {
        // The DSP and FPGA images get their versions written as 32-bit values at offset 0. The
        // file is built with the default key.
        test::UpgradeFileParts parts = test::TypicalParts();
        test::PutU32(parts.dsp, 0, parts.dspVersion);
        test::PutU32(parts.fpga, 0, parts.fpgaVersion);
        // Each call writes the same machine.bin again.
        const std::string path = m_Folder.File("machine.bin");
        testsupport::WriteFile(path, test::BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes);
        return path;
    }

    QStringList StatusLines() const
    {
        // The status lines in list order, first to last.
        auto* list = Control<QListWidget>("UpgradeStatus");
        QStringList lines;
        for (int k = 0; k < list->count(); ++k)
            lines << list->item(k)->text();
        return lines;
    }

    void Start(const std::string& path)
    {
        m_Frame->View()->ChooseTab(tab::kUpgrade);
        Control<CSpecificBrowseCtrl>("UpgradeFile")->setText(QString::fromStdString(path));
        // The tab is chosen first so the path and button used are the upgrade page's.
        Control<QPushButton>("UpgradeButton")->click();
    }

    bool Finished()
    {
        // Both must end: the core's upgrading flag and the page's busy state clear separately. The
        // wait is up to 90 seconds.
        return ProcessUntil([&] { return !m_Frame->Core().Flags().upgrading && !m_Upgrade->Busy(); }, 90s);
    }
};

TEST_F(OneKeyUpgrade, RunsTo100WithThePagesStatusLines)
{
    const std::string path = UpgradeFile();
    Start(path);
    // The click sets the upgrading flag at once, before any event processing.
    EXPECT_TRUE(m_Frame->Core().Flags().upgrading);
    EXPECT_FALSE(Control<QPushButton>("UpgradeButton")->isEnabled());
    Control<QPushButton>("UpgradeButton")->click();  // disabled: nothing happens
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Control<QProgressBar>("UpgradeProgress")->value(), 100);
    const QStringList lines = StatusLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "开始升级点钞机！");
    EXPECT_EQ(lines.back(), "点钞机升级成功！");
    EXPECT_TRUE(lines.contains("第一阶段，DSP升级中，请勿断电，以免发生不可预料的后果！"));
    // No two neighbouring status lines are equal.
    for (qsizetype k = 1; k < lines.size(); ++k)
        EXPECT_NE(lines[k], lines[k - 1]) << "a text reported twice in a row is shown once";
    EXPECT_TRUE(Control<QPushButton>("UpgradeButton")->isEnabled());
    // A started upgrade stores its file path in the station's config file.
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "UpgradeFilePath", "UpFilePath", "", 260), path);
    std::lock_guard lock(m_Machine.state.lock);
    EXPECT_EQ(m_Machine.state.versions, (std::array<std::uint32_t, 4>{310, 27, 1205, 88}));
}

TEST_F(OneKeyUpgrade, AFailingStageShowsItsTextAndLeavesThePageUsable)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        // The DSP image command is made to answer status -2, stored as 0xFFFFFFFE.
        m_Machine.state.forcedStatus[command::kDspImage] = static_cast<std::uint32_t>(-2);
    }
    Start(UpgradeFile());
    ASSERT_TRUE(Finished());
    // The last status line gives the DSP stage's failure text.
    EXPECT_EQ(StatusLines().back(), "DSP升级失败：Flash烧写出错，升级失败！");
    // A failed upgrade still ends with the progress bar at 100.
    EXPECT_EQ(Control<QProgressBar>("UpgradeProgress")->value(), 100);
    EXPECT_TRUE(Control<QPushButton>("UpgradeButton")->isEnabled());
    EXPECT_TRUE(Control<CSpecificBrowseCtrl>("UpgradeFile")->isEnabled());
}

TEST_F(OneKeyUpgrade, RefusalsBeforeTheUpgradeStarts)
{
    m_Frame->View()->ChooseTab(tab::kUpgrade);
    auto* file = Control<CSpecificBrowseCtrl>("UpgradeFile");
    auto* button = Control<QPushButton>("UpgradeButton");
    // An empty path and a missing file are each refused with one message box.
    file->setText("");
    button->click();
    EXPECT_EQ(TakeMessages(), QStringList{"请指定点钞机升级文件！"});
    file->setText(QString::fromStdString(m_Folder.File("missing.bin")));
    button->click();
    EXPECT_EQ(TakeMessages(), QStringList{"指定的升级文件不存在！"});

    // A file the worker cannot load ends at once and leaves the page usable.
    const std::string empty = m_Folder.File("empty.bin");
    // An empty file cannot be loaded, so the upgrade ends within the click.
    testsupport::WriteFile(empty, "");
    file->setText(QString::fromStdString(empty));
    button->click();
    EXPECT_FALSE(m_Frame->Core().Flags().upgrading);
    EXPECT_EQ(StatusLines().value(0), "点钞机升级失败！");
    EXPECT_TRUE(button->isEnabled());
    // Any message boxes shown by the failure are closed and discarded.
    TakeMessages();

    // The serial number still being asked for refuses the upgrade.
    m_Frame->Core().Flags().serialNumberRetry = true;
    file->setText(QString::fromStdString(UpgradeFile()));
    button->click();
    // Only the query text remains, so each start clears the earlier status lines.
    EXPECT_EQ(StatusLines(), QStringList{"正在查询SN码，请稍后再试！"});
    EXPECT_FALSE(m_Frame->Core().Flags().upgrading);
    // The flag is reset after the test's checks.
    m_Frame->Core().Flags().serialNumberRetry = false;
}

TEST_F(OneKeyUpgrade, WithoutTheCommandLinkTheUpgradeFailsAtOnce)
{
    const std::string path = UpgradeFile();
    m_Machine.StopNetwork();
    // The upgrade is started only once the frame sees the command link as down.
    ASSERT_TRUE(ProcessUntil([&] { return !m_Frame->Core().CommandLinkUp(); }));
    Start(path);
    // The upgrade fails within the click, with the network text as its only line.
    EXPECT_EQ(StatusLines(), QStringList{"升级失败：网络不通，请检查网络连接！"});
    EXPECT_EQ(Control<QProgressBar>("UpgradeProgress")->value(), 100);
    EXPECT_FALSE(m_Frame->Core().Flags().upgrading);
    EXPECT_TRUE(Control<QPushButton>("UpgradeButton")->isEnabled());
}

TEST_F(OneKeyUpgrade, PathsOfFilesThatAreGoneAreClearedWhenThePagesLoadTheirSettings)
{
    const CONFIG_PATHS paths{m_Base.ConfigFile(), ""};
    // Both entries name files that do not exist.
    WriteProfileString(paths.configFile, "UpgradeFilePath", "UpFilePath", m_Folder.File("gone.bin"));
    WriteProfileString(paths.configFile, "LocalConfig", "CfgFile", m_Folder.File("gone.ini"));
    m_Upgrade->LoadSettings(paths);
    m_Settings->LoadSettings(paths);
    // A "-" default tells a missing key from an empty one. The "" result shows the key is still
    // there and has been emptied.
    EXPECT_EQ(ReadProfileString(paths.configFile, "UpgradeFilePath", "UpFilePath", "-", 260), "");
    EXPECT_EQ(ReadProfileString(paths.configFile, "LocalConfig", "CfgFile", "-", 260), "");

    const std::string kept = UpgradeFile();
    WriteProfileString(paths.configFile, "UpgradeFilePath", "UpFilePath", kept);
    m_Upgrade->LoadSettings(paths);
    // A path to an existing file is kept and shown in the control.
    EXPECT_EQ(Control<CSpecificBrowseCtrl>("UpgradeFile")->text().toStdString(), kept);
}

TEST(SpecificBrowseCtrl, FiltersAreGivenToTheFileDialogInItsForm)
{
    // Pipe-separated pairs of description and pattern, ended by "||", become the descriptions
    // alone joined by ";;", as in the two-filter case below.
    EXPECT_EQ(QtFileFilter("All Files (*.*)|*.*||"), "All Files (*.*)");
    EXPECT_EQ(QtFileFilter("Bin Files(*.bin)|*.bin|All Files(*.*)|*.*||"), "Bin Files(*.bin);;All Files(*.*)");
    EXPECT_EQ(QtFileFilter("Excel Files(*.xls)|*.xls||"), "Excel Files(*.xls)");
}

TEST_F(OneKeyUpgrade, Timer1MovesTheProgressOnUpTo95)
{
    FrameCore& core = m_Frame->Core();
    m_Frame->View()->ChooseTab(tab::kUpgrade);
    // Progress is set just under the cap, and the timer handler is called directly instead of
    // waiting for the timer.
    core.Data().SetUpgradeProgress(93);
    for (int tick = 0; tick < 4; ++tick)
        core.OnTimer(timer::kUpgradeProgress);
    // Four ticks from 93 stop at 95: the timer never moves the progress past 95.
    EXPECT_EQ(core.Data().UpgradeProgress(), 95);
    EXPECT_EQ(Control<QProgressBar>("UpgradeProgress")->value(), 95);
    EXPECT_TRUE(m_Upgrade->Busy());
    core.Data().SetUpgradeProgress(96);
    m_Upgrade->UpdatePage(update::kUpgrade, core.Data());
    // At 96 the page is no longer busy; at 4 it is not busy either, and at 5 it is.
    EXPECT_FALSE(m_Upgrade->Busy());
    core.Data().SetUpgradeProgress(4);
    m_Upgrade->UpdatePage(update::kUpgrade, core.Data());
    EXPECT_FALSE(m_Upgrade->Busy());
    core.Data().SetUpgradeProgress(5);
    m_Upgrade->UpdatePage(update::kUpgrade, core.Data());
    EXPECT_TRUE(m_Upgrade->Busy());
    // A busy page refuses a second start.
    Control<QPushButton>("UpgradeButton")->click();
    // The busy page refuses the click with its message and leaves the core's upgrading flag off.
    EXPECT_EQ(TakeMessages(), QStringList{"正在升级，请等待升级完毕后再试！"});
    EXPECT_FALSE(core.Flags().upgrading);
}

}  // namespace
}  // namespace ostrevan
