// The STM8, AVR and P89LPC9xx dialogs on Qt's offscreen platform: captions
// in both languages, buttons, Cancel, the STVP import's refusal, the lock
// byte and its lists, and the main window writing their sections.

#include "AppMessageBox.h"
#include "PrivateProfile.h"
#include "TVadokispForm.h"
#include "TfmAvrFuse.h"
#include "TfmP89LPC9xxFuse.h"
#include "TfmSTM8L10xOB.h"
#include "TfmSTM8L15xOB.h"
#include "TfmSTM8SOptionBytes.h"
#include "rscom.h"

#include "TestFiles.h"
#include "idle_host.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include <stdlib.h>

namespace brimvo {
namespace {

using testsupport::TempFolder;

// Records the first two arguments that each message box call passes to the handler, in that order.
struct Box {
    std::string text;
    std::string caption;
};
// A global, so the handler lambda, which captures nothing, can fill it. SetUp empties it before
// each test.
std::vector<Box> boxes;

class OptionDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The platform has to be chosen before the QApplication exists. argc and argv are static
        // because Qt keeps referring to them after construction.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "brimvo_option_dialogs_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        // Every message box is answered IDOK at once, so nothing modal blocks a test, and each one
        // is logged in boxes.
        SetAppMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back({text, caption});
            return IDOK;
        });
    }
    void SetUp() override { boxes.clear(); }

    // Each test has its own temporary folder, so every dialog starts without a settings file
    // unless the test writes one.
    std::string Settings() const { return folder_.File("brimvoConfig.ini"); }

    template <typename Widget = QWidget>
    static Widget* Child(QWidget* dialog, const char* name)
    {
        // findChild searches all descendants by object name. A missing control fails the test but
        // still returns null.
        auto* widget = dialog->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Reads the text a user sees on labels, buttons, group titles and edits. Any other widget type
    // gives "?", which fails any comparison.
    static std::string Text(QWidget* dialog, const char* name)
    {
        QWidget* w = Child(dialog, name);
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text().toStdString();
        if (auto* button = qobject_cast<QPushButton*>(w))
            return button->text().toStdString();
        if (auto* group = qobject_cast<QGroupBox*>(w))
            return group->title().toStdString();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text().toStdString();
        return "?";
    }

    TempFolder folder_;
    QFileDialog od1_;
};

