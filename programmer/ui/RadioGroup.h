#pragma once

// A group box of radio buttons chosen by item index, as the settings file
// keeps it: -1 when none is chosen.

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace brimvo {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    // Replaces the items; the chosen index is kept when it still exists.
    void SetItems(const QStringList& items);
    // Sets the text of one item; an index outside the items does nothing.
    void SetItemText(int index, const QString& text);
    // Items fill the columns from top to bottom, one column after another.
    void SetColumns(int columns);
    int ItemCount() const;
    QString ItemText(int index) const;
    int ItemIndex() const;
    // Out-of-range values are brought into range: below 0 chooses none,
    // above the last item chooses the last.
    void SetItemIndex(int index);

private:
    void PlaceItems();

    QButtonGroup buttons_;
    int columns_ = 1;
};

}  // namespace brimvo
