// The programming-count dialog and the handheld file window on Qt's
// offscreen platform.

#include "PrivateProfile.h"
#include "TfmPocklarFile.h"
#include "TfmProgCount.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace brimvo {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

// Builds the QString for literal UTF-8 text, including the Chinese captions.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// Each test builds its dialogs against a settings file in its own temporary folder.
class ProgCountDialogTest : public ::testing::Test {
protected:
    // QT_QPA_PLATFORM must be set before the QApplication is made, so that widgets need no
    // display. argc and argv are static because QApplication keeps references to them for its
    // whole life. The check reuses an application that another suite in the same process has
    // already made.
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "prog_count_dialog_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
    }

    TempFolder folder_;
    // folder_ is declared first, so it exists before this initializer asks it for a path.
    std::string settings_ = folder_.File("brimvoConfig.ini");
};

TEST_F(ProgCountDialogTest, CountComesFromItsSectionWithDefaultZero)
{
    struct Case {
        const char* file;  // nullptr: no settings file yet
        const char* count;
    };
    // Section and key names are matched without regard to case. The text is shown as stored, so
    // the invalid "12a" appears as it is. When there is no section or no file, the count shows
    // "0".
    const Case cases[] = {
        {nullptr, "0"},
        {"[Comm]\nPort=1\n", "0"},
        {"[FMPROGCOUNT]\nmedprogcount=250\n", "250"},
        {"[fmProgCount]\nmedProgCount=12a\n", "12a"},  // the builder repairs it
    };
    for (const Case& c : cases) {
        // Each case starts without a file, or with only the case's own text in it.
        std::filesystem::remove(settings_);
        if (c.file != nullptr)
            WriteFile(settings_, c.file);
        // Building the dialog reads the count and, as the last check shows, creates the settings
        // file when it is missing.
        TfmProgCount dialog(settings_);
        EXPECT_EQ(dialog.medProgCount->text(), Q(c.count)) << (c.file ? c.file : "no file");
        EXPECT_TRUE(dialog.medProgCountPwd->text().isEmpty());
        EXPECT_TRUE(std::filesystem::exists(settings_)) << "the settings file was not created";
    }
}

// WriteSettings stores the count under [fmProgCount] but never the password, so a new dialog reads
// the count back with an empty password edit.
TEST_F(ProgCountDialogTest, CountSurvivesARestartButThePasswordDoesNot)
{
    {
        TfmProgCount dialog(settings_);
        dialog.medProgCount->setText(Q("37"));
        dialog.medProgCountPwd->setText(Q("0123456789ABCDEF"));
        PrivateProfile profile(settings_);
        dialog.WriteSettings(profile);
        profile.Save();
    }
    const std::string saved = ReadText(settings_);
    EXPECT_NE(saved.find("[fmProgCount]"), std::string::npos);
    EXPECT_NE(saved.find("medProgCount=37"), std::string::npos);
    EXPECT_EQ(saved.find("0123456789ABCDEF"), std::string::npos) << "the limit password was saved";

    TfmProgCount restarted(settings_);
    EXPECT_EQ(restarted.medProgCount->text(), Q("37"));
    EXPECT_TRUE(restarted.medProgCountPwd->text().isEmpty());
}

// The texts are applied when the dialog is shown, for languages 0 and 1. The second pass on
// language 1 shows that the note is replaced, not appended. Language 7 leaves whatever the last
// show set.
TEST_F(ProgCountDialogTest, TextsFollowTheLanguageAndOtherLanguagesChangeNothing)
{
    TfmProgCount dialog(settings_);
    struct Case {
        int language;
        const char* caption;
        const char* count;
        const char* password;
        const char* note;
    };
    const Case cases[] = {
        {0, "设定脱机编程次数限制", "编程次数(十进制,0表示不限):", "编程次数限制的口令：",
         "说明：\n1、请用十六进制输入(0~9,ABCDEF)\n2、最长40个数字\n3、必须与手持机中设置的一致(手持机按D键设置)\n"
         "4、此口令不会在Brimvo.exe关闭后自动保存。\n"
         "5、设置限制次数口令后，还必须在手持机序列号处输入手持机序列号(或连接手持机后自动读取)"},
        {1, "Setting Program Count for offline ISP", "Program Count(Decimal,0 for unlimit):",
         "The Password for Program Count:",
         "Note:\n1,Input use Hex(0~9SBCDEF)\n2,40digits MAC\n"
         "3,Should be same as Setting On HandHeld FlashLoader(Press Key D)\n"
         "4,This Password won't autosave when close Brimvo.exe"},
        // Shown twice: the note is cleared first, not added again.
        {1, "Setting Program Count for offline ISP", "Program Count(Decimal,0 for unlimit):",
         "The Password for Program Count:",
         "Note:\n1,Input use Hex(0~9SBCDEF)\n2,40digits MAC\n"
         "3,Should be same as Setting On HandHeld FlashLoader(Press Key D)\n"
         "4,This Password won't autosave when close Brimvo.exe"},
        // Any other language keeps what the dialog showed last.
        {7, "Setting Program Count for offline ISP", "Program Count(Decimal,0 for unlimit):",
         "The Password for Program Count:",
         "Note:\n1,Input use Hex(0~9SBCDEF)\n2,40digits MAC\n"
         "3,Should be same as Setting On HandHeld FlashLoader(Press Key D)\n"
         "4,This Password won't autosave when close Brimvo.exe"},
    };
    for (const Case& c : cases) {
        // Language is set before show() because showing is what applies the texts.
        dialog.Language = c.language;
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), Q(c.caption)) << c.language;
        EXPECT_EQ(dialog.lbProgCount->text(), Q(c.count));
        EXPECT_EQ(dialog.gbProgCountPwd->title(), Q(c.password));
        EXPECT_EQ(dialog.memoPwdDes->toPlainText(), Q(c.note));
        dialog.hide();
    }
    EXPECT_TRUE(dialog.memoPwdDes->isReadOnly());
}

TEST_F(ProgCountDialogTest, OkClosesWithOkAndKeepsTheTexts)
{
    TfmProgCount dialog(settings_);
    // exec() runs its own event loop and does not return until the dialog closes. The zero-delay
    // timer fires inside that loop, which is why the edits and the click can happen at all.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.medProgCount->setText(Q("5"));
        dialog.medProgCountPwd->setText(Q("ABCDEF"));
        dialog.btnOk->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.medProgCount->text(), Q("5"));
    EXPECT_EQ(dialog.medProgCountPwd->text(), Q("ABCDEF"));
}

// The file window comes with a fixed title and size and no child widgets, and it stays hidden
// until someone shows it.
TEST_F(ProgCountDialogTest, FileWindowIsAnEmptyHiddenWindow)
{
    TfmPocklarFile window;
    EXPECT_EQ(window.windowTitle(), Q("Pocklar Details..."));
    EXPECT_EQ(window.size(), QSize(608, 348));
    EXPECT_TRUE(window.children().isEmpty());
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace brimvo
