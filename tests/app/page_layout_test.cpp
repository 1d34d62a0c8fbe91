// Every page of the station's window at 1280 x 800 (offscreen, against the
// simulated machine): each control lies whole inside its parent, the page
// lies inside what its scroll area can reach, texts fit their controls,
// and the notes grids show a 16-character serial number whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include "CDebugDlg.h"
#include "CImgShow.h"
#include "CNoteGrid.h"
#include "COstrevan2View.h"
#include "CRunCashDlg.h"
#include "CTypeIn.h"
#include "frame_host.h"
#include "station_window.h"

namespace ostrevan {
namespace {

using namespace std::chrono_literals;

QString Name(const QWidget* widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        text = group->title();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        text = edit->displayText();
    return QString("%1 %2 \"%3\"").arg(widget->metaObject()->className(), widget->objectName(), text);
}

// Qt's own composite controls place their parts themselves.
bool InsideComposite(const QWidget* widget, const QWidget* page)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != page; up = up->parentWidget()) {
        if (up->inherits("QAbstractScrollArea") || up->inherits("QComboBox") || up->inherits("QAbstractSpinBox"))
            return true;
    }
    return false;
}

// Whether the control's text shows whole.
bool TextFits(const QWidget* widget)
{
    if (qobject_cast<const QLabel*>(widget) != nullptr || qobject_cast<const QRadioButton*>(widget) != nullptr
        || qobject_cast<const QCheckBox*>(widget) != nullptr) {
        const QSize needed = widget->sizeHint();
        return needed.width() <= widget->width() && widget->fontMetrics().height() <= widget->height();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        const QString text = button->text().remove('&');
        return button->fontMetrics().horizontalAdvance(text) + 4 <= button->width();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        const QMargins frame = edit->textMargins() + QMargins(4, 0, 4, 0);
        return edit->fontMetrics().horizontalAdvance(edit->displayText()) + frame.left() + frame.right()
               <= edit->width();
    }
    return true;
}

// What keeps the operator from a control of the page: a control cut off
// by its parent, a text that does not fit, two controls on top of each
// other, or a page that its scroll area cannot bring into view whole.
std::vector<std::string> Faults(QScrollArea& area, QWidget& page)
{
    std::vector<std::string> faults;
    const QSize view = area.viewport()->size();
    if (page.width() < view.width() || page.height() < view.height())
        faults.push_back("the page does not cover its area");
    const auto reaches = [](const QScrollBar* bar, int beyond) {
        return beyond <= 0 || (bar->isVisibleTo(bar->parentWidget()->parentWidget()) && bar->maximum() == beyond);
    };
    if (!reaches(area.horizontalScrollBar(), page.width() - view.width()))
        faults.push_back("the page is wider than its area and does not scroll sideways to its end");
    if (!reaches(area.verticalScrollBar(), page.height() - view.height()))
        faults.push_back("the page is taller than its area and does not scroll down to its end");

    std::vector<QWidget*> controls;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&page) || InsideComposite(widget, &page))
            continue;
        controls.push_back(widget);
        const QWidget* parent = widget->parentWidget();
        if (!parent->rect().contains(widget->geometry()))
            faults.push_back((Name(widget) + " sticks out of " + Name(parent)).toStdString());
        if (!TextFits(widget))
            faults.push_back((Name(widget) + QString(" (%1 wide, text %2) is too small for its text").arg(widget->width()).arg(widget->fontMetrics().horizontalAdvance(qobject_cast<const QLineEdit*>(widget) ? qobject_cast<const QLineEdit*>(widget)->displayText() : QString()))).toStdString());
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget() || qobject_cast<const QGroupBox*>(a) != nullptr
                || qobject_cast<const QGroupBox*>(b) != nullptr)
                continue;
            if (a->geometry().intersects(b->geometry()))
                faults.push_back((Name(a) + " overlaps " + Name(b)).toStdString());
        }
    }
    return faults;
}

// Whether a cell of column shows text without eliding it, as the grid's
// delegate lays the text out.
bool ShownWhole(const CNoteGrid& grid, int column, const QString& text)
{
    QStyleOptionViewItem option;
    option.initFrom(&grid);
    option.font = grid.font();
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignCenter;
    option.rect = QRect(0, 0, grid.columnWidth(column) - 1, grid.rowHeight(1) - 1);  // less the grid line
    const QRect textRect = grid.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &grid);
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    const int room = textRect.width() - 2 * margin;
    return QFontMetrics(grid.font()).elidedText(text, grid.textElideMode(), room) == text;
}

