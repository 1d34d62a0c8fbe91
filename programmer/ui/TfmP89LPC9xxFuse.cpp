/*
 * Builds the P89LPC9xx configuration dialog: one hex edit per entry of P89Edits(), filled from the
 * settings file and read back by Texts for WriteSettings and BuildBlock. The first four edits fill
 * rows 0 to 3 of the first column pair, and the rest run down two more column pairs of eight rows
 * each.
 */
#include "TfmP89LPC9xxFuse.h"

#include "MaskedHexEdit.h"
#include "PrivateProfile.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvo {

namespace {

// The four configuration bytes in the first column pair, the sixteen
// sectors in two columns beside them.
constexpr int RowsPerColumn = 8;

}  // namespace

TfmP89LPC9xxFuse::TfmP89LPC9xxFuse(const std::string& settingsPath, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmP89LPC9xxFuse"));
    setWindowTitle(QStringLiteral("P89LPC9xx Configuration"));
    // The file is created first, so the read below always has a file to open.
    CreateProfileIfMissing(settingsPath);
    const P89Texts texts = ReadP89Settings(PrivateProfile(settingsPath));

    auto* grid = new QGridLayout;
    for (std::size_t k = 0; k < P89EditCount; ++k) {
        const P89Edit& spec = P89Edits()[k];
        // Edits after the fourth skip slots 4 to 7, so the sectors begin a new column pair: k = 4
        // gives slot 8, row 0, column 2; k = 19 gives slot 23, row 7, column 4.
        const int slot = k < 4 ? static_cast<int>(k) : static_cast<int>(k) + RowsPerColumn - 4;
        const int row = slot % RowsPerColumn;
        const int column = 2 * (slot / RowsPerColumn);
        auto* edit = new MaskedHexEdit(this, spec.name, 2);
        edit->setText(QString::fromStdString(texts[k]));
        edits_[k] = edit;
        grid->addWidget(new QLabel(QString::fromLatin1(spec.label), this), row, column);
        grid->addWidget(edit, row, column + 1);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    // OK only accepts; nothing is written until WriteSettings is called.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

P89Texts TfmP89LPC9xxFuse::Texts() const
{
    P89Texts texts;
    for (std::size_t k = 0; k < P89EditCount; ++k)
        texts[k] = edits_[k]->text().toStdString();
    return texts;
}

void TfmP89LPC9xxFuse::WriteSettings(PrivateProfile& profile) const
{
    WriteP89Settings(profile, Texts());
}

}  // namespace brimvo
