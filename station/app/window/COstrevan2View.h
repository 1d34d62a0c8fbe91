#pragma once

// The frame's view: a tab bar over five pages, and the selectors through
// which the frame reaches pages without knowing the tab order.

#include <array>
#include <functional>

#include <QWidget>

#include "CEditPopupMenu.h"
#include "config_files.h"
#include "machine_data.h"

class QScrollArea;
class QTabBar;

namespace ostrevan {

class CBasicDlg;
class COtherSetting;

class COstrevan2View : public QWidget {
    Q_OBJECT
public:
    // What the view asks of the frame when the tab changes.
    struct TabRules {
        std::function<void(bool entering)> typeInPage;
        std::function<bool()> upgrading;
        std::function<void()> settingsChosen;
        std::function<void()> runCashChosen;
        std::function<void(const QString&)> refuse;
    };

    explicit COstrevan2View(QWidget* parent = nullptr);

    void SetTabRules(TabRules rules) { m_Rules = std::move(rules); }
    int CurrentTab() const { return m_CurrentTab; }
    // Selects tab n as if the operator clicked it.
    void ChooseTab(int n);

    void UpdateCurrentPage(int type, CMachineData& store);
    void UpdatePages(int selector, CMachineData& store, int type);
    void ResetPages(int selector);
    void LoadPageSettings(int selector, const CONFIG_PATHS& paths);

    CBasicDlg* Page(int tabIndex) const { return m_Pages.at(static_cast<std::size_t>(tabIndex)); }
    // The scroll area that shows page tabIndex.
    QScrollArea* PageArea(int tabIndex) const { return m_Areas.at(static_cast<std::size_t>(tabIndex)); }
    COtherSetting* SettingsPage() const;
    // The pages' palette, which may differ from the frame's around them.
    void SetPagesPalette(const QPalette& palette);
    // Lays the pages out again after the application's style changed.
    void StyleChanged();
    // The pop-up menu of a right click (or the context-menu key) in the view.
    CEditPopupMenu* EditMenu() const { return m_EditMenu; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<CBasicDlg*> PagesOf(int selector) const;
    void TabSelChange(int n);
    QRect PageRect() const;
    void LayPages();

    QTabBar* m_TabBar;
    QWidget* m_PageArea;
    std::array<CBasicDlg*, 5> m_Pages{};
    // Each page in a scroll area of its own: a page larger than the page
    // rectangle scrolls instead of being cut off.
    std::array<QScrollArea*, 5> m_Areas{};
    int m_CurrentTab = 0;
    TabRules m_Rules;
    CEditPopupMenu* m_EditMenu = new CEditPopupMenu(this);
};

}  // namespace ostrevan
