#pragma once

// 自定义: which buttons of the standard toolbar show, one check box per
// button the toolbar can show.

#include <vector>

#include <QDialog>

class QAction;
class QCheckBox;

namespace ostrevan {

class CCustomizeDlg : public QDialog {
    Q_OBJECT
public:
    // buttons: the toolbar's buttons (actions carrying their command
    // numbers); shown: the command numbers of those showing now.
    CCustomizeDlg(const std::vector<QAction*>& buttons, const std::vector<int>& shown, QWidget* parent = nullptr);

    // The command numbers ticked, in the toolbar's order.
    std::vector<int> Chosen() const;

private:
    std::vector<std::pair<int, QCheckBox*>> m_Boxes;
};

}  // namespace ostrevan
