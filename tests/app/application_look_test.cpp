// Every look leaves every text of the window readable and every disabled
// control visibly dimmer. Texts are measured from the rendered pixels: a
// widget is grabbed as it is and again with its texts drawn transparent;
// the pixels that differ are the text's, and the second grab holds what is
// behind them.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "CBasicDlg.h"
#include "COstrevan2View.h"
#include "application_look.h"
#include "frame_commands.h"
#include "station_window.h"

namespace ostrevan {
namespace {

constexpr double kReadable = 4.5;  // the WCAG ratio for text
constexpr double kLegible = 3.0;   // a disabled text still read
constexpr double kDimmer = 0.75;   // a disabled text's contrast against its enabled one's
constexpr double kMarkSeen = 3.0;  // the WCAG ratio for marks that are no text

// The contrast that most of a text's pixels reach: anti-aliased edges lie
// below it, the strokes at it.
double StrokeContrast(std::vector<double> contrasts)
{
    std::sort(contrasts.begin(), contrasts.end());
    return contrasts[contrasts.size() * 95 / 100];
}

// The contrast of the pixels of area that differ between two grabs, the
// first's against the second's; 1 when none differ (drawn in the colour
// behind).
double DifferenceContrast(const QImage& shown, const QImage& behind, const QRect& area)
{
    std::vector<double> contrasts;
    const QRect inside = area.intersected(shown.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb front = shown.pixel(x, y);
            const QRgb back = behind.pixel(x, y);
            if (front != back)
                contrasts.push_back(ContrastRatio(QColor(front), QColor(back)));
        }
    }
    if (contrasts.empty())
        return 1;
    return StrokeContrast(std::move(contrasts));
}

QPalette WithoutTexts(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text,
                                         QPalette::HighlightedText, QPalette::BrightText, QPalette::PlaceholderText})
            palette.setColor(group, role, Qt::transparent);
    }
    return palette;
}

// The contrast of the text that widget draws in area (all of it when
// empty) against what is behind it.
double TextContrast(QWidget& widget, QRect area = {})
{
    if (area.isEmpty())
        area = widget.rect();
    const QImage shown = widget.grab().toImage();
    const bool own = widget.testAttribute(Qt::WA_SetPalette);
    const QPalette kept = widget.palette();
    widget.setPalette(WithoutTexts(kept));
    const QImage behind = widget.grab().toImage();
    widget.setPalette(own ? kept : QPalette());
    return DifferenceContrast(shown, behind, area.intersected(widget.rect()));
}

// The contrast of a table's column titles: its header grabbed with them and
// with them emptied.
double HeaderContrast(QTableWidget& table)
{
    QHeaderView& header = *table.horizontalHeader();
    const QImage shown = header.grab().toImage();
    QStringList titles;
    for (int column = 0; column < table.columnCount(); ++column) {
        titles << table.model()->headerData(column, Qt::Horizontal).toString();
        table.model()->setHeaderData(column, Qt::Horizontal, QString());
    }
    const QImage behind = header.grab().toImage();
    for (int column = 0; column < table.columnCount(); ++column)
        table.model()->setHeaderData(column, Qt::Horizontal, titles[column]);
    return DifferenceContrast(shown, behind, header.rect());
}

// A text of the window: the widget that draws it and where.
struct Text {
    QWidget* widget;
    QRect area;
    QString name;
    QAction* item = nullptr;  // a menu's item, enabled on its own
};

bool InsideComposite(const QWidget* widget)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (up->inherits("QComboBox") || up->inherits("QAbstractSpinBox") || up->inherits("QAbstractItemView"))
            return true;
    }
    return false;
}

// The strip of a group box above its controls, where its title is.
QRect TitleStrip(const QGroupBox& group)
{
    int top = group.height();
    for (const QWidget* child : group.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&group))
            top = std::min(top, child->y());
    }
    return QRect(0, 0, group.width(), top);
}

// The texts that the widgets under root show: labels, group titles,
// buttons of every kind, tabs, combo boxes and edits.
std::vector<Text> TextsUnder(QWidget& root)
{
    std::vector<Text> texts;
    auto add = [&](QWidget* widget, const QString& text, QRect area = {}) {
        if (!text.trimmed().isEmpty())
            texts.push_back({widget, area, QString("%1 \"%2\"").arg(widget->metaObject()->className(), text)});
    };
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->width() <= 0 || widget->height() <= 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(label, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!InsideComposite(button))
                add(button, button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            add(group, group->title(), TitleStrip(*group));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            add(edit, edit->displayText());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (!combo->isEditable())
                add(combo, combo->currentText());
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int index = 0; index < tabs->count(); ++index)
                add(tabs, tabs->tabText(index), tabs->tabRect(index));
        }
    }
    return texts;
}

// The text read as the control is, and its contrast in the other state of
// the control: enabled texts readable, disabled ones legible and dimmer.
void ExpectReadable(const Text& text)
{
    SCOPED_TRACE(text.name.toStdString());
    QWidget& widget = *text.widget;
    const bool enabled = text.item != nullptr ? text.item->isEnabled() : widget.isEnabled();
    const double contrast = TextContrast(widget, text.area);
    EXPECT_GE(contrast, enabled ? kReadable : kLegible) << (enabled ? "enabled" : "disabled");
    // A control disabled with its parent is compared where its parent is.
    if (!enabled && text.item == nullptr && !widget.testAttribute(Qt::WA_Disabled))
        return;
    auto enable = [&](bool on) {
        if (text.item != nullptr)
            text.item->setEnabled(on);
        else
            widget.setEnabled(on);
    };
    enable(!enabled);
    const double other = TextContrast(widget, text.area);
    enable(enabled);
    const double on = enabled ? contrast : other;
    const double off = enabled ? other : contrast;
    EXPECT_GE(on, kReadable) << "enabled";
    EXPECT_GE(off, kLegible) << "disabled";
    EXPECT_LE(off, on * kDimmer) << "disabled as bright as enabled: " << off << " against " << on;
}

