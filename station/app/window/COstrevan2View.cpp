#include "COstrevan2View.h"

#include <QContextMenuEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "CDebugDlg.h"
#include "COtherSetting.h"
#include "CRunCashDlg.h"
#include "CTypeIn.h"
#include "CUpgradeDlg.h"
#include "frame_host.h"

namespace ostrevan {

namespace {

// What a page needs to show every control whole: the minimum size it sets
// itself, or its layout's.
QSize NeededSize(const QWidget& page)
{
    return page.minimumSize().expandedTo(page.minimumSizeHint());
}

// The page's size in its area: the area's room, never less than the page
// needs. A scroll bar shown for one direction takes room from the other.
QSize PageSize(const QScrollArea& area, const QSize& needed)
{
    QSize room = area.maximumViewportSize();
    const int barWidth = area.verticalScrollBar()->sizeHint().width();
    const int barHeight = area.horizontalScrollBar()->sizeHint().height();
    const bool wide = needed.width() > room.width();
    if (wide)
        room.rheight() -= barHeight;
    const bool tall = needed.height() > room.height();
    if (tall)
        room.rwidth() -= barWidth;
    if (!wide && needed.width() > room.width())
        room.rheight() -= barHeight;
    return room.expandedTo(needed);
}

}  // namespace

COstrevan2View::COstrevan2View(QWidget* parent)
    : QWidget(parent), m_TabBar(new QTabBar(this)), m_PageArea(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_TabBar);
    layout->addWidget(m_PageArea, 1);
    for (const char* caption : {"调试", "设置", "走钞", "升级", "比对"})
        m_TabBar->addTab(caption);

    // Built in this order, kept in tab order.
    m_Pages[tab::kDebug] = new CDebugDlg(m_PageArea);
    m_Pages[tab::kRunCash] = new CRunCashDlg(m_PageArea);
    m_Pages[tab::kUpgrade] = new CUpgradeDlg(m_PageArea);
    m_Pages[tab::kSettings] = new COtherSetting(m_PageArea);
    m_Pages[tab::kTypeIn] = new CTypeIn(m_PageArea);
    for (std::size_t k = 0; k < m_Pages.size(); ++k) {
        auto* area = new QScrollArea(m_PageArea);
        area->setFrameShape(QFrame::NoFrame);
        // A click on a page's background leaves the focus with the control
        // that had it, so that the pop-up menu acts on that control.
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidget(m_Pages[k]);
        area->setVisible(k == tab::kDebug);
        m_Areas[k] = area;
    }
    connect(m_TabBar, &QTabBar::currentChanged, this, &COstrevan2View::TabSelChange);
}

COtherSetting* COstrevan2View::SettingsPage() const
{
    return static_cast<COtherSetting*>(m_Pages[tab::kSettings]);
}

void COstrevan2View::SetPagesPalette(const QPalette& palette)
{
    m_PageArea->setPalette(palette);
}

void COstrevan2View::ChooseTab(int n)
{
    m_TabBar->setCurrentIndex(n);
}

void COstrevan2View::TabSelChange(int n)
{
    if (n == m_CurrentTab)
        return;
    if (m_CurrentTab == tab::kTypeIn) {
        if (m_Rules.typeInPage)
            m_Rules.typeInPage(false);
    } else if (m_CurrentTab == tab::kUpgrade && m_Rules.upgrading && m_Rules.upgrading()) {
        const QSignalBlocker blocker(m_TabBar);
        m_TabBar->setCurrentIndex(tab::kUpgrade);
        if (m_Rules.refuse)
            m_Rules.refuse("正在升级，请不要切换至其它界面");
        return;
    }
    PageArea(m_CurrentTab)->hide();
    m_CurrentTab = n;
    PageArea(n)->show();
    if (n == tab::kTypeIn && m_Rules.typeInPage)
        m_Rules.typeInPage(true);
    else if (n == tab::kSettings && m_Rules.settingsChosen)
        m_Rules.settingsChosen();
    else if (n == tab::kRunCash && m_Rules.runCashChosen)
        m_Rules.runCashChosen();
}

std::vector<CBasicDlg*> COstrevan2View::PagesOf(int selector) const
{
    switch (selector) {
    case page::kAll:
        return {m_Pages.begin(), m_Pages.end()};
    case page::kDebug:
        return {m_Pages[tab::kDebug]};
    case page::kRunCash:
        return {m_Pages[tab::kRunCash]};
    case page::kUpgrade:
        return {m_Pages[tab::kUpgrade]};
    case page::kSettings:
        return {m_Pages[tab::kSettings]};
    case page::kTypeIn:
        return {m_Pages[tab::kTypeIn]};
    default:
        return {};
    }
}

void COstrevan2View::UpdateCurrentPage(int type, CMachineData& store)
{
    Page(m_CurrentTab)->UpdatePage(type, store);
}

void COstrevan2View::UpdatePages(int selector, CMachineData& store, int type)
{
    for (CBasicDlg* page : PagesOf(selector))
        page->UpdatePage(type, store);
}

void COstrevan2View::ResetPages(int selector)
{
    for (CBasicDlg* page : PagesOf(selector))
        page->ResetPage();
}

void COstrevan2View::LoadPageSettings(int selector, const CONFIG_PATHS& paths)
{
    for (CBasicDlg* page : PagesOf(selector))
        page->LoadSettings(paths);
}

QRect COstrevan2View::PageRect() const
{
    return m_PageArea->rect().adjusted(2, 0, -5, -5);
}

void COstrevan2View::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayPages();
}

// A new style measures the controls anew: the sizes the pages' layouts
// keep are taken again and each page is placed as a start in the look
// places it.
void COstrevan2View::StyleChanged()
{
    for (CBasicDlg* page : m_Pages) {
        for (QWidget* control : page->findChildren<QWidget*>())
            control->updateGeometry();
        for (QLayout* layout : page->findChildren<QLayout*>())
            layout->invalidate();
        if (page->layout() != nullptr)
            page->layout()->activate();
    }
    LayPages();
}

void COstrevan2View::LayPages()
{
    layout()->activate();
    const QRect rect = PageRect();
    if (rect.isEmpty())
        return;
    for (std::size_t k = 0; k < m_Pages.size(); ++k) {
        m_Areas[k]->setGeometry(rect);
        CBasicDlg* page = m_Pages[k];
        const QSize size = PageSize(*m_Areas[k], NeededSize(*page));
        page->resize(size);
        // Where the area has scrolled it to.
        page->MovePage(QRect(page->pos(), size));
    }
}

// A right click (or the context-menu key) anywhere in the view that no
// control takes for itself.
void COstrevan2View::contextMenuEvent(QContextMenuEvent* event)
{
    m_EditMenu->ShowAt(event->globalPos());
    event->accept();
}

}  // namespace ostrevan
