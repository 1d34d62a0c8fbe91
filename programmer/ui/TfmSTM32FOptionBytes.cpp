/*
 * Builds and drives the STM32F option-byte dialog. The constructor creates four groups of widgets,
 * gives them English captions and wires every button, edit and check box. OptionBytes is the
 * exchange buffer: ShowOptionBytes copies it into the eight edits and ReadOptionBytes rebuilds it
 * from them, both in the order AreaEdits fixes. For USER and WRP0-WRP3, an edit and its eight
 * boxes mirror each other through EditChanged and BoxClicked, and the Updating flag stops that
 * from feeding back. FormShow, run from showEvent, switches captions between Chinese and English
 * by Language.
 */
#include "TfmSTM32FOptionBytes.h"

#include "ControlNames.h"
#include "EngineText.h"
#include "MaskedHexEdit.h"

#include <QCheckBox>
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

QString U(const std::string& text)
{
    return QString::fromStdString(text);
}

// Every option byte gets the same kind of MaskedHexEdit under the given object name, preset to its
// design value (A5 for RDP, FF for the rest) until ShowOptionBytes or a button replaces it.
QLineEdit* OptionByteEdit(QWidget* parent, const QString& name, const char* designText)
{
    auto* edit = new MaskedHexEdit(parent, name.toLatin1().constData(), 2);
    edit->setText(QString::fromLatin1(designText));
    return edit;
}

struct Caption {
    const char* name;
    const char* chinese;
    const char* english;
};

// Each entry pairs a widget's object name with its Chinese and English caption. Both the
// constructor and FormShow look widgets up by that name, so a name that matches no child leaves
// that widget's caption unchanged.
constexpr Caption Captions[] = {
    {"gbRDPByte", "读保护字节:", "RDP Byte:"},
    {"lbRDPValue", "值:", "Value:"},
    {"lbUserValue", "值:", "Value:"},
    {"btnRDP2A5", "设成A5,允许读出", "Set to 0xA5"},
    {"btnRDP2FF", "设成FF,阻止读出", "Set to 0xFF"},
    {"gbUserByte", "硬件选项字节:", "User Option Byte:"},
    {"btnUser2FF", "设成FF(缺省值)", "Set to 0xFF(default)"},
    {"lbNotUsedUserBits", "这5位,用户应该大概也许可以使用", "those 5bits Not Used."},
    {"gbDataBytes", "用户数据字节:", "2 Data Bytes:"},
    {"lbDataBytesdes", "这两字节用户可自由使用", "Free for User define"},
    {"gbWRPBytes", "写保护字节:", "WRP Bytes:fs"},
    {"btnOk", "采用这个设置", "Ok"},
    {"btnCancel", "放弃此次设置", "Cancel"},
    {"btnAllDefault", "恢复出厂缺省值", "Set To Default"},
};

constexpr const char* RdpNoteChinese =
    "当RDP值等于0xA5时，允许读出Flash存储器内容。\n任何其它的值阻止Flash内的内容被读出，并阻止对Flash前4K字节的擦写操作。";
constexpr const char* RdpNoteEnglish =
    "When RDP==0xA5, the read access to Flash memory is allowed.\nAny value other than 0xA5 disallow  read  the code "
    "in Flash, Also disallow Erase or Write access to Fiist 4KBytes FLASH.";

// Tooltips for WRP0-WRP3 in that order, indexed by the same n as medSTMWRP.
constexpr const char* WrpHints[] = {"0x1FFFF808,保护0K-32K", "0x1FFFF80A,保护32K-64K", "0x1FFFF80C,保护64K-96K",
                                    "0x1FFFF80E,保护96K-128K/512K"};

// Group boxes show their caption as a title; every other captioned widget here (label, button,
// check box) takes it through the generic text property.
void SetCaption(QWidget* widget, const QString& text)
{
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else
        widget->setProperty("text", text);
}

}  // namespace