// 16 characters of each digit and capital letter, and one such serial as
// a machine sends it.
std::vector<QString> WidestSerials()
{
    std::vector<QString> serials{"KX01234567890123"};
    for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        serials.push_back(QString(16, QChar(c)));
    return serials;
}

class PageLayout : public StationWindow {
protected:
    PageLayout()
    {
        m_Frame->resize(1280, 800);  // a laptop's or line PC's screen
        ProcessUntil([&] { return m_Frame->View()->PageArea(tab::kDebug)->height() > 300; }, 5s);
    }

    void ExpectReachable(int tab)
    {
        m_Frame->View()->ChooseTab(tab);
        QApplication::processEvents();
        QScrollArea* area = m_Frame->View()->PageArea(tab);
        ASSERT_TRUE(area->isVisible());
        for (const std::string& fault : Faults(*area, *m_Frame->View()->Page(tab)))
            ADD_FAILURE() << "tab " << tab << ": " << fault;
    }
};

TEST_F(PageLayout, DebugPageShowsEveryControlWithTheClockButtonUnderTheClock)
{
    ASSERT_TRUE(LinkedUp());
    auto& page = *static_cast<CDebugDlg*>(m_Frame->View()->Page(tab::kDebug));
    // The clock's text, and the failure to set the clock, read whole.
    for (const char* text : {"2026年12月15日 05:46:36", "时间设置失败，请检查网络后重试"}) {
        SCOPED_TRACE(text);
        CMachineData store;
        store.SetTimeText(text);
        page.UpdatePage(update::kTimeOrSerial, store);
        ExpectReachable(tab::kDebug);
    }

    // The clock's button goes with the clock's text, not with the CIS maker.
    const QRect clock = page.Control(1004)->geometry();
    const QRect button = page.Control(1005)->geometry();
    const QRect maker = page.Control(1136)->geometry();
    EXPECT_LT(button.top() - clock.bottom(), 10);
    EXPECT_LT(button.bottom(), maker.top());
}

TEST_F(PageLayout, SettingsPageScrollsToTheBlacklistGroup)
{
    ExpectReachable(tab::kSettings);
    QWidget* page = m_Frame->View()->Page(tab::kSettings);
    QScrollArea* area = m_Frame->View()->PageArea(tab::kSettings);
    auto* save = page->findChild<QPushButton*>("SaveBlacklist");
    ASSERT_NE(save, nullptr);
    area->ensureWidgetVisible(save);
    QApplication::processEvents();
    const QRect shown = QRect(save->mapTo(area->viewport(), QPoint(0, 0)), save->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown));
}

TEST_F(PageLayout, RunCashPageShowsThePagingRowTheSerialStripAndWholeSerials)
{
    ExpectReachable(tab::kRunCash);
    auto& page = *static_cast<CRunCashDlg*>(m_Frame->View()->Page(tab::kRunCash));
    for (const QString& serial : WidestSerials())
        EXPECT_TRUE(ShownWhole(*page.Grid(), 5, serial)) << serial.toStdString();
    // Every column shows without scrolling sideways, and the strip lies
    // under the grid, across its width, at the page's foot.
    EXPECT_GE(page.Grid()->width(), page.Grid()->FullWidth());
    const QRect grid = page.Grid()->geometry();
    const QRect strip = page.SerialView()->geometry();
    EXPECT_EQ(strip.left(), grid.left());
    EXPECT_EQ(strip.top(), grid.bottom() + 1);
    EXPECT_EQ(strip.bottom(), page.height() - 1);
}

TEST_F(PageLayout, UpgradePageShowsEveryControl)
{
    ExpectReachable(tab::kUpgrade);
}

TEST_F(PageLayout, TypeInPageShowsWholeSerialsInBothColumns)
{
    ExpectReachable(tab::kTypeIn);
    auto& page = *static_cast<CTypeIn*>(m_Frame->View()->Page(tab::kTypeIn));
    for (int column : {5, 7})
        for (const QString& serial : WidestSerials())
            EXPECT_TRUE(ShownWhole(*page.Grid(), column, serial)) << column << " " << serial.toStdString();
}

// A view smaller than a page scrolls it instead of cutting it off.
TEST_F(PageLayout, PagesScrollInASmallWindow)
{
    m_Frame->resize(900, 560);
    ProcessUntil([&] { return m_Frame->View()->PageArea(tab::kDebug)->height() < 300; }, 5s);
    for (int tab = 0; tab < 5; ++tab)
        ExpectReachable(tab);
    m_Frame->View()->ChooseTab(tab::kDebug);
    EXPECT_TRUE(m_Frame->View()->PageArea(tab::kDebug)->verticalScrollBar()->isVisible());
}

}  // namespace
}  // namespace ostrevan
