// Every look leaves every text of the window readable and every disabled
// control visibly dimmer. Texts are measured from the rendered pixels: a
// widget is grabbed as it is and again with its texts drawn transparent;
// the pixels that differ are the text's, and the second grab holds what is
// behind them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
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
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "CBasicDlg.h"
#include "COstrevan2View.h"
#include "COutputList.h"
#include "CWideStatusBar.h"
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

// The status bar is in the frame's colours of the look, and its texts read
// well on them, the link's state in its colours (or near them) included.
TEST_P(EveryLook, TheStatusBarIsInTheFramesLookAndItsTextsRead)
{
    CWideStatusBar& bar = *m_Frame->WideStatusBar();
    StatusBarFields fields = bar.Fields();
    fields.serialText = "串口未连接 COM1";
    fields.serialNumberText = "SN: KV20 2600 1234";
    for (const unsigned colour : {kGoodColour, kBadColour}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        fields.serialColour = colour;
        fields.serialNumberColour = colour;
        bar.SetFields(fields);
        const QImage shown = bar.grab().toImage();
        EXPECT_EQ(QColor(shown.pixel(200, 5)), m_Frame->palette().color(QPalette::Window));
        // Each text against the bar without it.
        StatusBarFields without = fields;
        without.serialText.clear();
        without.serialNumberText.clear();
        bar.SetFields(without);
        const QImage noState = bar.grab().toImage();
        bar.SetFields(fields);
        QPalette noLabel = bar.palette();
        noLabel.setColor(QPalette::WindowText, noLabel.color(QPalette::Window));
        const QPalette kept = bar.palette();
        bar.setPalette(noLabel);
        const QImage noNetworkLabel = bar.grab().toImage();
        bar.setPalette(kept);
        const int w = bar.width();
        EXPECT_GE(DifferenceContrast(shown, noNetworkLabel, QRect(0, 0, 128, bar.height())), kReadable) << "网络状态";
        EXPECT_GE(DifferenceContrast(shown, noState, QRect(250, 0, w - 420, bar.height())), kReadable) << "serial number";
        EXPECT_GE(DifferenceContrast(shown, noState, QRect(w - 150, 0, 150, bar.height())), kReadable) << "serial port";
    }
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

// What a look makes of a widget: its palette, font and place.
struct Shown {
    QPalette palette;
    QFont font;
    QRect geometry;
    bool visible;
    std::vector<int> sections;  // a table's row heights and column widths
};

// A widget's path from root: each step its class, name and place among
// its parent's children of that class and name.
QString PathOf(const QWidget& root, const QWidget& widget)
{
    QStringList steps;
    for (const QObject* step = &widget; step != &root && step != nullptr; step = step->parent()) {
        int place = 0;
        if (const QObject* parent = step->parent()) {
            for (const QObject* sibling : parent->children()) {
                if (sibling == step)
                    break;
                if (sibling->metaObject() == step->metaObject() && sibling->objectName() == step->objectName())
                    ++place;
            }
        }
        steps.prepend(QString("%1#%2[%3]").arg(step->metaObject()->className(), step->objectName()).arg(place));
    }
    return steps.join('/');
}

std::map<QString, Shown> ShownUnder(QWidget& root)
{
    std::map<QString, Shown> shown;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // Menus and other pop-ups are built as they open.
        if (widget->window() != root.window())
            continue;
        std::vector<int> sections;
        if (auto* table = qobject_cast<QTableView*>(widget)) {
            std::set<int> heights;
            for (int row = 0; row < table->model()->rowCount(); ++row)
                heights.insert(table->rowHeight(row));
            sections.assign(heights.begin(), heights.end());
            // A console list's column is as wide as the lines it holds.
            if (qobject_cast<COutputList*>(table) == nullptr) {
                for (int column = 0; column < table->model()->columnCount(); ++column)
                    sections.push_back(table->columnWidth(column));
            }
        }
        shown[PathOf(root, *widget)] = {widget->palette(), widget->font(), widget->geometry(),
                                        widget->isVisibleTo(&root), std::move(sections)};
    }
    return shown;
}

