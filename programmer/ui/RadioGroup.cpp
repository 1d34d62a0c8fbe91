#include "RadioGroup.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QGridLayout>

namespace brimvo {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent)
{
    new QGridLayout(this);
    buttons_.setExclusive(true);
}

void RadioGroup::SetColumns(int columns)
{
    columns_ = columns < 1 ? 1 : columns;
    PlaceItems();
}

void RadioGroup::PlaceItems()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    const QList<QAbstractButton*> items = buttons_.buttons();
    const auto count = static_cast<int>(items.size());
    const int rows = (count + columns_ - 1) / columns_;
    for (int i = 0; i < count; ++i) {
        QAbstractButton* button = buttons_.button(i);
        grid->removeWidget(button);
        grid->addWidget(button, i % rows, i / rows);
    }
}

void RadioGroup::SetItems(const QStringList& items)
{
    const int chosen = ItemIndex();
    for (QAbstractButton* button : buttons_.buttons()) {
        buttons_.removeButton(button);
        delete button;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        buttons_.addButton(button, i);
    }
    PlaceItems();
    SetItemIndex(chosen < items.size() ? chosen : -1);
}

void RadioGroup::SetItemText(int index, const QString& text)
{
    if (QAbstractButton* button = buttons_.button(index))
        button->setText(text);
}

int RadioGroup::ItemCount() const
{
    return static_cast<int>(buttons_.buttons().size());
}

QString RadioGroup::ItemText(int index) const
{
    const QAbstractButton* button = buttons_.button(index);
    return button ? button->text() : QString();
}

int RadioGroup::ItemIndex() const
{
    return buttons_.checkedId();
}

void RadioGroup::SetItemIndex(int index)
{
    if (index >= ItemCount())
        index = ItemCount() - 1;
    if (index < 0) {
        // An exclusive group cannot uncheck its last button directly.
        buttons_.setExclusive(false);
        for (QAbstractButton* button : buttons_.buttons())
            button->setChecked(false);
        buttons_.setExclusive(true);
        return;
    }
    buttons_.button(index)->setChecked(true);
}

}  // namespace brimvo
