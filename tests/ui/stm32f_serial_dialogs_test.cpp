// The programmer's option dialogs on Qt's offscreen platform: the STM32F
// option bytes as edits and bit boxes, the serial-number dialog and the
// serialisation dialog, each also reached through the main window.

#include "AppMessageBox.h"
#include "HandheldPage.h"
#include "RadioGroup.h"
#include "Stm32IspPage.h"
#include "TVadokispForm.h"
#include "TfmSTM32FOptionBytes.h"
#include "TfmSerialNo.h"
#include "TfmSerialization.h"
#include "EngineFields.h"
#include "PrivateProfile.h"
#include "SerialNoStep.h"
#include "rscom.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

std::vector<std::string> boxTexts;

int RecordBox(const std::string& text, const std::string&, unsigned)
{
    boxTexts.push_back(text);
    return IDOK;
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

QString Hex(unsigned value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return QString::fromLatin1(text);
}

unsigned CheckedMask(const std::array<QCheckBox*, 8>& boxes)
{
    unsigned mask = 0;
    for (std::size_t bit = 0; bit < boxes.size(); ++bit)
        if (boxes[bit]->isChecked())
            mask |= 1u << bit;
    return mask;
}

// Runs action on the next modal dialog of this kind once it is shown.
template <typename Dialog>
void WhenShown(Dialog* dialog, std::function<void()> action)
{
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, action] {
        if (!dialog->isVisible())
            return;
        poll->deleteLater();
        action();
    });
    poll->start(10);
}

class DialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "brimvo_stm32f_serial_dialogs_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        if (rscom1 == nullptr)
            rscom1 = new rscom();
        SetAppMessageBoxHandler(RecordBox);
    }

    void SetUp() override
    {
        boxTexts.clear();
        fs::create_directories(folder_.Path() / "sys/class/tty");
        options_.SettingsPath = folder_.File("brimvoConfig.ini");
        options_.SystemLanguage = 1;
        options_.PortSources.SysfsRoot = (folder_.Path() / "sys").string();
        options_.PortSources.UseUdev = false;
    }

    TempFolder folder_;
    MainFormOptions options_;
};

// --- STM32F option bytes --------------------------------------------------------------------

class OptionBytesDialog : public DialogsTest, public ::testing::WithParamInterface<int> {};

TEST_P(OptionBytesDialog, EveryBitOfUserAndWrpBytesRoundTripsBetweenEditAndBoxes)
{
    TfmSTM32FOptionBytes dialog;
    dialog.Language = GetParam();
    dialog.show();
    struct Byte {
        QLineEdit* edit;
        const std::array<QCheckBox*, 8>& boxes;
    };
    const Byte bytes[] = {{dialog.medSTMUSER, dialog.cbUSERBit},  {dialog.medSTMWRP[0], dialog.cbWRPBit[0]},
                          {dialog.medSTMWRP[1], dialog.cbWRPBit[1]}, {dialog.medSTMWRP[2], dialog.cbWRPBit[2]},
                          {dialog.medSTMWRP[3], dialog.cbWRPBit[3]}};
    for (const Byte& byte : bytes) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            // Edit to boxes: a cleared bit is a ticked box, only that one.
            byte.edit->setText(Hex(0xFFu & ~(1u << bit)));
            EXPECT_EQ(CheckedMask(byte.boxes), 1u << bit) << byte.edit->objectName().toStdString() << " bit " << bit;
            // Boxes to edit: untick it, tick it again.
            byte.boxes[bit]->click();
            EXPECT_EQ(byte.edit->text(), QStringLiteral("FF"));
            byte.boxes[bit]->click();
            EXPECT_EQ(byte.edit->text(), Hex(0xFFu & ~(1u << bit)));
        }
        // Every value through the boxes, one click per changed bit.
        for (unsigned value = 0; value < 256; ++value) {
            for (unsigned bit = 0; bit < 8; ++bit)
                if (byte.boxes[bit]->isChecked() != (((value >> bit) & 1) == 0))
                    byte.boxes[bit]->click();
            ASSERT_EQ(byte.edit->text(), Hex(value)) << byte.edit->objectName().toStdString();
        }
    }
    EXPECT_EQ(dialog.Updating, 0);
}

