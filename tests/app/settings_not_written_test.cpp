// A settings write that does not happen, through each of its callers in the
// station's window: the operator is told once, in the one text, and nothing
// is changed as if the setting had been kept. config.ini is made read-only
// or turned into a GBK file that the write would leave reading differently;
// the program's own settings file is put out of reach.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "CCustomizeDlg.h"
#include "CDebugDlg.h"
#include "COstrevan2View.h"
#include "COtherSetting.h"
#include "CSpecificBrowseCtrl.h"
#include "CStandardToolBar.h"
#include "CUpgradeDlg.h"
#include "application_look.h"
#include "cis_adjust_option.h"
#include "config_files.h"
#include "frame_commands.h"
#include "program_settings.h"
#include "station_window.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadText;
using testsupport::WriteFile;

enum class Fault { ReadOnly, Gbk };

class SettingsNotWritten : public StationWindow {
protected:
    SettingsNotWritten() { m_Original = ReadText(m_Base.ConfigFile()); }
    ~SettingsNotWritten() override { Mend(); }

    // config.ini made so that a write of section/key does not happen; its
    // bytes then.
    std::string Spoil(Fault fault, const std::string& section, const std::string& key)
    {
        const std::string path = m_Base.ConfigFile();
        if (fault == Fault::ReadOnly) {
            ::chmod(path.c_str(), 0444);
        } else {
            // The only bytes that are no UTF-8 (GBK 中) stand in the line
            // written: the file would then read as UTF-8, in which the
            // comment's GBK 陇 is another character.
            WriteFile(path, "; \xC2\xA4\r\n[" + section + "]\r\n" + key + "=\xD6\xD0\r\n");
        }
        return ReadText(path);
    }

    void Mend()
    {
        ::chmod(m_Base.ConfigFile().c_str(), 0644);
        WriteFile(m_Base.ConfigFile(), m_Original);
    }

    // The texts of the message boxes shown so far, which are closed.
    QStringList TakeMessages() { return stationtest::TakeMessageBoxes(*m_Frame); }

    QString NotWritten() const { return QString::fromStdString(SettingsNotWrittenText(m_Base.ConfigFile())); }
    CDebugDlg& DebugPage() { return *static_cast<CDebugDlg*>(m_Frame->View()->Page(tab::kDebug)); }

    std::string m_Original;
};

void Choose(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

TEST_F(SettingsNotWritten, ASchemeThatCannotBeKeptIsNeitherShownNorApplied)
{
    // The link-up steps end with the kept scheme's result.
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->Core().Data().SchemeResult() > 0; }));
    auto* schemes = static_cast<QComboBox*>(DebugPage().Control(1165));
    ASSERT_EQ(schemes->currentText(), "标准");
    const int reads = m_Machine.Requests(command::kReadSettings);

    const std::string bytes = Spoil(Fault::ReadOnly, "", "");
    Choose(schemes, 2);  // 银行柜台
    EXPECT_EQ(TakeMessages(), QStringList{NotWritten()});
    EXPECT_EQ(schemes->currentText(), "标准");
    EXPECT_EQ(m_Frame->Core().Data().SchemeName(), "标准");
    EXPECT_EQ(ReadText(m_Base.ConfigFile()), bytes);
    Mend();

    // A GBK configuration and a scheme whose name has no GBK form.
    const std::string config = m_Base.ConfigFile();
    WriteFile(fs::path(config).parent_path() / "KVXParaConfig.ini",
              "[Index]\n方案个数=2\n方案名称1=标准\n方案名称2=柜台🏦\n");
    WriteFile(config, "[KVXParaName]\r\nname=\xB1\xEA\xD7\xBC\r\n");  // 标准
    DebugPage().LoadSettings(m_Frame->Core().Paths());
    ASSERT_EQ(schemes->currentText(), "标准");
    Choose(schemes, 2);
    EXPECT_EQ(TakeMessages(), QStringList{NotWritten()});
    EXPECT_EQ(schemes->currentText(), "标准");
    EXPECT_EQ(m_Frame->Core().Data().SchemeName(), "标准");
    EXPECT_EQ(ReadText(config), "[KVXParaName]\r\nname=\xB1\xEA\xD7\xBC\r\n");

    std::this_thread::sleep_for(300ms);
    QApplication::processEvents();
    EXPECT_EQ(m_Machine.Requests(command::kReadSettings), reads) << "the scheme was applied";
}

TEST_F(SettingsNotWritten, ACisModelThatCannotBeKeptIsNotUsed)
{
    auto* models = static_cast<QComboBox*>(DebugPage().Control(1164));
    ASSERT_EQ(models->currentIndex(), 0);
    for (Fault fault : {Fault::ReadOnly, Fault::Gbk}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const std::string bytes = Spoil(fault, "CISAdjustOption", "CISType");
        Choose(models, 2);
        EXPECT_EQ(TakeMessages(), QStringList{NotWritten()});
        EXPECT_EQ(models->currentIndex(), 0);
        EXPECT_EQ(CurrentCisAdjust().cisType, 0);
        EXPECT_EQ(ReadText(m_Base.ConfigFile()), bytes);
        Mend();
    }
    Choose(models, 2);
    EXPECT_TRUE(TakeMessages().isEmpty());
    EXPECT_EQ(CurrentCisAdjust().cisType, 2);
}