TEST_F(OptionDialogs, Stm8CaptionsFollowTheLanguage)
{
    // The three dialogs share one settings path and one file dialog.
    TfmSTM8SOptionBytes s(Settings(), &od1_, nullptr);
    TfmSTM8L15xOB l15(Settings(), &od1_, nullptr);
    TfmSTM8L10xOB l10(Settings(), &od1_, nullptr);
    struct Case {
        Stm8OptionDialog* dialog;
        const char* control;
        std::string chinese;
        std::string english;
    };
    const Case cases[] = {
        {&s, "gbOptionByteS", "STM8 选项设定:", "OptionBytes For STM8:"},
        {&s, "btnRDP2AA", "设成AA,阻止读出", "Set to 0xAA,Disable ReadOut"},
        {&s, "memoRDPdes", "当RDP值等于0xAA时，阻止读出Flash存储器内容。\n任何其它的值允许Flash内的内容被读出。",
         "When RDP==0xAA, the read access to Flash memory is disallowed.\n"
         "Any value other than 0xAA allow read  the code in Flash."},
        {&s, "lbOpt6Des", "0x05: TMU禁止,其他值TMU使能", "0x05:TMU disabled, other TMU enable"},
        {&s, "lbTMUDes", "用来解除读保护的HEX字符串", "HEX digit For TMU"},
        {&s, "btnOk", "采用这个设置", "Ok"},
        {&l15, "btnRDP200", "设成00,使能读保护", "Set to 0x00,Enable ReadOutProtection"},
        {&l15, "lbPCODESIZEDes", "(4807)私有代码保护区大小", "(4807)Set Size for proprietary code area"},
        {&l15, "gbFineTrim", "精确对HSI进行校准:", "Fine Trim For HSI:"},
        {&l10, "gbOptionByteS", "STM8L10x 选项设定:", "Option Bytes:"},
        {&l10, "lbDATASIZEDes", "(4803)设置EEPROM区大小", "(4803)Set Size for EEPROM area"},
        {&l10, "btnAllDefault", "恢复出厂缺省值", "Set To Default"},
    };
    // The order matters: 7 runs after 0, and the captions are expected to stay Chinese because any
    // language other than 1 leaves what language 0 put there.
    for (int language : {1, 0, 7}) {
        for (Stm8OptionDialog* d : {static_cast<Stm8OptionDialog*>(&s), static_cast<Stm8OptionDialog*>(&l15),
                                   static_cast<Stm8OptionDialog*>(&l10)}) {
            d->Language = language;
            d->FormShow();
        }
        // Another language keeps what was shown before.
        const bool chinese = language != 1;
        for (const Case& c : cases)
            EXPECT_EQ(Text(c.dialog, c.control), chinese ? c.chinese : c.english) << c.control << " " << language;
    }
    // rfind with start position 0 checks only that the title begins with this text.
    EXPECT_EQ(s.windowTitle().toStdString().rfind("Option Bytes Setting For STM8 -- www.", 0), 0u);
    EXPECT_EQ(l15.windowTitle().toStdString(), "STM8L15xOptionBytes");
    EXPECT_EQ(l10.windowTitle().toStdString(), "STM8L10x Option Bytes:");
    // Each family has exactly its own edits.
    EXPECT_EQ(l10.findChild<QLineEdit*>(QStringLiteral("medOpt2")), nullptr);
    EXPECT_EQ(l15.findChild<QLineEdit*>(QStringLiteral("medOpt6")), nullptr);
    EXPECT_NE(s.findChild<QLineEdit*>(QStringLiteral("medOptBL")), nullptr);
    EXPECT_NE(s.findChild<QLineEdit*>(QStringLiteral("medTMUString")), nullptr);
}

TEST_F(OptionDialogs, Stm8ButtonsAndCancelDiscardingWhatWasTyped)
{
    TfmSTM8SOptionBytes d(Settings(), &od1_, nullptr);
    auto* rdp = Child<QLineEdit>(&d, "medSTMRDP");
    // The two RDP buttons set the edit to 00 and AA directly.
    Child<QPushButton>(&d, "btnRDP200")->click();
    EXPECT_EQ(rdp->text(), "00");
    Child<QPushButton>(&d, "btnRDP2AA")->click();
    EXPECT_EQ(rdp->text(), "AA");

    // OK keeps what was typed; the block is built from it.
    QTimer::singleShot(0, [&] {
        Child<QLineEdit>(&d, "medOpt2")->setText("3C");
        Child<QLineEdit>(&d, "medFineTrimAddress")->setText("004A80");
        Child<QPushButton>(&d, "btnOk")->click();
    });
    d.exec();
    // The block is rebuilt from the accepted edits: Opt2 3C at 3, its complement C3 at 4, and trim
    // 0x004A80 low byte first at 60 and 61.
    d.BuildOptionBlock();
    EXPECT_EQ(d.OptionBlock[3], 0x3C);
    EXPECT_EQ(d.OptionBlock[4], 0xC3);
    EXPECT_EQ(d.OptionBlock[60], 0x80);
    EXPECT_EQ(d.OptionBlock[61], 0x4A);

    // Cancel (and Escape) go back to the texts of the dialog's opening.
    for (const char* how : {"button", "escape"}) {
        QTimer::singleShot(0, [&, how] {
            Child<QLineEdit>(&d, "medOpt2")->setText("99");
            Child<QPushButton>(&d, "btnAllDefault")->click();
            EXPECT_EQ(Child<QLineEdit>(&d, "medOpt2")->text(), "00");
            if (std::string(how) == "button")
                Child<QPushButton>(&d, "btnCancel")->click();
            else
                QTest::keyClick(&d, Qt::Key_Escape);
        });
        d.exec();
        EXPECT_EQ(Child<QLineEdit>(&d, "medOpt2")->text(), "3C") << how;
        EXPECT_EQ(Child<QLineEdit>(&d, "medFineTrimAddress")->text(), "004A80") << how;
    }
}