TEST_P(OptionBytesDialog, UserBoxCaptionsFollowTheirState)
{
    const int language = GetParam();
    TfmSTM32FOptionBytes dialog;
    dialog.Language = language;
    dialog.show();
    dialog.medSTMUSER->setText(QStringLiteral("FB"));
    EXPECT_EQ(CheckedMask(dialog.cbUSERBit), 0x04u);
    const char* bit2 = language == 1 ? "Bit2=0: Reset generated when entering Standby mode"
                                     : "Bit2=0: 进入Standby模式时产生复位(禁止进入Standby模式)";
    const char* bit0 = language == 1 ? "Bit0=1: Software watchdog (IWDG no started after reset)."
                                     : "Bit0=1: 软狗 (IWDG须程序启动).";
    EXPECT_EQ(dialog.cbUSERBit[2]->text(), U(bit2));
    EXPECT_EQ(dialog.cbUSERBit[0]->text(), U(bit0));
    EXPECT_EQ(dialog.cbUSERBit[5]->text(), QStringLiteral("Bit5=1"));
    dialog.cbUSERBit[0]->click();
    EXPECT_EQ(dialog.medSTMUSER->text(), QStringLiteral("FA"));
    EXPECT_EQ(dialog.cbUSERBit[0]->text(), U(language == 1 ? "Bit0=0: Hardware watchdog (IWDG started after reset)."
                                                            : "Bit0=0: 硬狗(IWDG复位后即自动启动)."));
    dialog.cbUSERBit[7]->click();
    EXPECT_EQ(dialog.cbUSERBit[7]->text(), QStringLiteral("Bit7=0"));

    // Captions by language, and the WRP boxes' flash ranges.
    EXPECT_EQ(dialog.gbWRPBytes->title(), U(language == 1 ? "WRP Bytes:fs" : "写保护字节:"));
    EXPECT_EQ(dialog.btnCancel->text(), U(language == 1 ? "Cancel" : "放弃此次设置"));
    EXPECT_EQ(dialog.cbWRPBit[0][0]->text(), QStringLiteral(" 0- 3"));
    EXPECT_EQ(dialog.cbWRPBit[0][2]->text(), QStringLiteral(" 8-11"));
    EXPECT_EQ(dialog.cbWRPBit[3][6]->text(), QStringLiteral("120-123"));
    EXPECT_EQ(dialog.cbWRPBit[3][7]->text(), QStringLiteral("124-511"));
    EXPECT_EQ(dialog.medSTMWRP[3]->toolTip(), U("0x1FFFF80E,保护96K-128K/512K"));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OptionBytesDialog, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == 0 ? std::string("Chinese") : std::string("English");
                         });

TEST_F(DialogsTest, OptionByteBoxesShowShortOrForeignTextsAsF)
{
    TfmSTM32FOptionBytes dialog;
    dialog.show();
    dialog.cbWRPBit[0][0]->click();
    dialog.cbWRPBit[0][2]->click();
    EXPECT_EQ(dialog.medSTMWRP[0]->text(), QStringLiteral("FA"));

    dialog.medSTMWRP[1]->clear();
    QTest::keyClicks(dialog.medSTMWRP[1], QStringLiteral("5"));
    EXPECT_EQ(CheckedMask(dialog.cbWRPBit[1]), 0x0Au);  // as F5
    dialog.medSTMUSER->setText(QStringLiteral("Z0"));
    EXPECT_EQ(CheckedMask(dialog.cbUSERBit), 0x0Fu);  // as F0
    EXPECT_EQ(dialog.medSTMUSER->text(), QStringLiteral("Z0"));  // the edit keeps its text
    // Taken over, a foreign character counts 0.
    dialog.ReadOptionBytes();
    EXPECT_EQ(dialog.OptionBytes[2], 0x00);
    EXPECT_EQ(dialog.OptionBytes[3], 0xFF);
}

