#include "Stm8OptionDialog.h"

#include "AppMessageBox.h"
#include "ControlNames.h"
#include "MaskedHexEdit.h"
#include "PrivateProfile.h"
#include "ProgramFile.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace brimvo {

namespace {

const std::vector<Stm8Caption> CommonCaptions = {
    {"lbFineTrimStroeAddress", "地址:", "Address:"},
    {"lbFineTrim", "存储一个额外HSI校准值", "A Fine Trim Value will store here"},
    {"gbFineTrim", "精确对HSI进行校准:", "Fine Trim For HSI:"},
    {"btnLoadFromHex", "导入STVP HEX文件", "Import STVP HEX"},
    {"btnOk", "采用这个设置", "Ok"},
    {"btnCancel", "放弃此次设置", "Cancel"},
    {"btnAllDefault", "恢复出厂缺省值", "Set To Default"},
};

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

QLabel* Label(QWidget* parent, const char* name, const char* text)
{
    return Named(new QLabel(Q(text), parent), name);
}

void SetCaption(QWidget* control, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(control))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
}

const Stm8OptionField& FieldNamed(Stm8Family family, const char* name)
{
    for (const Stm8OptionField& field : Stm8OptionFields(family))
        if (std::strcmp(field.name, name) == 0)
            return field;
    throw std::logic_error(std::string("no option edit ") + name);
}

}  // namespace

Stm8OptionDialog::Stm8OptionDialog(const Stm8DialogDesign& design, const std::string& settingsPath,
                                   QFileDialog* od1, QWidget* parent)
    : QDialog(parent), design_(design), od1_(od1)
{
    setWindowTitle(Q(design.windowCaption));
    BuildLayout();
    CreateProfileIfMissing(settingsPath);
    SetTexts(ReadStm8OptionSettings(PrivateProfile(settingsPath), design.family));
}