// The pages' files: the path of a file that is gone is cleared when the
// pages load their settings, a chosen file is kept when it is used. The
// page goes on either way; only the keeping failed.
TEST_F(SettingsNotWritten, ThePagesFilePathsThatCannotBeKeptAreToldOnce)
{
    auto* upgrade = static_cast<CUpgradeDlg*>(m_Frame->View()->Page(tab::kUpgrade));
    COtherSetting* settings = m_Frame->View()->SettingsPage();
    testsupport::TempFolder files;
    const std::string local = files.File("local.ini");
    WriteFile(local, "[IP设置]\nIP=10.1.2.3\n");
    const std::string image = files.File("upgrade.bin");
    WriteFile(image, "not an upgrade file");

    const struct {
        const char* name;
        const char* section;
        const char* key;
        std::function<void()> act;
    } callers[] = {
        {"upgrade page load", "UpgradeFilePath", "UpFilePath",
         [&] { upgrade->LoadSettings(m_Frame->Core().Paths()); }},
        {"settings page load", "LocalConfig", "CfgFile", [&] { settings->LoadSettings(m_Frame->Core().Paths()); }},
        {"local file read", "LocalConfig", "CfgFile",
         [&] {
             m_Frame->findChild<CSpecificBrowseCtrl*>("LocalConfigPath")->setText(QString::fromStdString(local));
             m_Frame->findChild<QPushButton*>("ReadLocalConfig")->click();
         }},
        {"upgrade button", "UpgradeFilePath", "UpFilePath",
         [&] {
             m_Frame->findChild<CSpecificBrowseCtrl*>("UpgradeFile")->setText(QString::fromStdString(image));
             m_Frame->findChild<QPushButton*>("UpgradeButton")->click();
         }},
    };
    for (const auto& caller : callers) {
        for (Fault fault : {Fault::ReadOnly, Fault::Gbk}) {
            SCOPED_TRACE(testing::Message() << caller.name << " " << static_cast<int>(fault));
            // Paths of files that are gone, for the loads to clear.
            WriteProfileString(m_Base.ConfigFile(), "UpgradeFilePath", "UpFilePath", files.File("gone.bin"));
            WriteProfileString(m_Base.ConfigFile(), "LocalConfig", "CfgFile", files.File("gone.ini"));
            const std::string bytes = Spoil(fault, caller.section, caller.key);
            caller.act();
            const QStringList messages = TakeMessages();
            EXPECT_EQ(messages.count(NotWritten()), 1) << messages.join("|").toStdString();
            EXPECT_EQ(ReadText(m_Base.ConfigFile()), bytes);
            // The upgrade of a file that is none ends at once; the page
            // takes its button back.
            ASSERT_TRUE(ProcessUntil([&] { return !m_Frame->Core().Flags().upgrading; }));
            upgrade->ResetPage();
            Mend();
        }
    }
}

// A frame that notes each message it is asked to show.
class TellingFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    void ShowMessage(const std::string& text, MessageIcon icon) override
    {
        told.push_back(text);
        CMainFrame::ShowMessage(text, icon);
    }
    std::vector<std::string> told;
};

// The path of an upgrade file that is wrong cannot be kept: both are told,
// one box after the other, the settings box first.
TEST_F(SettingsNotWritten, AWrongUpgradeFileIsToldAfterThePathThatCannotBeKept)
{
    TellingFrame& frame = RestartFrame<TellingFrame>();
    ASSERT_TRUE(LinkedUp());
    testsupport::TempFolder files;
    const std::string image = files.File("upgrade.bin");
    WriteFile(image, "not an upgrade file");
    Spoil(Fault::ReadOnly, "", "");
    m_Frame->findChild<CSpecificBrowseCtrl*>("UpgradeFile")->setText(QString::fromStdString(image));
    m_Frame->findChild<QPushButton*>("UpgradeButton")->click();
    const std::string refusal = "点钞机升级文件不正确！";
    ASSERT_TRUE(ProcessUntil([&] { return std::ranges::count(frame.told, refusal) == 1; }));

    auto shownBoxes = [&] {
        std::vector<QMessageBox*> shown;
        for (QMessageBox* box : m_Frame->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                shown.push_back(box);
        }
        return shown;
    };
    std::vector<QMessageBox*> shown = shownBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), NotWritten());
    shown[0]->close();
    ASSERT_TRUE(ProcessUntil([&] {
        shown = shownBoxes();
        return !shown.empty() && shown[0]->text() != NotWritten();
    }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), QString::fromStdString(refusal));
    shown[0]->close();
    EXPECT_TRUE(TakeMessages().isEmpty());
}