TEST_F(DialogsTest, OptionDialogFromTheMenuCopiesOnOkAndDiscardsOnCancel)
{
    TVadokispForm form(options_);
    QAction* item = form.PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuSTM32FSettingOptions"));
    TfmSTM32FOptionBytes* dialog = form.fmSTM32FOptionBytes;
    form.tsSTMISP->medSTMWRP2->setText(QStringLiteral("7E"));

    // Cancel: the window's edits stay.
    WhenShown(dialog, [dialog] {
        EXPECT_EQ(dialog->medSTMWRP[2]->text(), QStringLiteral("7E"));
        EXPECT_EQ(CheckedMask(dialog->cbWRPBit[2]), 0x81u);
        dialog->btnAllDefault->click();
        dialog->btnCancel->click();
    });
    item->trigger();
    EXPECT_EQ(form.tsSTMISP->medSTMWRP2->text(), QStringLiteral("7E"));
    EXPECT_EQ(form.tsSTMISP->medSTMRDP->text(), QStringLiteral("A5"));

    // OK after the factory defaults: RDP A5, the rest FF.
    WhenShown(dialog, [dialog] {
        dialog->medSTMRDP->setText(QStringLiteral("00"));
        dialog->cbUSERBit[1]->click();
        dialog->btnAllDefault->click();
        dialog->btnOk->click();
    });
    item->trigger();
    const Stm32OptionBlock defaults = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                       0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    EXPECT_EQ(dialog->OptionBytes, defaults);
    const Stm32IspPage& stm = *form.tsSTMISP;
    for (const QLineEdit* edit : {stm.medSTMUSER, stm.medSTMDATA0, stm.medSTMDATA1, stm.medSTMWRP0,
                                  stm.medSTMWRP1, stm.medSTMWRP2, stm.medSTMWRP3})
        EXPECT_EQ(edit->text(), QStringLiteral("FF")) << edit->objectName().toStdString();
    EXPECT_EQ(form.tsSTMISP->medSTMRDP->text(), QStringLiteral("A5"));

    // OK after a change of each kind lands in the edits of the same names.
    WhenShown(dialog, [dialog] {
        dialog->btnRDP2FF->click();
        dialog->cbUSERBit[0]->click();
        dialog->medSTMDATA1->setText(QStringLiteral("3C"));
        dialog->cbWRPBit[3][7]->click();
        dialog->btnOk->click();
    });
    item->trigger();
    EXPECT_EQ(form.tsSTMISP->medSTMRDP->text(), QStringLiteral("FF"));
    EXPECT_EQ(form.tsSTMISP->medSTMUSER->text(), QStringLiteral("FE"));
    EXPECT_EQ(form.tsSTMISP->medSTMDATA1->text(), QStringLiteral("3C"));
    EXPECT_EQ(form.tsSTMISP->medSTMWRP3->text(), QStringLiteral("7F"));
    EXPECT_EQ(form.tsSTMISP->medSTMWRP0->text(), QStringLiteral("FF"));
}

// --- Serial numbers and serialisation -----------------------------------------------------

TEST_F(DialogsTest, SerialNoDialogReadsItsSectionAndFollowsTheSwitch)
{
    WriteFile(options_.SettingsPath, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000400\nmedLength=4\n"
                                     "medInit=0x00000010\nmedIncLen=2\nrgEndian=1\nrgSnInFlashOrEeprom=1\n"
                                     "cbSerialNoFormat=2\n");
    TfmSerialNo dialog(options_.SettingsPath);
    const SerialNoSettings s = dialog.Settings();
    EXPECT_EQ(s.medAddress, "0x08000400");
    EXPECT_EQ(s.medInit, "0x00000010");
    EXPECT_EQ(s.rgEndian, 1);
    EXPECT_EQ(s.rgSnInFlashOrEeprom, 1);
    EXPECT_EQ(dialog.cbSerialNoFormat->currentText(), QStringLiteral("ASCII_Decimal"));
    EXPECT_TRUE(dialog.gbSerial->isEnabled());
    dialog.cbUseID->click();
    EXPECT_FALSE(dialog.gbSerial->isEnabled());

    const fs::path fresh = folder_.Path() / "new.ini";
    TfmSerialNo first(fresh.string());
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(first.gbSerial->isEnabled());
    EXPECT_EQ(first.medInit->text(), QStringLiteral("4"));
}

