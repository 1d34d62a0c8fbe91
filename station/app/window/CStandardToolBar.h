#pragma once

// The standard toolbar 标准: the buttons the operator chose to show (each an
// action carrying its command number), then the customise button 自定义....
// The choice is kept in the station's own settings, as the look is.

#include <vector>

#include <QAction>
#include <QToolBar>

namespace ostrevan {

class CStandardToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CStandardToolBar(QWidget* parent = nullptr);

    // buttons: every button the toolbar can show, in its order; customize:
    // the customise button, always shown last. Shows the kept choice, or
    // the commands of shownByDefault when none is kept.
    void SetButtons(std::vector<QAction*> buttons, QAction* customize, const std::vector<int>& shownByDefault);
    const std::vector<QAction*>& Buttons() const { return m_Buttons; }
    // The command numbers of the buttons showing, in the toolbar's order.
    std::vector<int> ShownCommands() const { return m_Shown; }
    // Keeps the choice and shows the buttons of these commands; false, with
    // the toolbar as it was, when the choice could not be kept.
    bool ChooseCommands(const std::vector<int>& ids);

private:
    void ShowCommands(const std::vector<int>& ids);

    std::vector<QAction*> m_Buttons;
    QAction* m_Customize = nullptr;
    QAction* m_Separator = new QAction(this);
    std::vector<int> m_Shown;
};

}  // namespace ostrevan