// Today's date cannot be recorded: no dated folder is deleted, since today's
// would be taken for one not kept at the next start.
TEST_F(SettingsNotWritten, ADayThatCannotBeRecordedDeletesNoFolder)
{
    WriteProfileString(m_Base.ConfigFile(), "RetainFolder", "Folder1", "000101");
    WriteProfileString(m_Base.ConfigFile(), "RetainFolder", "Folder2", "");
    WriteProfileString(m_Base.ConfigFile(), "RetainFolder", "Folder3", "");
    const fs::path old = fs::path(m_Base.Path()) / "ErrorData" / "000102";
    fs::create_directories(old);
    const std::string bytes = Spoil(Fault::ReadOnly, "", "");

    CMainFrame second(SerialDeviceFolders{m_Console.DeviceNodes(), m_Console.DeviceClass()});
    ASSERT_TRUE(second.Create());
    second.ActivateFrame();
    QApplication::processEvents();
    QStringList texts;
    for (QMessageBox* box : second.findChildren<QMessageBox*>())
        texts << box->text();
    EXPECT_EQ(texts.count(NotWritten()), 1);
    EXPECT_TRUE(fs::is_directory(old));
    EXPECT_EQ(ReadText(m_Base.ConfigFile()), bytes);
}

// A settings file that Qt reads with a format error is written all the
// same: the look is taken and kept, and nothing is told.
TEST_F(SettingsNotWritten, ALookIsKeptInASettingsFileWithABrokenLine)
{
    QSettings().sync();
    const fs::path file = ProgramSettingsFile().toStdString();
    const int look = QSettings().value("ApplicationLook", kDefaultLook).toInt();
    ASSERT_NE(look, ID_LOOK_OFFICE_2007_BLACK);
    fs::create_directories(file.parent_path());
    WriteFile(file, "[broken\n[General]\nApplicationLook=" + std::to_string(look) + "\n");

    m_Frame->CommandAction(ID_LOOK_OFFICE_2007_BLACK)->trigger();
    EXPECT_TRUE(TakeMessages().isEmpty());
    EXPECT_TRUE(m_Frame->CommandAction(ID_LOOK_OFFICE_2007_BLACK)->isChecked());
    EXPECT_EQ(m_Frame->palette().color(QPalette::Window), QColor(0x53, 0x53, 0x53));
    EXPECT_NE(ReadText(file.string()).find("ApplicationLook=" + std::to_string(ID_LOOK_OFFICE_2007_BLACK)),
              std::string::npos);

    m_Frame->CommandAction(look)->trigger();
    EXPECT_TRUE(TakeMessages().isEmpty());
    EXPECT_NE(ReadText(file.string()).find("ApplicationLook=" + std::to_string(look)), std::string::npos);
}

// The program's own settings file out of reach (a folder in its place).
class ProgramSettingsNotWritten : public SettingsNotWritten {
protected:
    ProgramSettingsNotWritten()
    {
        QSettings().sync();
        fs::remove(m_File);
        fs::create_directories(m_File);
    }
    ~ProgramSettingsNotWritten() override { fs::remove_all(m_File); }

    QString NotWritten() const { return QString::fromStdString(SettingsNotWrittenText(m_File.string())); }

    fs::path m_File = QSettings().fileName().toStdString();
};

TEST_F(ProgramSettingsNotWritten, ALookThatCannotBeKeptIsNotTaken)
{
    const int look = QSettings().value("ApplicationLook", kDefaultLook).toInt();
    ASSERT_NE(look, ID_LOOK_OFFICE_2007_BLACK);
    m_Frame->CommandAction(ID_LOOK_OFFICE_2007_BLACK)->trigger();
    EXPECT_EQ(TakeMessages(), QStringList{NotWritten()});
    EXPECT_TRUE(m_Frame->CommandAction(look)->isChecked());
    EXPECT_FALSE(m_Frame->CommandAction(ID_LOOK_OFFICE_2007_BLACK)->isChecked());
    EXPECT_EQ(QSettings().value("ApplicationLook", kDefaultLook).toInt(), look);
}

TEST_F(ProgramSettingsNotWritten, ToolbarButtonsThatCannotBeKeptAreNotShown)
{
    const std::vector<int> shown = m_Frame->StandardToolBar()->ShownCommands();
    AcceptNextDialog<CCustomizeDlg>(
        [](CCustomizeDlg& dialog) { dialog.findChild<QCheckBox*>("Command57609")->setChecked(true); });
    m_Frame->CommandAction(ID_VIEW_CUSTOMIZE)->trigger();
    EXPECT_EQ(TakeMessages(), QStringList{NotWritten()});
    EXPECT_EQ(m_Frame->StandardToolBar()->ShownCommands(), shown);
}

// Closing tells it before the window goes: the box waits for the operator.
TEST_F(ProgramSettingsNotWritten, AWindowThatCannotBeKeptIsToldAtClose)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList texts;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        texts << box->text();
        box->accept();
    });
    m_Frame->close();
    EXPECT_EQ(texts, QStringList{NotWritten()});
}

}  // namespace
}  // namespace ostrevan