TEST_F(OptionDialogs, Stm8ImportFillsTheEditsOrSaysTheFileIsWrong)
{
    TfmSTM8L15xOB d(Settings(), &od1_, nullptr);
    // Byte 2 of the area is 0x5A at 0x4802, which is SUBC for L15x. Every other byte is 11, so RDP
    // imports as 11.
    testsupport::Bytes area(16, 0x11);
    area[2] = 0x5A;
    const std::string good = folder_.File("good.hex");
    const std::string late = folder_.File("late.hex");
    test::MakeWithSrecCat({{0x4800, area}}, good, "-intel");
    test::MakeWithSrecCat({{0x4801, area}}, late, "-intel");

    // The refused file gives one box per attempt, in the dialog's current language: Chinese for 0
    // and English for 1. The edit keeps its 00.
    d.Language = 0;
    d.ImportStvpFile(late);
    d.Language = 1;
    d.ImportStvpFile(late);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "提示");
    EXPECT_EQ(boxes[0].caption, "文件格式不对");
    EXPECT_EQ(boxes[1].text, "Warning");
    EXPECT_EQ(boxes[1].caption, "File Format Error");
    EXPECT_EQ(Text(&d, "medSTM8SUBC"), "00");

    // A name not ending in .hex produces no box and no change, even though the file does not
    // exist.
    d.ImportStvpFile(folder_.File("good.bin"));  // not .hex: nothing at all
    d.ImportStvpFile(good);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(Text(&d, "medSTM8SUBC"), "5A");
    EXPECT_EQ(Text(&d, "medSTMRDP"), "11");
}

TEST_F(OptionDialogs, AvrFirstStartShowsC3WithNoLockMode)
{
    TfmAvrFuse d(Settings(), nullptr);
    // The default LB item 3 matches none of the three LB entries, so that list shows no selection,
    // while the lock edit still shows C3.
    EXPECT_EQ(Text(&d, "medLockBits"), "C3");
    EXPECT_EQ(Child<QComboBox>(&d, "cbLBMode")->currentIndex(), -1);
    EXPECT_EQ(Child<QComboBox>(&d, "cbBLB0")->currentIndex(), 2);
    d.BuildFuseValues();
    // The three default fuse texts "FF" make FuseValue all ones.
    EXPECT_EQ(d.FuseValue, 0xFFFFFFFFu);
    EXPECT_EQ(d.LockBits, 0xFFFFFFC3u);
    for (int language : {0, 1}) {
        d.Language = language;
        d.FormShow();
        EXPECT_EQ(d.windowTitle().toStdString(), language == 0 ? "AVR 8位机熔丝设置：" : "AVR 8bit MCU  Fuse Setting:");
    }
}

TEST_F(OptionDialogs, AvrLockByteEditAndListsFollowEachOther)
{
    TfmAvrFuse d(Settings(), nullptr);
    auto* edit = Child<QLineEdit>(&d, "medLockBits");
    auto* lb = Child<QComboBox>(&d, "cbLBMode");
    auto* blb0 = Child<QComboBox>(&d, "cbBLB0");
    auto* blb1 = Child<QComboBox>(&d, "cbBLB1");

    // Typed into the edit: the lists follow, the edit keeps the typed text.
    edit->selectAll();
    QTest::keyClicks(edit, "3C");
    EXPECT_EQ(lb->currentIndex(), 2);
    EXPECT_EQ(blb0->currentIndex(), 0);
    EXPECT_EQ(blb1->currentIndex(), 0);
    EXPECT_EQ(edit->text(), "3C");
    d.BuildFuseValues();
    EXPECT_EQ(d.LockBits, 0xFFFFFFFCu);

    // Chosen in the lists by hand: the edit follows.
    const std::pair<QComboBox*, int> choices[] = {{lb, 2}, {blb0, 3}, {blb1, 1}};
    for (const auto& [list, item] : choices) {
        list->setCurrentIndex(item);
        emit list->activated(item);
    }
    EXPECT_EQ(edit->text(), "E4");
    d.BuildFuseValues();
    EXPECT_EQ(d.LockBits, 0xFFFFFFE4u);
}