TfmSTM32FOptionBytes::TfmSTM32FOptionBytes(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSTM32FOptionBytes"));
    setWindowTitle(QStringLiteral("STM32F OptionBytes"));
    // The four Create functions must run before the layout calls below, which place the group
    // boxes they assign, and before the caption loop, which finds widgets by name.
    auto* column = new QVBoxLayout(this);
    CreateRdpGroup();
    CreateUserGroup();
    CreateDataGroup();
    CreateWrpGroup();
    auto* top = new QHBoxLayout;
    auto* topLeft = new QVBoxLayout;
    topLeft->addWidget(gbRDPByte);
    topLeft->addWidget(gbDataBytes);
    top->addLayout(topLeft, 1);
    top->addWidget(gbUserByte, 1);
    column->addLayout(top);
    column->addWidget(gbWRPBytes);

    auto* buttons = new QHBoxLayout;
    btnAllDefault = Named(new QPushButton(this), QStringLiteral("btnAllDefault"));
    btnOk = Named(new QPushButton(this), QStringLiteral("btnOk"));
    btnCancel = Named(new QPushButton(this), QStringLiteral("btnCancel"));
    btnOk->setDefault(true);
    buttons->addWidget(btnAllDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    // Design captions: the English ones.
    for (const Caption& caption : Captions)
        if (auto* widget = findChild<QWidget*>(QString::fromLatin1(caption.name)))
            SetCaption(widget, U(caption.english));
    gbWRPBytes->setTitle(QStringLiteral("WRP Bytes:"));
    memoRDPdes->setPlainText(U(RdpNoteEnglish));

    // The outer lambda makes one slot per button; it captures an edit and a string literal, which
    // has static storage, so the returned closure can run long after this constructor ends.
    const auto setText = [](QLineEdit* edit, const char* text) {
        return [edit, text] { edit->setText(QString::fromLatin1(text)); };
    };
    connect(btnRDP2A5, &QPushButton::clicked, this, setText(medSTMRDP, "A5"));
    connect(btnRDP2FF, &QPushButton::clicked, this, setText(medSTMRDP, "FF"));
    connect(btnUser2FF, &QPushButton::clicked, this, setText(medSTMUSER, "FF"));
    // Factory values: RDP back to A5 and the other seven edits to FF. Each setText fires
    // textChanged, so the USER and WRP boxes follow through EditChanged.
    connect(btnAllDefault, &QPushButton::clicked, this, [this] {
        medSTMRDP->setText(QStringLiteral("A5"));
        for (QLineEdit* edit : AreaEdits())
            if (edit != medSTMRDP)
                edit->setText(QStringLiteral("FF"));
    });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The slots keep boxes by reference. That holds only because every caller passes a member
    // array of this dialog, which lives as long as the connections.
    const auto watch = [this](QLineEdit* edit, const std::array<QCheckBox*, 8>& boxes, bool user) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit, &boxes, user] { EditChanged(edit, boxes, user); });
        for (QCheckBox* box : boxes)
            connect(box, &QCheckBox::toggled, this, [this, edit, &boxes, user] { BoxClicked(edit, boxes, user); });
    };
    // USER also refreshes its bit captions (user = true); each WRP byte pairs medSTMWRP[n] with
    // row n of cbWRPBit.
    watch(medSTMUSER, cbUSERBit, true);
    for (std::size_t n = 0; n < medSTMWRP.size(); ++n)
        watch(medSTMWRP[n], cbWRPBit[n], false);
    // Boxes start unchecked, so this sets the English caption each USER bit has in that state.
    UpdateUserBitCaptions(1);
}

void TfmSTM32FOptionBytes::CreateRdpGroup()
{
    gbRDPByte = Named(new QGroupBox(this), QStringLiteral("gbRDPByte"));
    auto* grid = new QGridLayout(gbRDPByte);
    lbRDPValue = Named(new QLabel(gbRDPByte), QStringLiteral("lbRDPValue"));
    medSTMRDP = OptionByteEdit(gbRDPByte, QStringLiteral("medSTMRDP"), "A5");
    btnRDP2A5 = Named(new QPushButton(gbRDPByte), QStringLiteral("btnRDP2A5"));
    btnRDP2FF = Named(new QPushButton(gbRDPByte), QStringLiteral("btnRDP2FF"));
    memoRDPdes = Named(new QPlainTextEdit(gbRDPByte), QStringLiteral("memoRDPdes"));
    memoRDPdes->setReadOnly(true);
    memoRDPdes->setMinimumHeight(memoRDPdes->fontMetrics().lineSpacing() * 5);
    grid->addWidget(lbRDPValue, 0, 0);
    grid->addWidget(medSTMRDP, 0, 1);
    grid->addWidget(btnRDP2A5, 0, 2);
    grid->addWidget(btnRDP2FF, 0, 3);
    grid->addWidget(memoRDPdes, 1, 0, 1, 4);
}