TEST_F(DialogsTest, EmptyOrTooLargeNumbersAreRefusedWhereTheyAreTyped)
{
    TfmSerialNo dialog(options_.SettingsPath);
    dialog.show();
    for (QLineEdit* edit : {dialog.medAddress, dialog.medLength, dialog.medIncLen}) {
        const QString before = edit->text();
        for (const QString& bad : {QString(), QStringLiteral("99999999999999999999"), QStringLiteral("0x1FFFFFFFFFFFFFFFF")}) {
            boxTexts.clear();
            edit->setText(bad);
            emit edit->editingFinished();
            EXPECT_EQ(edit->text(), before);
            ASSERT_EQ(boxTexts.size(), 1u);
            EXPECT_NE(boxTexts[0].find(before.toStdString()), std::string::npos) << boxTexts[0];
        }
        edit->setText(QStringLiteral("0x12G4"));
        emit edit->editingFinished();
        EXPECT_EQ(edit->text(), QStringLiteral("0x12G4"));  // repaired when read, kept as typed
    }
    // Closing with a text left unusable puts it back first and stays open.
    boxTexts.clear();
    dialog.medIncLen->setText(QString());
    dialog.btnOk->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(dialog.medIncLen->text(), QStringLiteral("0x12G4"));
    dialog.btnOk->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogsTest, DemonstrationStepsTheNumberAndKeepsIt)
{
    TVadokispForm form(options_);
    TfmSerialNo* dialog = form.fmSerialNo;
    dialog->cbUseID->setChecked(true);
    dialog->medLength->setText(QStringLiteral("4"));
    dialog->medInit->setText(QStringLiteral("0x00000004"));
    WhenShown(dialog, [dialog] {
        EXPECT_EQ(dialog->memoHex->toPlainText(),
                  U("Note:\n1,prefix 0x to input hex\n2,All input/display is little endian\n"
                    "3,The address must within the program file address"));
        dialog->btnTestIncSerialInfo->click();
        dialog->btnOk->click();
    });
    form.PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuSerialNo"))->trigger();
    EXPECT_EQ(dialog->medInit->text(), QStringLiteral("0x00000005"));
    EXPECT_EQ(dialog->memoHex->toPlainText(),
              U("Increment Demo:\nResult Range:0x08000000-0x08000003\nResult Content: 05 00 00 00"));
    EXPECT_EQ(form.memoResult->toPlainText().split(QLatin1Char('\n')).last(),
              QStringLiteral("ISP Ok,Auto Increment To:0x00000005"));
    // Already in the settings file, before the window closes.
    EXPECT_NE(ReadText(options_.SettingsPath).find("[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000000\nmedLength=4\n"
                                                   "medInit=0x00000005\n"),
              std::string::npos);

    // The handheld page's hidden pair shows the number and the 16 value bytes.
    form.btnTestIncSerialInfoClick();
    EXPECT_EQ(form.handheldPage->btnTestIncSerialInfo->text(), QStringLiteral("0x00000006"));
    EXPECT_EQ(form.handheldPage->edTestIncSerialInfo->text(), QStringLiteral("06000000000000000000000000000000"));

    // Chinese captions and note.
    form.N5Click();
    WhenShown(dialog, [dialog] {
        EXPECT_EQ(dialog->windowTitle(), U("自动增量设定:"));
        EXPECT_EQ(dialog->lbIncFormat->text(), U("增量方式:"));
        EXPECT_EQ(dialog->rgEndian->title(), U("大小端:"));
        EXPECT_TRUE(dialog->memoHex->toPlainText().startsWith(U("说明:\n1、如输入十六进制，请加0x前缀")));
        dialog->btnTestIncSerialInfo->click();
        dialog->btnOk->click();
    });
    form.PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuSerialNo"))->trigger();
    EXPECT_EQ(dialog->memoHex->toPlainText(), U("递增演示:\n影响地址范围:0x08000000-0x08000003\n递增后的内容: 07 00 00 00"));
}