TEST_F(OptionDialogs, P89DialogReadsItsSectionAndBuildsTheBlock)
{
    {
        PrivateProfile profile(Settings());
        profile.WriteString("fmP89LPC9xxFuseSetting", "medSectorF", "7E");
        profile.WriteString("fmP89LPC9xxFuseSetting", "medUCFG2", "1");
        profile.Save();
    }
    TfmP89LPC9xxFuse d(Settings(), nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), "P89LPC9xx Configuration");
    // UCFG1 keeps its default 63. "1" is padded to 01 at offset 1, and medSectorF lands at the
    // last offset, 31.
    const P89Block block = d.BuildBlock();
    EXPECT_EQ(block[0], 0x63);
    EXPECT_EQ(block[1], 0x01);
    EXPECT_EQ(block[31], 0x7E);
}

TEST_F(OptionDialogs, MainWindowOpensThemInItsLanguageAndSavesTheirSections)
{
    // One rscom is created for the whole test program. Its host is static so it stays alive while
    // windows are deleted.
    if (rscom1 == nullptr) {
        rscom1 = new rscom();
        static test::IdleHost idleHost;  // outlives every engine the windows delete
        rscom1->SetHost(&idleHost);
    }
    MainFormOptions options;
    options.SettingsPath = Settings();
    // Port lookup is pointed at a path inside the temporary folder, with udev off.
    options.PortSources.SysfsRoot = folder_.File("sys");
    options.PortSources.UseUdev = false;
    {
        TVadokispForm form(options);
        form.N5Click();
        QAction* item = form.PopupMenuAdvance->findChild<QAction*>(QStringLiteral("menuSTM8SOptionSetting"));
        ASSERT_NE(item, nullptr);
        // Runs inside the dialog's exec that the menu action starts. The Chinese OK caption shows
        // that the dialog opened in the window's language, and accept ends the dialog with A1
        // kept.
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(Text(form.fmSTM8SOptionBytes, "btnOk"), "采用这个设置");
            Child<QLineEdit>(form.fmSTM8SOptionBytes, "medOpt2")->setText("A1");
            form.fmSTM8SOptionBytes->accept();
        });
        item->trigger();
        // Closing the form and leaving this scope happen before the file is read, so all sections
        // are written by then.
        form.close();
    }
    const std::string text = testsupport::ReadText(Settings());
    const auto at = [&](const char* section) { return text.find(section); };
    // The sections must follow in this order in the file.
    EXPECT_LT(at("[FormWindow]"), at("[fmAvrFuseSetting]"));
    EXPECT_LT(at("[fmAvrFuseSetting]"), at("[fmSTM8SOptionBytes]"));
    EXPECT_LT(at("[fmSTM8SOptionBytes]"), at("[fmSTM8L15xOB]"));
    EXPECT_LT(at("[fmSTM8L15xOB]"), at("[fmSTM8L10xOB]"));
    EXPECT_LT(at("[fmSTM8L10xOB]"), at("[fmP89LPC9xxFuseSetting]"));
    EXPECT_NE(at("medOpt2=A1"), std::string::npos);

    // The operator's OPT2 comes back at the next start.
    TVadokispForm again(options);
    EXPECT_EQ(Text(again.fmSTM8SOptionBytes, "medOpt2"), "A1");
}

}  // namespace
}  // namespace brimvo