struct LookCase {
    int look;
    const char* name;
};

const LookCase kLooks[] = {
    {ID_LOOK_WINDOWS_2000, "Windows2000"},
    {ID_LOOK_OFFICE_XP, "OfficeXP"},
    {ID_LOOK_WINDOWS_XP, "WindowsXP"},
    {ID_LOOK_OFFICE_2003, "Office2003"},
    {ID_LOOK_VS_2005, "VisualStudio2005"},
    {ID_LOOK_VS_2008, "VisualStudio2008"},
    {ID_LOOK_OFFICE_2007_BLUE, "Office2007Blue"},
    {ID_LOOK_OFFICE_2007_BLACK, "Office2007Black"},
    {ID_LOOK_OFFICE_2007_SILVER, "Office2007Silver"},
    {ID_LOOK_OFFICE_2007_AQUA, "Office2007Aqua"},
    {ID_LOOK_WINDOWS_7, "Windows7"},
};

void PrintTo(const LookCase& look, std::ostream* out)
{
    *out << look.name;
}

class EveryLook : public StationWindow, public ::testing::WithParamInterface<LookCase> {
protected:
    // The station started in the look, as it starts in the look kept.
    EveryLook()
    {
        EXPECT_TRUE(StoreApplicationLook(GetParam().look));
        RestartFrame();
        m_Frame->resize(1280, 800);
        QApplication::processEvents();
    }
};

TEST_P(EveryLook, ThePagesTextsAreReadableAndDisabledOnesDimmer)
{
    COstrevan2View& view = *m_Frame->View();
    for (int tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(testing::Message() << "tab " << tab);
        view.ChooseTab(tab);
        QApplication::processEvents();
        QWidget& page = *view.Page(tab);
        const std::vector<Text> texts = TextsUnder(page);
        EXPECT_FALSE(texts.empty());
        for (const Text& text : texts)
            ExpectReadable(text);
        // The tables' column headers.
        for (QTableWidget* table : page.findChildren<QTableWidget*>()) {
            if (!table->isVisibleTo(&page) || table->horizontalHeader()->isHidden())
                continue;
            EXPECT_GE(HeaderContrast(*table), kReadable) << "column headers of " << table->objectName().toStdString();
        }
    }
}

TEST_P(EveryLook, TheFramesTextsAreReadableAndDisabledOnesDimmer)
{
    std::vector<Text> texts = TextsUnder(*m_Frame->View());
    std::erase_if(texts, [&](const Text& text) { return qobject_cast<QTabBar*>(text.widget) == nullptr; });
    ASSERT_EQ(texts.size(), 5u);  // the pages' tabs
    for (QToolBar* bar : m_Frame->findChildren<QToolBar*>()) {
        for (const Text& text : TextsUnder(*bar))
            texts.push_back(text);
    }
    for (QDockWidget* dock : m_Frame->findChildren<QDockWidget*>()) {
        texts.push_back({dock, QRect(0, 0, dock->width(), dock->widget()->y()), "dock title"});
        for (const Text& text : TextsUnder(*dock)) {
            if (qobject_cast<QTabBar*>(text.widget) != nullptr)
                texts.push_back(text);
        }
    }
    QMenuBar* menus = m_Frame->menuBar();
    for (QAction* action : menus->actions())
        texts.push_back({menus, menus->actionGeometry(action), action->text(), action});
    // Cut, copy and paste have nothing to act on.
    const auto disabled = std::count_if(texts.begin(), texts.end(), [](const Text& text) {
        return qobject_cast<QToolButton*>(text.widget) != nullptr && !text.widget->isEnabled();
    });
    EXPECT_GE(disabled, 3);
    for (const Text& text : texts)
        ExpectReadable(text);
}

// Each menu of the menu bar with its items, and the mark of the chosen look.
TEST_P(EveryLook, MenuItemsAndTheChosenLooksMarkAreSeen)
{
    QAction* chosen = m_Frame->CommandAction(GetParam().look);
    ASSERT_TRUE(chosen->isChecked());
    std::vector<QMenu*> menus;
    for (QAction* action : m_Frame->menuBar()->actions())
        menus.push_back(action->menu());
    for (std::size_t k = 0; k < menus.size(); ++k) {
        for (QAction* action : menus[k]->actions()) {
            if (action->menu() != nullptr)
                menus.push_back(action->menu());
        }
    }
    bool marked = false;
    for (QMenu* menu : menus) {
        SCOPED_TRACE(menu->title().toStdString());
        menu->popup(m_Frame->geometry().center());
        ASSERT_TRUE(ProcessUntil([&] { return menu->isVisible(); }));
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                ExpectReadable({menu, menu->actionGeometry(action), action->text(), action});
        }
        if (menu->actions().contains(chosen)) {
            const QRect item = menu->actionGeometry(chosen);
            const QImage checkedImage = menu->grab().toImage();
            chosen->setChecked(false);
            const QImage uncheckedImage = menu->grab().toImage();
            chosen->setChecked(true);
            EXPECT_GE(DifferenceContrast(checkedImage, uncheckedImage, item), kMarkSeen);
            marked = true;
        }
        menu->hide();
    }
    EXPECT_TRUE(marked);
}

INSTANTIATE_TEST_SUITE_P(Looks, EveryLook, ::testing::ValuesIn(kLooks),
                         [](const testing::TestParamInfo<LookCase>& look) { return std::string(look.param.name); });

}  // namespace
}  // namespace ostrevan
