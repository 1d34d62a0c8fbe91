/*
 * Builds the offline program-count dialog: a count edit kept in the settings file, and a password
 * edit under a note on how to enter it. The constructor lays out the controls and reads the count
 * through FormCreate. FormShow puts in the Chinese or English texts at each show. WriteSettings
 * stores only the count, so nothing here saves the password edit.
 */
#include "TfmProgCount.h"

#include "PrivateProfile.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvo {

namespace {

// The count's section and key in the settings file.
constexpr const char* Section = "fmProgCount";
constexpr const char* CountKey = "medProgCount";

// Uses the system fixed-width font and hints Latin-only input, since both edits take digits.
QLineEdit* FixedPitchEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setInputMethodHints(Qt::ImhLatinOnly);
    return edit;
}

// One set of texts per language. Each note entry becomes one line of memoPwdDes.
struct DialogTexts {
    const char* caption;
    const char* count;
    const char* password;
    std::initializer_list<const char*> note;
};

const DialogTexts Chinese = {
    "设定脱机编程次数限制",
    "编程次数(十进制,0表示不限):",
    "编程次数限制的口令：",
    {"说明：", "1、请用十六进制输入(0~9,ABCDEF)", "2、最长40个数字", "3、必须与手持机中设置的一致(手持机按D键设置)",
     "4、此口令不会在Brimvo.exe关闭后自动保存。",
     "5、设置限制次数口令后，还必须在手持机序列号处输入手持机序列号(或连接手持机后自动读取)"}};

const DialogTexts English = {
    "Setting Program Count for offline ISP",
    "Program Count(Decimal,0 for unlimit):",
    "The Password for Program Count:",
    {"Note:", "1,Input use Hex(0~9SBCDEF)", "2,40digits MAC",
     "3,Should be same as Setting On HandHeld FlashLoader(Press Key D)",
     "4,This Password won't autosave when close Brimvo.exe"}};

}  // namespace

TfmProgCount::TfmProgCount(const std::string& settingsPath, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmProgCount"));
    lbProgCount = new QLabel(this);
    lbProgCount->setObjectName(QStringLiteral("lbProgCount"));
    medProgCount = FixedPitchEdit("medProgCount", this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    gbProgCountPwd = new QGroupBox(this);
    gbProgCountPwd->setObjectName(QStringLiteral("gbProgCountPwd"));
    memoPwdDes = new QPlainTextEdit(gbProgCountPwd);
    memoPwdDes->setObjectName(QStringLiteral("memoPwdDes"));
    memoPwdDes->setReadOnly(true);
    memoPwdDes->setFrameShape(QFrame::NoFrame);
    memoPwdDes->setBackgroundRole(QPalette::Window);
    // Read-only, frameless and painted like the window, so the note reads as plain text on the
    // group box and not as an edit.
    memoPwdDes->viewport()->setAutoFillBackground(false);
    medProgCountPwd = FixedPitchEdit("medProgCountPwd", gbProgCountPwd);

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(lbProgCount);
    countRow->addWidget(medProgCount);
    countRow->addWidget(btnOk);
    auto* passwordBox = new QVBoxLayout(gbProgCountPwd);
    passwordBox->addWidget(memoPwdDes);
    passwordBox->addWidget(medProgCountPwd);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(countRow);
    layout->addWidget(gbProgCountPwd);
    resize(520, 300);

    connect(btnOk, &QPushButton::clicked, this, &TfmProgCount::btnOkClick);
    // Runs last, once medProgCount exists to take the saved count.
    FormCreate(settingsPath);
}

void TfmProgCount::FormCreate(const std::string& settingsPath)
{
    CreateProfileIfMissing(settingsPath);
    const PrivateProfile profile(settingsPath);
    // A missing key gives "0", which the count label calls no limit.
    medProgCount->setText(QString::fromStdString(profile.ReadString(Section, CountKey, "0")));
}

void TfmProgCount::WriteSettings(PrivateProfile& profile) const
{
    // The text is stored as typed, with no check that it is a decimal number.
    profile.WriteString(Section, CountKey, medProgCount->text().toStdString());
}

void TfmProgCount::FormShow()
{
    // Any other Language value leaves the texts as they were; on the first show that means no
    // captions at all.
    if (Language != 0 && Language != 1)
        return;
    const DialogTexts& texts = Language == 0 ? Chinese : English;
    setWindowTitle(QString::fromUtf8(texts.caption));
    lbProgCount->setText(QString::fromUtf8(texts.count));
    gbProgCountPwd->setTitle(QString::fromUtf8(texts.password));
    // Cleared first, so showing the dialog again does not repeat the note.
    memoPwdDes->clear();
    for (const char* line : texts.note)
        memoPwdDes->appendPlainText(QString::fromUtf8(line));
}

void TfmProgCount::btnOkClick()
{
    // Only accepts; the count stays in its edit until WriteSettings stores it.
    accept();
}

void TfmProgCount::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

}  // namespace brimvo
