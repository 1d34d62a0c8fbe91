#include "TfmGetPassword.h"

#include "CodePage.h"
#include "ControlNames.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <optional>

namespace brimvo {

namespace {

// Wide characters (and the mask's dots) of a whole password, with room.
constexpr int PasswordEditChars = 24;
// The digits of a long entry: 40 to a line, four lines in view (a password
// is cut to 20 characters, at most 40 bytes); more scroll.
constexpr int HexLineDigits = 40;
constexpr int HexLines = 4;

QString U(const std::string& text)
{
    return QString::fromStdString(text);
}

// The text in the Chinese code page; nothing when a character has no form there.
std::optional<std::string> InCodePage(const QString& text)
{
    return ToCodePage(text.toStdString());
}

}  // namespace

TfmGetPassword::TfmGetPassword(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmGetPassword"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    lbInputPwd = Named(new QLabel(this), "lbInputPwd");
    lbRepeatPwd = Named(new QLabel(this), "lbRepeatPwd");
    meInputPwd = Named(new QLineEdit(this), "meInputPwd");
    meRepeatPwd = Named(new QLineEdit(this), "meRepeatPwd");
    // Wide enough for a whole password from the start; typing never resizes
    // the dialog.
    const int editWidth = meInputPwd->fontMetrics().horizontalAdvance(QString(PasswordEditChars, QLatin1Char('W')));
    for (QLineEdit* edit : {meInputPwd, meRepeatPwd}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(editWidth);
    }
    cbShowPwd = Named(new QCheckBox(this), "cbShowPwd");
    lbHex = Named(new QLabel(this), "lbHex");
    lbHex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lbHex->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbHex->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long entries never widen or lengthen the dialog: the digits beyond
    // the view are scrolled to.
    lbHex->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    HexView = Named(new QScrollArea(this), "HexView");
    HexView->setFrameShape(QFrame::NoFrame);
    HexView->setWidgetResizable(true);
    HexView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HexView->setWidget(lbHex);
    HexView->setFixedHeight(lbHex->fontMetrics().lineSpacing() * HexLines);
    btnOk = Named(new QPushButton(this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel");
    grid->addWidget(lbInputPwd, 0, 0);
    grid->addWidget(meInputPwd, 0, 1);
    grid->addWidget(lbRepeatPwd, 1, 0);
    grid->addWidget(meRepeatPwd, 1, 1);
    grid->addWidget(cbShowPwd, 2, 0, 1, 2);
    grid->addWidget(HexView, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);

    connect(btnOk, &QPushButton::clicked, this, &TfmGetPassword::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbShowPwd, &QCheckBox::clicked, this, &TfmGetPassword::cbShowPwdClick);
    connect(meInputPwd, &QLineEdit::textChanged, this, &TfmGetPassword::meInputPwdChange);
}

void TfmGetPassword::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfmGetPassword::FormShow()
{
    cbShowPwd->setChecked(false);
    cbShowPwdClick();
    if (Subject.empty()) {
        if (Language == 0)
            Subject = "密码";
        else if (Language == 1)
            Subject = "password";
    }
    ApplyLanguage(Language);
}

void TfmGetPassword::ApplyLanguage(int language)
{
    const bool shown = cbShowPwd->isChecked();
    if (language == 0) {
        setWindowTitle(U("设置" + Subject));
        lbInputPwd->setText(U("输入" + Subject + ":"));
        lbRepeatPwd->setText(U("重复" + Subject + ":"));
        btnOk->setText(QStringLiteral("确认"));
        btnCancel->setText(QStringLiteral("取消"));
        cbShowPwd->setText(shown ? QStringLiteral("显示密码") : QStringLiteral("不显示密码"));
    } else if (language == 1) {
        setWindowTitle(U("Setting " + Subject));
        lbInputPwd->setText(U("Input " + Subject + ":"));
        lbRepeatPwd->setText(U("Repeat " + Subject + ":"));
        btnOk->setText(QStringLiteral("Ok"));
        btnCancel->setText(QStringLiteral("Cancel"));
        cbShowPwd->setText(shown ? QStringLiteral("Show Password") : QStringLiteral("Hide Password"));
    }
}

void TfmGetPassword::btnOkClick()
{
    const QString typed = meInputPwd->text();
    const bool same = !typed.isEmpty() && typed == meRepeatPwd->text();
    const std::optional<std::string> narrow = same ? InCodePage(typed) : std::nullopt;
    ClearEdits();
    if (!narrow)
        return;
    Password = *narrow;
    accept();
}

void TfmGetPassword::cbShowPwdClick()
{
    const QLineEdit::EchoMode mode = cbShowPwd->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    meInputPwd->setEchoMode(mode);
    meRepeatPwd->setEchoMode(mode);
    meInputPwdChange();
    ApplyLanguage(Language);
}

void TfmGetPassword::meInputPwdChange()
{
    QString hex;
    if (cbShowPwd->isChecked())
        hex = QString::fromLatin1(QByteArray::fromStdString(InCodePage(meInputPwd->text()).value_or("")).toHex().toUpper());
    // The digits of 20 bytes to a line: a label does not break a run of
    // digits by itself.
    for (qsizetype at = HexLineDigits; at < hex.size(); at += HexLineDigits + 1)
        hex.insert(at, QLatin1Char('\n'));
    lbHex->setText(hex);
}

// Whichever way it closes, nothing typed stays in the dialog.
void TfmGetPassword::done(int result)
{
    ClearEdits();
    QDialog::done(result);
}

void TfmGetPassword::ClearEdits()
{
    meInputPwd->clear();
    meRepeatPwd->clear();
    lbHex->clear();
}

}  // namespace brimvo