void TfmSTM32FOptionBytes::CreateUserGroup()
{
    gbUserByte = Named(new QGroupBox(this), QStringLiteral("gbUserByte"));
    auto* grid = new QGridLayout(gbUserByte);
    lbUserValue = Named(new QLabel(gbUserByte), QStringLiteral("lbUserValue"));
    medSTMUSER = OptionByteEdit(gbUserByte, QStringLiteral("medSTMUSER"), "FF");
    btnUser2FF = Named(new QPushButton(gbUserByte), QStringLiteral("btnUser2FF"));
    grid->addWidget(lbUserValue, 0, 0);
    grid->addWidget(medSTMUSER, 0, 1);
    grid->addWidget(btnUser2FF, 0, 2, 1, 2);
    for (int bit = 0; bit < 8; ++bit) {
        auto* box = Named(new QCheckBox(gbUserByte), QStringLiteral("cbUSERBit%1").arg(bit));
        cbUSERBit[static_cast<std::size_t>(bit)] = box;
        // Bits 0-2 carry long captions; bits 3-7 sit beside their note.
        if (bit < 3)
            grid->addWidget(box, 1 + bit, 0, 1, 4);
        else
            grid->addWidget(box, 1 + bit, 0, 1, 2);
    }
    lbNotUsedUserBits = Named(new QLabel(gbUserByte), QStringLiteral("lbNotUsedUserBits"));
    lbNotUsedUserBits->setWordWrap(true);
    // Bit b sits in row 1 + b, so rows 4-8 are bits 3-7. The note therefore spans those five rows
    // in columns 2-3, next to the narrower boxes.
    grid->addWidget(lbNotUsedUserBits, 4, 2, 5, 2);
    grid->setColumnStretch(3, 1);
}

