/*
 * Builds one check box per toolbar action, ticked when its command number is in shown. Chosen
 * reports the ticked numbers in the actions' order.
 */
#include "CCustomizeDlg.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace ostrevan {

CCustomizeDlg::CCustomizeDlg(const std::vector<QAction*>& buttons, const std::vector<int>& shown, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("自定义");
    auto* group = new QGroupBox("标准");
    auto* column = new QVBoxLayout(group);
    for (const QAction* button : buttons) {
        // The command number comes from the action's data; an action without integer data gives 0.
        const int id = button->data().toInt();
        auto* box = new QCheckBox(button->iconText());
        box->setIcon(button->icon());
        // For example, command 7 gets the name Command7.
        box->setObjectName(QString("Command%1").arg(id));
        box->setChecked(std::find(shown.begin(), shown.end(), id) != shown.end());
        column->addWidget(box);
        // m_Boxes keeps the actions' order, which is the order Chosen returns; a repeated id would
        // be returned once per box.
        m_Boxes.emplace_back(id, box);
    }
    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttonBox);
}

std::vector<int> CCustomizeDlg::Chosen() const
{
    std::vector<int> ids;
    for (const auto& [id, box] : m_Boxes) {
        if (box->isChecked())
            ids.push_back(id);
    }
    return ids;
}

}  // namespace ostrevan
