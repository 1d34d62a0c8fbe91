/*
 * Builds the auto-increment serial-number dialog and keeps its three number edits usable. The
 * constructor makes the widgets, loads its section of the settings file through ShowFileSection,
 * and records a text to fall back on for the address, length and increment edits. ApplySettings
 * and Settings move a SerialNoSettings into and out of the widgets. FileSection remembers the last
 * section shown, so ShowFileNumber can tell a typed initial value from a loaded one.
 * AcceptNumberEdit runs on each editingFinished and again in done, restoring the last accepted
 * text of any edit ReadSerialNumberText rejects.
 */
#include "TfmSerialNo.h"

#include "AppMessageBox.h"
#include "ControlNames.h"
#include "PrivateProfile.h"
#include "RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvo {

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

struct Caption {
    const char* name;
    const char* chinese;
    const char* english;
};

// Three entries come from SerialNoEditLabels, the rest are local; CreateControls and FormShow find
// each widget by the name in the first field.
constexpr Caption Captions[] = {
    {"cbUseID", "启用自动增量", "Use those settings"},
    {"gbSerial", "自动增量设置:", "Setting AutoIncrement:"},
    {SerialNoEditLabels[0].label, SerialNoEditLabels[0].chinese, SerialNoEditLabels[0].english},
    {SerialNoEditLabels[1].label, SerialNoEditLabels[1].chinese, SerialNoEditLabels[1].english},
    {"lbInit", "增量初值:", "Init Value:"},
    {SerialNoEditLabels[2].label, SerialNoEditLabels[2].chinese, SerialNoEditLabels[2].english},
    {"lbIncFormat", "增量方式:", "Inc Method:"},
    {"rgSnInFlashOrEeprom", "存放区域:", "Store Area:"},
    {"rgEndian", "大小端:", "Endian:"},
    {"btnTestIncSerialInfo", "递增演示", "Inc Demo"},
};

constexpr const char* NoteChinese = "说明:\n1、如输入十六进制，请加0x前缀\n2、界面上显示、输入均为小端(低位在前)\n"
                                    "3、自动增量的地址必须在程序文件地址范围内，否则不会实际写入";
constexpr const char* NoteEnglish = "Note:\n1,prefix 0x to input hex\n2,All input/display is little endian\n"
                                    "3,The address must within the program file address";

}  // namespace

TfmSerialNo::TfmSerialNo(const std::string& settingsPath, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSerialNo"));
    CreateControls();
    CreateProfileIfMissing(settingsPath);
    // ApplySettings, reached through ShowFileSection, calls cbUseIDClick itself because the
    // toggled connection below is not made yet.
    ShowFileSection(ReadSerialNoSettings(PrivateProfile(settingsPath)));

    connect(cbUseID, &QCheckBox::toggled, this, &TfmSerialNo::cbUseIDClick);
    connect(btnOk, &QPushButton::clicked, this, &TfmSerialNo::btnOkClick);
    connect(btnTestIncSerialInfo, &QPushButton::clicked, this, &TfmSerialNo::IncrementDemoRequested);
    // A hand-edited file may hold a text that cannot be used: the default
    // is what such an edit falls back to.
    const SerialNoSettings defaults;
    const std::pair<QLineEdit*, const std::string*> numberEdits[] = {
        {medAddress, &defaults.medAddress}, {medLength, &defaults.medLength}, {medIncLen, &defaults.medIncLen}};
    for (const auto& [edit, fallback] : numberEdits) {
        const bool readable = ReadSerialNumberText(edit->text().toStdString()).has_value();
        // Example: if the file holds zz for medLength, it is not readable, so the default
        // medLength text becomes the one restored when the user leaves that edit.
        acceptedTexts_[edit] = readable ? edit->text() : QString::fromStdString(*fallback);
        // Only these three edits are checked; medInit is taken as typed.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { AcceptNumberEdit(edit); });
    }
}