void TfmSTM32FOptionBytes::CreateDataGroup()
{
    gbDataBytes = Named(new QGroupBox(this), QStringLiteral("gbDataBytes"));
    auto* grid = new QGridLayout(gbDataBytes);
    medSTMDATA0 = OptionByteEdit(gbDataBytes, QStringLiteral("medSTMDATA0"), "FF");
    medSTMDATA1 = OptionByteEdit(gbDataBytes, QStringLiteral("medSTMDATA1"), "FF");
    grid->addWidget(new QLabel(QStringLiteral("Data0(0x1FFFF804):"), gbDataBytes), 0, 0);
    grid->addWidget(medSTMDATA0, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Data1(0x1FFFF806):"), gbDataBytes), 1, 0);
    grid->addWidget(medSTMDATA1, 1, 1);
    lbDataBytesdes = Named(new QLabel(gbDataBytes), QStringLiteral("lbDataBytesdes"));
    grid->addWidget(lbDataBytesdes, 2, 0, 1, 3);
    grid->setColumnStretch(2, 1);
}

void TfmSTM32FOptionBytes::CreateWrpGroup()
{
    gbWRPBytes = Named(new QGroupBox(this), QStringLiteral("gbWRPBytes"));
    auto* grid = new QGridLayout(gbWRPBytes);
    // WRP byte n takes grid row n: label in column 0, edit in column 1, and bit b's box in column
    // 2 + b, so bit 7 lands in column 9.
    for (int n = 0; n < 4; ++n) {
        const auto row = static_cast<std::size_t>(n);
        medSTMWRP[row] = OptionByteEdit(gbWRPBytes, QStringLiteral("medSTMWRP%1").arg(n), "FF");
        medSTMWRP[row]->setToolTip(U(WrpHints[n]));
        grid->addWidget(new QLabel(QStringLiteral("WRP%1:").arg(n), gbWRPBytes), n, 0);
        grid->addWidget(medSTMWRP[row], n, 1);
        for (int b = 0; b < 8; ++b) {
            auto* box = Named(new QCheckBox(U(WrpBitCaption(n, b)), gbWRPBytes),
                              QStringLiteral("cbWRP%1Bit%2").arg(n).arg(b));
            cbWRPBit[row][static_cast<std::size_t>(b)] = box;
            grid->addWidget(box, n, 2 + b);
        }
    }
}

// The index k in this array is the area index used by ShowOptionBytes and ReadOptionBytes, and the
// order of the texts handed to PackStm32OptionBytes.
std::array<QLineEdit*, 8> TfmSTM32FOptionBytes::AreaEdits() const
{
    return {medSTMRDP, medSTMUSER, medSTMDATA0, medSTMDATA1, medSTMWRP[0], medSTMWRP[1], medSTMWRP[2], medSTMWRP[3]};
}

void TfmSTM32FOptionBytes::ShowOptionBytes()
{
    const std::array<QLineEdit*, 8> edits = AreaEdits();
    // Only even positions of OptionBytes are shown: edit k reads OptionBytes[2 * k], so WRP0 at k
    // = 4 shows byte 8. No edit shows an odd position.
    for (std::size_t k = 0; k < edits.size(); ++k)
        edits[k]->setText(U(HexByteText(OptionBytes[2 * k])));
}

void TfmSTM32FOptionBytes::ReadOptionBytes()
{
    Stm32OptionTexts texts;
    const std::array<QLineEdit*, 8> edits = AreaEdits();
    for (std::size_t k = 0; k < edits.size(); ++k)
        texts[k] = edits[k]->displayText().toStdString();
    // OptionBytes is replaced as a whole by what PackStm32OptionBytes builds from the eight
    // displayText values, taken in AreaEdits order.
    OptionBytes = PackStm32OptionBytes(texts);
}

void TfmSTM32FOptionBytes::EditChanged(QLineEdit* edit, const std::array<QCheckBox*, 8>& boxes, bool user)
{
    // Updating stays 1 while the boxes change. The toggled signals they emit then return early in
    // BoxClicked instead of rewriting the edit the user is typing in.
    Updating = 1;
    const std::uint8_t value = OptionByteForBoxes(edit->text().toStdString());
    for (std::size_t bit = 0; bit < boxes.size(); ++bit)
        boxes[bit]->setChecked(((value >> bit) & 1) == 0);
    if (user)
        UpdateUserBitCaptions(Language);
    Updating = 0;
}

void TfmSTM32FOptionBytes::BoxClicked(QLineEdit* edit, const std::array<QCheckBox*, 8>& boxes, bool user)
{
    if (Updating != 0)
        return;
    // Start from all ones and clear the bit of each checked box. With boxes 0 and 2 checked, 0xFF
    // & ~0x01 & ~0x04 = 0xFA.
    unsigned value = 0xFF;
    for (std::size_t bit = 0; bit < boxes.size(); ++bit)
        if (boxes[bit]->isChecked())
            value &= ~(1u << bit);
    // Setting the text fires EditChanged, which derives the same box states again under the
    // Updating guard.
    edit->setText(U(HexByteText(static_cast<std::uint8_t>(value))));
    if (user)
        UpdateUserBitCaptions(Language);
}

void TfmSTM32FOptionBytes::UpdateUserBitCaptions(int language)
{
    for (std::size_t bit = 0; bit < cbUSERBit.size(); ++bit) {
        QCheckBox* box = cbUSERBit[bit];
        // The caption depends on whether the box is checked, so it is recomputed after every
        // change. When UserBitCaption gives none for that bit, state and language, the box keeps
        // its current text.
        if (const auto caption = UserBitCaption(static_cast<int>(bit), box->isChecked(), language))
            box->setText(U(*caption));
    }
}

void TfmSTM32FOptionBytes::showEvent(QShowEvent* event)
{
    // Runs before the base handler so the captions are already in place when the dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

void TfmSTM32FOptionBytes::FormShow()
{
    // Only Language 0 (Chinese) and 1 (English) switch the design captions and the RDP note. Any
    // other value leaves them as they are, though the USER bit captions are still requested in
    // that language.
    if (Language == 0 || Language == 1) {
        const bool chinese = Language == 0;
        for (const Caption& caption : Captions)
            if (auto* widget = findChild<QWidget*>(QString::fromLatin1(caption.name)))
                SetCaption(widget, U(chinese ? caption.chinese : caption.english));
        memoRDPdes->setPlainText(U(chinese ? RdpNoteChinese : RdpNoteEnglish));
    }
    UpdateUserBitCaptions(Language);
}

}  // namespace brimvo