// The dialog stays open while a command line stamps chips from the same
// file. The operator changes the address and presses Ok, later Inc Demo:
// the file's number never goes back, and the address is the operator's.
TEST_F(DialogsTest, TheDialogNeverWindsTheFilesNumberBack)
{
    WriteFile(options_.SettingsPath, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\n"
                                     "medInit=0x100\nmedIncLen=1\n");
    TVadokispForm form(options_);
    TfmSerialNo* dialog = form.fmSerialNo;
    const auto fileSection = [this] { return ReadSerialNoSettings(PrivateProfile(options_.SettingsPath)); };
    // A command line's chip: its number taken under the lock, as it takes it.
    const auto commandLineStamps = [this] {
        auto engine = std::make_unique<EngineFields>();
        engine->ImageBase = engine->ImageStart = 0x08000000;
        engine->ImageEnd = 0x08000FFF;
        TakeSerialNo(*engine, options_.SettingsPath, 1);
    };
    QAction* item = form.PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuSerialNo"));

    WhenShown(dialog, [&] {
        EXPECT_EQ(dialog->medInit->text(), QStringLiteral("0x100"));
        commandLineStamps();
        commandLineStamps();
        dialog->medAddress->setFocus();
        dialog->medAddress->selectAll();
        QTest::keyClicks(dialog->medAddress, QStringLiteral("0x08000020"));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    item->trigger();
    EXPECT_EQ(fileSection().medInit, "0x00000102") << "Ok wound the number back";
    EXPECT_EQ(fileSection().medAddress, "0x08000020");
    EXPECT_EQ(dialog->medInit->text(), QStringLiteral("0x00000102"));

    WhenShown(dialog, [&] {
        EXPECT_EQ(dialog->medInit->text(), QStringLiteral("0x00000102"));
        commandLineStamps();
        QTest::mouseClick(dialog->btnTestIncSerialInfo, Qt::LeftButton);
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    item->trigger();
    EXPECT_EQ(fileSection().medInit, "0x00000104") << "Inc Demo stepped an older number";
    EXPECT_EQ(dialog->medInit->text(), QStringLiteral("0x00000104"));
    form.close();
    EXPECT_EQ(fileSection().medInit, "0x00000104") << "closing the window wound the number back";
    EXPECT_EQ(fileSection().medAddress, "0x08000020");
}

// Another program keeps the settings file's lock (stopped, hung). The window
// neither freezes nor writes the file without the lock: the dialog's change
// is said to have waited and stays in the dialog; closing asks whether to
// try again, and closes without writing anything when told not to.
TEST_F(DialogsTest, ALockKeptByAnotherProgramFreezesNothingAndIsNeverWrittenPast)
{
    WriteFile(options_.SettingsPath, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\n"
                                     "medInit=0x100\nmedIncLen=1\n");
    const auto fileSection = [this] { return ReadSerialNoSettings(PrivateProfile(options_.SettingsPath)); };
    struct Answer {
        std::string text;
        unsigned buttons;
    };
    const auto closeAnswering = [](TVadokispForm& form, const std::function<int(std::size_t)>& answer) {
        std::vector<Answer> asked;
        SetAppMessageBoxHandler([&](const std::string& text, const std::string&, unsigned flags) {
            asked.push_back({text, flags & 0x0F});
            return answer(asked.size());
        });
        form.close();
        SetAppMessageBoxHandler(RecordBox);
        return asked;
    };

    auto form = std::make_unique<TVadokispForm>(options_);
    int holder = open((options_.SettingsPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string kept = ReadText(options_.SettingsPath);
    WhenShown(form->fmSerialNo, [&] {
        form->fmSerialNo->medAddress->setFocus();
        form->fmSerialNo->medAddress->selectAll();
        QTest::keyClicks(form->fmSerialNo->medAddress, QStringLiteral("0x08000020"));
        QTest::mouseClick(form->fmSerialNo->btnOk, Qt::LeftButton);
    });
    form->PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuSerialNo"))->trigger();
    EXPECT_EQ(ReadText(options_.SettingsPath), kept);
    EXPECT_EQ(form->fmSerialNo->medAddress->text(), QStringLiteral("0x08000020"));
    EXPECT_EQ(form->memoResult->toPlainText().split(QLatin1Char('\n')).last().toStdString(),
              "AutoIncrement: another program is changing the settings file; nothing was changed, try again");

    // Asked again while the lock is still kept; the second Yes after it is let go.
    const std::vector<Answer> asked = closeAnswering(*form, [&holder](std::size_t ask) {
        if (ask == 2)
            close(std::exchange(holder, -1));
        return IDYES;
    });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Another program is changing the settings file; this window's settings are not saved "
                             "yet.\nTry again? (No closes the window without saving them.)");
    EXPECT_EQ(asked[0].buttons, MB_YESNO);
    EXPECT_EQ(fileSection().medAddress, "0x08000020");
    EXPECT_EQ(fileSection().medInit, "0x100");

    // In Chinese, and No: nothing is written.
    form = std::make_unique<TVadokispForm>(options_);
    form->N5Click();
    form->fmSerialNo->medAddress->setText(QStringLiteral("0x08000040"));
    holder = open((options_.SettingsPath + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string before = ReadText(options_.SettingsPath);
    const std::vector<Answer> refused = closeAnswering(*form, [](std::size_t) { return IDNO; });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, "设置文件正被其他程序修改，本窗口的设置尚未保存。\n再试一次吗？（选“否”则不保存设置，直接关闭）");
    EXPECT_EQ(ReadText(options_.SettingsPath), before);
    EXPECT_FALSE(form->isVisible());
    close(holder);
}

TEST_F(DialogsTest, UnusableNumbersStartNoProgrammingAndNeverThrowFromTheEngine)
{
    TVadokispForm form(options_);
    form.fmSerialNo->cbUseID->setChecked(true);
    form.fmSerialNo->medIncLen->setText(QString());  // as a hand-edited file could hold it
    form.memoResult->clear();
    form.btnTestIncSerialInfoClick();
    EXPECT_EQ(form.memoResult->toPlainText().toStdString(),
              "AutoIncrement: \"Step:\" is not a usable number (empty or beyond 64 bits); correct it in Setting "
              "AutoIncrement");
    EXPECT_EQ(form.fmSerialNo->medInit->text(), QStringLiteral("4"));
}

TEST_F(DialogsTest, SerialisationDialogKeepsAnAbsoluteLibraryPathOnly)
{
    WriteFile(options_.SettingsPath, "[fmSerialization]\ncbEnableSerialization=1\nedBrimvoDllFileName=/opt/lib/bind.so\n");
    TVadokispForm form(options_);
    TfmSerialization* dialog = form.fmSerialization;
    EXPECT_TRUE(dialog->cbEnableSerialization->isChecked());
    const EngineControls controls = form.ReadControls();
    EXPECT_TRUE(controls.cbEnableSerialization);
    EXPECT_EQ(controls.edBrimvoDllFileName, "/opt/lib/bind.so");

    dialog->LanguageIndex = 1;
    dialog->show();
    for (const char* relative : {"bind.so", "lib/bind.so", "./bind.so", "libm.so.6"}) {
        boxTexts.clear();
        dialog->edBrimvoDllFileName->setText(QString::fromLatin1(relative));
        emit dialog->edBrimvoDllFileName->editingFinished();
        EXPECT_EQ(dialog->edBrimvoDllFileName->text(), QStringLiteral("/opt/lib/bind.so")) << relative;
        ASSERT_EQ(boxTexts.size(), 1u);
        EXPECT_NE(boxTexts[0].find("full path"), std::string::npos);
    }
    // The Delete key empties the edit; empty is allowed (the call then fails).
    dialog->edBrimvoDllFileName->setFocus();
    QTest::keyClick(dialog->edBrimvoDllFileName, Qt::Key_Delete);
    EXPECT_EQ(dialog->edBrimvoDllFileName->text(), QString());
    dialog->SetLibraryPath(QStringLiteral("/usr/lib/x/new.so"));
    dialog->btnOk->click();
    EXPECT_FALSE(dialog->isVisible());
    form.close();
    EXPECT_NE(ReadText(options_.SettingsPath).find("[fmSerialization]\ncbEnableSerialization=1\n"
                                                   "edBrimvoDllFileName=/usr/lib/x/new.so\n"),
              std::string::npos);
}

TEST_F(DialogsTest, SerialisationDialogCaptionsInBothLanguages)
{
    TVadokispForm form(options_);
    TfmSerialization* dialog = form.fmSerialization;
    EXPECT_EQ(dialog->cbEnableSerialization->text(), U("使能代码反拷贝"));  // design caption
    for (const int language : {0, 1}) {
        dialog->LanguageIndex = language;
        dialog->FormShow();
        EXPECT_EQ(dialog->windowTitle(), U(language == 0 ? "代码反拷贝功能设置"
                                                         : "Serialization the Code, Make Crack and Copy much more difficult"));
        EXPECT_EQ(dialog->cbEnableSerialization->text(), U(language == 0 ? "启用代码反拷贝" : "Enable AntiCopy"));
        EXPECT_EQ(dialog->lbDllInfo->text(), U(language == 0 ? "Brimvo将调用此DLL来实现代码反拷贝" : "Brimvo will invoke this DLL"));
        EXPECT_EQ(dialog->gbDLL->title(), U(language == 0 ? "指定实现代码反拷贝的动态连接库:" : "the DLL to do AntiCopy:"));
    }
}

}  // namespace
}  // namespace brimvo