void TfmSerialNo::CreateControls()
{
    auto* column = new QVBoxLayout(this);
    cbUseID = Named(new QCheckBox(this), "cbUseID");
    column->addWidget(cbUseID);

    gbSerial = Named(new QGroupBox(this), "gbSerial");
    // Stays disabled until cbUseID is checked; cbUseIDClick keeps the two in step.
    gbSerial->setEnabled(false);
    auto* grid = new QGridLayout(gbSerial);
    // row sets the label member through the reference, then puts the label in column 0 and the
    // field in column 1 of row r.
    const auto row = [&](int r, QLabel*& label, const char* labelName, QWidget* field) {
        label = Named(new QLabel(gbSerial), labelName);
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
    };
    medAddress = Named(new QLineEdit(gbSerial), "medAddress");
    medLength = Named(new QLineEdit(gbSerial), "medLength");
    medInit = Named(new QLineEdit(gbSerial), "medInit");
    medIncLen = Named(new QLineEdit(gbSerial), "medIncLen");
    cbSerialNoFormat = Named(new QComboBox(gbSerial), "cbSerialNoFormat");
    cbSerialNoFormat->addItems({QStringLiteral("BIN_Hex"), QStringLiteral("BCD_Decimal"), QStringLiteral("ASCII_Decimal")});
    row(0, lbAddress, "lbAddress", medAddress);
    row(1, lbLength, "lbLength", medLength);
    row(2, lbInit, "lbInit", medInit);
    row(3, lbIncLen, "lbIncLen", medIncLen);
    row(4, lbIncFormat, "lbIncFormat", cbSerialNoFormat);
    rgSnInFlashOrEeprom = Named(new RadioGroup(gbSerial), "rgSnInFlashOrEeprom");
    rgSnInFlashOrEeprom->SetItems({QStringLiteral("FLASH"), QStringLiteral("EEPROM")});
    rgSnInFlashOrEeprom->SetColumns(2);
    rgEndian = Named(new RadioGroup(gbSerial), "rgEndian");
    rgEndian->SetItems({QStringLiteral("Little Endian"), QStringLiteral("Big Endian")});
    rgEndian->SetColumns(2);
    grid->addWidget(rgSnInFlashOrEeprom, 5, 0, 1, 2);
    grid->addWidget(rgEndian, 6, 0, 1, 2);
    column->addWidget(gbSerial);

    memoHex = Named(new QPlainTextEdit(this), "memoHex");
    memoHex->setReadOnly(true);
    memoHex->setMinimumHeight(memoHex->fontMetrics().lineSpacing() * 5);
    column->addWidget(memoHex, 1);

    auto* buttons = new QHBoxLayout;
    btnTestIncSerialInfo = Named(new QPushButton(this), "btnTestIncSerialInfo");
    btnOk = Named(new QPushButton(QStringLiteral("Ok"), this), "btnOk");
    btnOk->setDefault(true);
    buttons->addWidget(btnTestIncSerialInfo);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    column->addLayout(buttons);
    // The design captions are the English ones: group boxes take theirs as title, other widgets as
    // text.
    for (const Caption& caption : Captions)
        if (auto* widget = findChild<QWidget*>(QString::fromLatin1(caption.name)))
            widget->setProperty(qobject_cast<QGroupBox*>(widget) ? "title" : "text", U(caption.english));
    setWindowTitle(U("Setting AutoIncrement:"));
}

void TfmSerialNo::ApplySettings(const SerialNoSettings& s)
{
    cbUseID->setChecked(s.cbUseID != 0);
    cbUseIDClick();
    medAddress->setText(QString::fromStdString(s.medAddress));
    medLength->setText(QString::fromStdString(s.medLength));
    medInit->setText(QString::fromStdString(s.medInit));
    medIncLen->setText(QString::fromStdString(s.medIncLen));
    rgEndian->SetItemIndex(s.rgEndian);
    rgSnInFlashOrEeprom->SetItemIndex(s.rgSnInFlashOrEeprom);
    const bool listed = s.cbSerialNoFormat >= 0 && s.cbSerialNoFormat < cbSerialNoFormat->count();
    // An index outside the three listed formats leaves the combo box with no selection (-1), so a
    // stored 3 or -2 shows nothing.
    cbSerialNoFormat->setCurrentIndex(listed ? s.cbSerialNoFormat : -1);
}

SerialNoSettings TfmSerialNo::Settings() const
{
    SerialNoSettings s;
    s.cbUseID = cbUseID->isChecked() ? 1 : 0;
    s.medAddress = medAddress->text().toStdString();
    s.medLength = medLength->text().toStdString();
    s.medInit = medInit->text().toStdString();
    s.medIncLen = medIncLen->text().toStdString();
    s.rgEndian = rgEndian->ItemIndex();
    s.rgSnInFlashOrEeprom = rgSnInFlashOrEeprom->ItemIndex();
    s.cbSerialNoFormat = cbSerialNoFormat->currentIndex();
    return s;
}

