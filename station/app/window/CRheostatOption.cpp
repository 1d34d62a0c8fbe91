/*
 * Shows one check box per channel, DIR1 to DIR6, in two rows of three. Each box is ticked where
 * the matching item's value is nonzero. On OK the ticks are written as 1 or 0 into the dialog's
 * copy of the items, which Items() returns.
 */
#include "CRheostatOption.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QVBoxLayout>

namespace ostrevan {

namespace {

constexpr int kChannels = 6;

}  // namespace

CRheostatOption::CRheostatOption(const std::vector<RHEOSTAT_ITEM>& items, QWidget* parent)
    : QDialog(parent), m_Items(items)
{
    setWindowTitle("滑动变阻器调试项");
    auto* grid = new QGridLayout;
    for (int k = 0; k < kChannels; ++k) {
        auto* box = new QCheckBox(QString("DIR%1").arg(k + 1));
        box->setObjectName(box->text());
        const auto index = static_cast<std::size_t>(k);
        // When there are fewer than six items, the boxes past the end show unticked.
        box->setChecked(index < m_Items.size() && m_Items[index].value != 0);
        // With k / 3 as the row and k % 3 as the column, DIR4 (k = 3) lands at row 1, column 0.
        grid->addWidget(box, k / 3, k % 3);
        m_Boxes.push_back(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void CRheostatOption::accept()
{
    // Only the first min(6, items) entries are written. Extra items keep their values, and boxes
    // with no item are ignored. Cancel leaves m_Items as it was passed in.
    for (std::size_t k = 0; k < m_Boxes.size() && k < m_Items.size(); ++k)
        m_Items[k].value = m_Boxes[k]->isChecked() ? 1 : 0;
    QDialog::accept();
}

}  // namespace ostrevan