void Stm8OptionDialog::BuildLayout()
{
    auto* options = Named(new QGroupBox(this), "gbOptionByteS");
    auto* grid = new QGridLayout(options);
    int row = 0;
    for (const Stm8Row& r : design_.rows) {
        const Stm8OptionField& field = FieldNamed(design_.family, r.edit);
        auto* edit = new MaskedHexEdit(options, r.edit, 2);
        edits_.emplace_back(field.edit, edit);
        grid->addWidget(Label(options, "", r.label), row, 0);
        grid->addWidget(edit, row, 1);
        QLabel* description = Label(options, r.description, "");
        if (r.edit == design_.rows.front().edit) {
            // The RDP row has its two buttons, and its description below.
            auto* toAA = Named(new QPushButton(options), "btnRDP2AA");
            auto* to00 = Named(new QPushButton(options), "btnRDP200");
            connect(toAA, &QPushButton::clicked, this, [this] { btnRDP2AAClick(); });
            connect(to00, &QPushButton::clicked, this, [this] { btnRDP200Click(); });
            grid->addWidget(toAA, row, 2);
            grid->addWidget(to00, row, 3);
            grid->addWidget(description, ++row, 0, 1, 5);
        } else {
            grid->addWidget(description, row, 2, 1, 3);
        }
        ++row;
    }
    grid->setColumnStretch(4, 1);

    auto* lower = new QHBoxLayout;
    if (design_.family == Stm8Family::STM8S) {
        auto* tmu = Named(new QGroupBox(QStringLiteral("TMU String for STM8A:"), this), "gbTMU");
        auto* tmuLayout = new QHBoxLayout(tmu);
        auto* key = new MaskedHexEdit(tmu, "medTMUString", 16);
        edits_.emplace_back(&Stm8OptionTexts::medTMUString, key);
        tmuLayout->addWidget(key);
        tmuLayout->addWidget(Label(tmu, "lbTMUDes", ""), 1);
        lower->addWidget(tmu, 1);
    }
    auto* trim = Named(new QGroupBox(this), "gbFineTrim");
    auto* trimLayout = new QHBoxLayout(trim);
    auto* address = new MaskedHexEdit(trim, "medFineTrimAddress", 6);
    edits_.emplace_back(&Stm8OptionTexts::medFineTrimAddress, address);
    trimLayout->addWidget(Label(trim, "lbFineTrimStroeAddress", ""));
    trimLayout->addWidget(address);
    trimLayout->addWidget(Label(trim, "lbFineTrim", ""), 1);
    lower->addWidget(trim, 1);

    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, void (Stm8OptionDialog::*)()> commands[] = {
        {"btnLoadFromHex", &Stm8OptionDialog::btnLoadFromHexClick},
        {"btnAllDefault", &Stm8OptionDialog::btnAllDefaultClick},
    };
    for (const auto& [name, handler] : commands) {
        auto* button = Named(new QPushButton(this), name);
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* ok = Named(new QPushButton(this), "btnOk");
    auto* cancel = Named(new QPushButton(this), "btnCancel");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addLayout(lower);
    layout->addLayout(buttons);
    // Design texts of the controls that take a caption of each language.
    for (const auto* captions : {&CommonCaptions, &design_.captions})
        for (const Stm8Caption& caption : *captions)
            if (auto* control = findChild<QWidget*>(Q(caption.control)))
                SetCaption(control, Q(caption.english));
}

QLineEdit* Stm8OptionDialog::EditOf(std::string Stm8OptionTexts::*edit) const
{
    for (const auto& [member, widget] : edits_)
        if (member == edit)
            return widget;
    return nullptr;
}

Stm8OptionTexts Stm8OptionDialog::Texts() const
{
    Stm8OptionTexts texts;
    for (const auto& [member, widget] : edits_)
        texts.*member = widget->text().toStdString();
    return texts;
}

void Stm8OptionDialog::SetTexts(const Stm8OptionTexts& texts)
{
    for (const auto& [member, widget] : edits_)
        widget->setText(QString::fromStdString(texts.*member));
}

void Stm8OptionDialog::WriteSettings(PrivateProfile& profile) const
{
    WriteStm8OptionSettings(profile, design_.family, Texts());
}

void Stm8OptionDialog::BuildOptionBlock()
{
    OptionBlock = brimvo::BuildOptionBlock(design_.family, Texts());
}

void Stm8OptionDialog::FormShow()
{
    if (Language != 0 && Language != 1)
        return;
    const auto apply = [this](const std::vector<Stm8Caption>& captions) {
        for (const Stm8Caption& caption : captions) {
            if (auto* control = findChild<QWidget*>(Q(caption.control)))
                SetCaption(control, Q(Language == 0 ? caption.chinese : caption.english));
        }
    };
    apply(CommonCaptions);
    apply(design_.captions);
}

void Stm8OptionDialog::showEvent(QShowEvent* event)
{
    textsAtOpen_ = Texts();
    FormShow();
    QDialog::showEvent(event);
}

void Stm8OptionDialog::reject()
{
    // "Cancel" discards what was typed since the dialog opened.
    SetTexts(textsAtOpen_);
    QDialog::reject();
}

void Stm8OptionDialog::btnRDP2AAClick()
{
    EditOf(&Stm8OptionTexts::medSTMRDP)->setText(QStringLiteral("AA"));
}

void Stm8OptionDialog::btnRDP200Click()
{
    EditOf(&Stm8OptionTexts::medSTMRDP)->setText(QStringLiteral("00"));
}

void Stm8OptionDialog::btnAllDefaultClick()
{
    SetTexts(Stm8DefaultTexts(design_.family));
}

void Stm8OptionDialog::btnLoadFromHexClick()
{
    const bool chinese = Language == 0;
    od1_->setWindowTitle(Q(chinese ? "选择STVP_OPTION BYTE hex文件" : "select STVP_OPTION BYTE hex file"));
    od1_->setDefaultSuffix(QString());
    od1_->setNameFilter(QString::fromStdString(FileFilterText(chinese ? "文件格式hex" : "File format:hex", {".hex"})));
    if (od1_->exec() != QDialog::Accepted || od1_->selectedFiles().isEmpty())
        return;
    ImportStvpFile(od1_->selectedFiles().constFirst().toStdString());
}

void Stm8OptionDialog::ImportStvpFile(const std::string& fileName)
{
    Stm8OptionTexts texts = Texts();
    const StvpImportResult result = ImportStvpHex(design_.family, fileName, texts);
    if (result == StvpImportResult::Imported)
        SetTexts(texts);
    else if (result == StvpImportResult::Refused && Language == 0)
        AppMessageBox("提示", "文件格式不对", MB_OK);
    else if (result == StvpImportResult::Refused)
        AppMessageBox("Warning", "File Format Error", MB_OK);
}

}  // namespace brimvo