void TfmSerialNo::ShowFileSection(const SerialNoSettings& section)
{
    ApplySettings(section);
    FileSection = section;
    // Only readable texts become the accepted baseline; an unreadable one leaves the text accepted
    // before it in place.
    for (QLineEdit* edit : {medAddress, medLength, medIncLen})
        if (ReadSerialNumberText(edit->text().toStdString()))
            acceptedTexts_[edit] = edit->text();
}

void TfmSerialNo::ShowFileNumber(const std::string& text)
{
    // The shown value is replaced only while it still equals the last file value, so a typed value
    // survives. For example, with file value 0x10 and the edit still showing 0x10, new text 0x11
    // gives 0x11, but an edit holding 5 keeps 5.
    if (medInit->text().toStdString() == FileSection.medInit)
        medInit->setText(QString::fromStdString(text));
    // FileSection follows the new value either way, so the next call compares against it.
    FileSection.medInit = text;
}

void TfmSerialNo::cbUseIDClick()
{
    gbSerial->setEnabled(cbUseID->isChecked());
}

void TfmSerialNo::btnOkClick()
{
    accept();
}

void TfmSerialNo::showEvent(QShowEvent* event)
{
    FormShow();
    // Opened again, the frame comes back where it was (the window system
    // would otherwise put the frame where the inside was).
    if (framePlace_)
        move(*framePlace_);
    QDialog::showEvent(event);
}

void TfmSerialNo::hideEvent(QHideEvent* event)
{
    // Recorded on every hide for showEvent to move back to. It stays empty until the first hide,
    // so the first show keeps the place the window system chooses.
    framePlace_ = frameGeometry().topLeft();
    QDialog::hideEvent(event);
}

void TfmSerialNo::FormShow()
{
    // Any language other than 0 or 1 leaves the title, captions and note as they were.
    if (LanguageIndex != 0 && LanguageIndex != 1)
        return;
    const bool chinese = LanguageIndex == 0;
    setWindowTitle(U(chinese ? "自动增量设定:" : "Setting AutoIncrement:"));
    for (const Caption& caption : Captions) {
        const QString text = U(chinese ? caption.chinese : caption.english);
        // Group boxes are looked up first because their caption is a title, not a text property.
        if (auto* group = findChild<QGroupBox*>(QString::fromLatin1(caption.name)))
            group->setTitle(text);
        else if (auto* widget = findChild<QWidget*>(QString::fromLatin1(caption.name)))
            widget->setProperty("text", text);
    }
    memoHex->setPlainText(U(chinese ? NoteChinese : NoteEnglish));
}

void TfmSerialNo::ShowDemoText(const std::string& text)
{
    // CRLF line ends become LF before the text is displayed.
    memoHex->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

bool TfmSerialNo::AcceptNumberEdit(QLineEdit* edit)
{
    if (ReadSerialNumberText(edit->text().toStdString())) {
        acceptedTexts_[edit] = edit->text();
        return true;
    }
    // The message quotes the text being restored; any LanguageIndex other than 0 gets the English
    // message.
    const std::string text = LanguageIndex == 0
        ? "请输入一个数：空白或超出64位范围的数无法使用，已恢复原值 " + acceptedTexts_[edit].toStdString()
        : "Enter a number: an empty text or one beyond 64 bits cannot be used; restored to "
            + acceptedTexts_[edit].toStdString();
    edit->setText(acceptedTexts_[edit]);
    AppMessageBox(text.c_str(), windowTitle().toStdString().c_str(), MB_OK | MB_ICONWARNING);
    // Returns false only after the edit has been put back, which tells done to keep the dialog
    // open.
    return false;
}

void TfmSerialNo::done(int result)
{
    // Closing with a text that cannot be used would leave serial numbers
    // unusable; the edit is put back first.
    bool accepted = true;
    for (QLineEdit* edit : {medAddress, medLength, medIncLen})
        accepted = AcceptNumberEdit(edit) && accepted;
    // done serves Ok and Cancel alike, so after either the dialog stays open until all three texts
    // are readable.
    if (accepted)
        QDialog::done(result);
}

}  // namespace brimvo
