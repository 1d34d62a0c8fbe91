// The calibration's warning dialog on Qt's offscreen platform: its text and
// the operator's three choices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "CCISAdjustInfoDlg.h"

namespace ostrevan {
namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "cis_adjust_info_dlg_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() != nullptr)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
}

// Opens the dialog with text and lets act choose once it is shown.
int AskAndAct(const std::function<void(CCISAdjustInfoDlg&)>& act, QString* shownText = nullptr)
{
    EnsureApplication();
    CCISAdjustInfoDlg dialog;
    QTimer::singleShot(0, &dialog, [&] {
        if (shownText != nullptr)
            *shownText = dialog.findChild<QLabel*>("InfoText")->text();
        act(dialog);
    });
    return dialog.Ask("增益噪声太大！");
}

std::function<void(CCISAdjustInfoDlg&)> Click(const char* name)
{
    return [name](CCISAdjustInfoDlg& dialog) { dialog.findChild<QPushButton*>(name)->click(); };
}

TEST(CisAdjustInfoDlg, ShowsTheTextAndGivesTheOperatorsChoice)
{
    QString text;
    EXPECT_EQ(AskAndAct(Click("Retry"), &text), CCISAdjustInfoDlg::kRetry);
    EXPECT_EQ(text, QString("增益噪声太大！"));
    EXPECT_EQ(AskAndAct(Click("Restart")), CCISAdjustInfoDlg::kStartOver);
    EXPECT_EQ(AskAndAct(Click("Abort")), CCISAdjustInfoDlg::kAbort);
    // Esc and the close box reject the dialog: abort.
    EXPECT_EQ(AskAndAct([](CCISAdjustInfoDlg& dialog) { dialog.reject(); }), CCISAdjustInfoDlg::kAbort);

    CCISAdjustInfoDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QString("警告"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("Abort")->text(), QString("中止调试"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("Restart")->text(), QString("重新开始"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("Retry")->text(), QString("重试"));
}

}  // namespace
}  // namespace ostrevan
