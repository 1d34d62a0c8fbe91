/*
 * Builds the AVR fuse dialog, fills it from the settings file and keeps its two views of the lock
 * byte in step. The constructor lays out three fuse edits and one list per lock field, then loads
 * the saved list indexes and fuse texts. UpdateLockBitsText turns the list choices into the
 * lock-byte edit, and medLockBitsChange turns a typed lock byte back into list choices. While
 * medLockBitsChange sets the lists it holds Updating at 1, and UpdateLockBitsText does nothing in
 * that time. Settings, WriteSettings and BuildFuseValues all read the controls as they stand.
 */
#include "TfmAvrFuse.h"

#include "EngineText.h"
#include "MaskedHexEdit.h"
#include "PrivateProfile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvo {

TfmAvrFuse::TfmAvrFuse(const std::string& settingsPath, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmAvrFuse"));
    BuildLayout();
    for (QComboBox* list : lockLists_)
        list->setCurrentIndex(0);
    // The file is created before the read, so the read works on an existing file.
    CreateProfileIfMissing(settingsPath);
    const AvrFuseSettings settings = ReadAvrFuseSettings(PrivateProfile(settingsPath));
    for (std::size_t k = 0; k < lockLists_.size(); ++k) {
        const int item = settings.lockItems[k];
        // An index the list does not have leaves it without a choice.
        lockLists_[k]->setCurrentIndex(item >= 0 && item < lockLists_[k]->count() ? item : -1);
    }
    medFuseL->setText(QString::fromStdString(settings.medFuseL));
    medFuseH->setText(QString::fromStdString(settings.medFuseH));
    medFuseE->setText(QString::fromStdString(settings.medFuseE));
    // The lock-byte edit is not read from the file but built from the list indexes just set;
    // Updating is still 0 here, so this call fills it.
    UpdateLockBitsText();
}

void TfmAvrFuse::BuildLayout()
{
    auto* fuses = new QGridLayout;
    medFuseL = new MaskedHexEdit(this, "medFuseL", 2);
    medFuseH = new MaskedHexEdit(this, "medFuseH", 2);
    medFuseE = new MaskedHexEdit(this, "medFuseE", 2);
    const std::pair<const char*, QLineEdit*> fuseRows[] = {
        {"熔丝低位字节：", medFuseL}, {"高位字节：", medFuseH}, {"扩展字节：", medFuseE}};
    // Labels go in even columns and edits in odd ones: k = 2 puts the extended-byte label in
    // column 4 and its edit in column 5. Column 6 is stretched, so the row stays packed to the
    // left.
    for (int k = 0; k < 3; ++k) {
        fuses->addWidget(new QLabel(QString::fromUtf8(fuseRows[k].first), this), 0, 2 * k);
        fuses->addWidget(fuseRows[k].second, 0, 2 * k + 1);
    }
    fuses->setColumnStretch(6, 1);

    auto* lockGroup = new QGroupBox(QStringLiteral("Lock Bits Byte:"), this);
    auto* lock = new QGridLayout(lockGroup);
    lock->addWidget(new QLabel(QStringLiteral("加密位:"), lockGroup), 0, 0);
    for (std::size_t k = 0; k < lockLists_.size(); ++k) {
        const AvrLockList& spec = AvrLockLists()[k];
        auto* list = new QComboBox(lockGroup);
        list->setObjectName(QString::fromLatin1(spec.name));
        // Null entries are skipped, so a list's indexes count only its non-null items.
        for (const char* item : spec.items)
            if (item)
                list->addItem(QString::fromUtf8(item));
        lockLists_[k] = list;
        lock->addWidget(list, static_cast<int>(k), 1);
        // Only a change by hand reaches the edit (setting an item from code
        // does not, as with the lock-byte edit's own changes).
        connect(list, &QComboBox::activated, this, [this] { UpdateLockBitsText(); });
    }
    medLockBits = new MaskedHexEdit(lockGroup, "medLockBits", 2);
    lock->addWidget(medLockBits, 0, 2);
    // textEdited comes only from typing, so the setText in UpdateLockBitsText never calls
    // medLockBitsChange back.
    connect(medLockBits, &QLineEdit::textEdited, this, [this] { medLockBitsChange(); });

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    // Enter in an edit presses OK, and accept closes the dialog with no check of the texts.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fuses);
    layout->addWidget(lockGroup);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// A list with no choice gives -1, and that -1 is kept in the result.
AvrLockItems TfmAvrFuse::LockItems() const
{
    AvrLockItems items{};
    for (std::size_t k = 0; k < lockLists_.size(); ++k)
        items[k] = lockLists_[k]->currentIndex();
    return items;
}

AvrFuseSettings TfmAvrFuse::Settings() const
{
    AvrFuseSettings settings;
    settings.lockItems = LockItems();
    settings.medFuseL = medFuseL->text().toStdString();
    settings.medFuseH = medFuseH->text().toStdString();
    settings.medFuseE = medFuseE->text().toStdString();
    return settings;
}

void TfmAvrFuse::WriteSettings(PrivateProfile& profile) const
{
    WriteAvrFuseSettings(profile, Settings());
}

// LockBits here comes from the list indexes in Settings, not from the lock-byte edit's text.
void TfmAvrFuse::BuildFuseValues()
{
    const AvrFuseValues values = brimvo::BuildFuseValues(Settings());
    FuseValue = values.FuseValue;
    LockBits = values.LockBits;
}

void TfmAvrFuse::UpdateLockBitsText()
{
    if (Updating != 0)
        return;
    LockBits = LockBitsOfItems(LockItems());
    // The cast keeps only the low 8 bits of LockBits for the two-character hex text.
    medLockBits->setText(QString::fromStdString(HexByteText(static_cast<std::uint8_t>(LockBits))));
}

// The lists follow the typed text, but LockBits keeps its old value until UpdateLockBitsText or
// BuildFuseValues runs.
void TfmAvrFuse::medLockBitsChange()
{
    Updating = 1;
    const AvrLockItems items = ItemsOfLockText(medLockBits->text().toStdString());
    for (std::size_t k = 0; k < lockLists_.size(); ++k)
        lockLists_[k]->setCurrentIndex(items[k]);
    Updating = 0;
}

void TfmAvrFuse::FormShow()
{
    // Language 0 gives the Chinese title; every other value gives the English one.
    setWindowTitle(Language == 0 ? QStringLiteral("AVR 8位机熔丝设置：") : QStringLiteral("AVR 8bit MCU  Fuse Setting:"));
}

void TfmAvrFuse::showEvent(QShowEvent* event)
{
    // The title is set again at every show, so a change to Language between shows takes effect.
    FormShow();
    QDialog::showEvent(event);
}

}  // namespace brimvo