// Each widget of after as in fresh; the widgets that differ are named.
void ExpectShownAlike(const std::map<QString, Shown>& after, const std::map<QString, Shown>& fresh)
{
    std::vector<std::string> palettes, fonts, places;
    for (const auto& [path, want] : fresh) {
        const auto found = after.find(path);
        if (found == after.end()) {
            ADD_FAILURE() << "missing after the switch: " << path.toStdString();
            continue;
        }
        const Shown& got = found->second;
        if (!(got.palette == want.palette))
            palettes.push_back(path.toStdString());
        if (got.font != want.font)
            fonts.push_back(path.toStdString());
        // Where a hidden widget stands is only seen once it shows.
        if (got.visible != want.visible || (want.visible && got.geometry != want.geometry)
            || got.sections != want.sections) {
            std::ostringstream place;
            place << path.toStdString() << " at " << got.geometry.x() << "," << got.geometry.y() << " "
                  << got.geometry.width() << "x" << got.geometry.height() << (got.visible ? "" : " hidden")
                  << ", fresh " << want.geometry.x() << "," << want.geometry.y() << " " << want.geometry.width()
                  << "x" << want.geometry.height() << (want.visible ? "" : " hidden")
                  << (got.sections != want.sections ? ", rows or columns differ" : "");
            places.push_back(place.str());
        }
    }
    for (const auto& [path, got] : after) {
        if (!fresh.contains(path))
            ADD_FAILURE() << "not in a fresh start: " << path.toStdString();
    }
    const auto listed = [](const std::vector<std::string>& paths) {
        std::string all;
        for (const std::string& path : paths)
            all += "\n  " + path;
        return all;
    };
    EXPECT_TRUE(palettes.empty()) << palettes.size() << " palettes differ:" << listed(palettes);
    EXPECT_TRUE(fonts.empty()) << fonts.size() << " fonts differ:" << listed(fonts);
    EXPECT_TRUE(places.empty()) << places.size() << " places differ:" << listed(places);
}

class LookSwitch : public StationWindow {
protected:
    void StartIn(int look)
    {
        ASSERT_TRUE(StoreApplicationLook(look));
        RestartFrame();
        m_Frame->resize(1280, 800);
        QApplication::processEvents();
    }

    // The frame with tab showing, then each page in turn.
    std::vector<std::map<QString, Shown>> ShownNow(int tab)
    {
        std::vector<std::map<QString, Shown>> shown;
        COstrevan2View& view = *m_Frame->View();
        view.ChooseTab(tab);
        QApplication::processEvents();
        shown.push_back(ShownUnder(*m_Frame));
        for (int page = 0; page < 5; ++page) {
            view.ChooseTab(page);
            QApplication::processEvents();
            shown.push_back(ShownUnder(*m_Frame));
        }
        return shown;
    }
};

// A look chosen from the menu while the station runs leaves every widget of
// the frame and of each page as a start in that look does: from the black
// look's dark frame, from a tinted look and from the default, and over the
// switches that once left the settings page squeezed.
TEST_F(LookSwitch, EveryWidgetIsAsAfterAStartInTheChosenLook)
{
    const struct {
        const char* name;
        std::vector<int> looks;  // the start, then the looks chosen
        int tab;                 // the tab showing while they are chosen
    } cases[] = {
        {"black to blue", {ID_LOOK_OFFICE_2007_BLACK, ID_LOOK_OFFICE_2007_BLUE}, tab::kRunCash},
        {"blue to black", {ID_LOOK_OFFICE_2007_BLUE, ID_LOOK_OFFICE_2007_BLACK}, tab::kTypeIn},
        {"black to Windows 2000", {ID_LOOK_OFFICE_2007_BLACK, ID_LOOK_WINDOWS_2000}, tab::kSettings},
        {"Office 2003 to Windows 2000", {ID_LOOK_OFFICE_2003, ID_LOOK_WINDOWS_2000}, tab::kTypeIn},
        {"Office 2003 to Windows 7", {ID_LOOK_OFFICE_2003, ID_LOOK_WINDOWS_7}, tab::kDebug},
        {"default to black", {kDefaultLook, ID_LOOK_OFFICE_2007_BLACK}, tab::kRunCash},
        {"default to Windows XP", {kDefaultLook, ID_LOOK_WINDOWS_XP}, tab::kSettings},
        {"black, Windows 7, black, Office 2003, Windows 2000, aqua",
         {ID_LOOK_OFFICE_2007_BLACK, ID_LOOK_WINDOWS_7, ID_LOOK_OFFICE_2007_BLACK, ID_LOOK_OFFICE_2003,
          ID_LOOK_WINDOWS_2000, ID_LOOK_OFFICE_2007_AQUA},
         tab::kTypeIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartIn(c.looks.front());
        m_Frame->View()->ChooseTab(c.tab);
        QApplication::processEvents();
        for (std::size_t k = 1; k < c.looks.size(); ++k) {
            m_Frame->CommandAction(c.looks[k])->trigger();
            QApplication::processEvents();
        }
        const std::vector<std::map<QString, Shown>> after = ShownNow(c.tab);
        StartIn(c.looks.back());
        const std::vector<std::map<QString, Shown>> fresh = ShownNow(c.tab);
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            SCOPED_TRACE(k == 0 ? std::string("as switched") : "tab " + std::to_string(k - 1));
            ExpectShownAlike(after[k], fresh[k]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, EveryLook, ::testing::ValuesIn(kLooks),
                         [](const testing::TestParamInfo<LookCase>& look) { return std::string(look.param.name); });

}  // namespace
}  // namespace ostrevan
