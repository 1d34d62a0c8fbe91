/*
 * Shows a chosen subset of the toolbar's buttons, always in the order of the full button list,
 * then a separator and the customise button. The separator appears only when at least one button
 * shows. SetButtons must run first: it restores the kept choice from QSettings, or uses the
 * defaults when none is kept. ChooseCommands writes a new choice and puts the old buttons back if
 * the write fails. Buttons are matched to commands by the integer in each action's data.
 */
#include "CStandardToolBar.h"

#include <algorithm>

#include <QAction>
#include <QSettings>

#include "program_settings.h"

namespace ostrevan {

namespace {

// The shown commands as "57635,57634,...", "" when none shows.
constexpr const char* kShownKey = "StandardToolBar/Buttons";

int CommandOf(const QAction* action)
{
    return action->data().toInt();
}

}  // namespace

CStandardToolBar::CStandardToolBar(QWidget* parent) : QToolBar("标准", parent)
{
    setObjectName("StandardToolBar");
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_Separator->setSeparator(true);
}

void CStandardToolBar::SetButtons(std::vector<QAction*> buttons, QAction* customize,
                                  const std::vector<int>& shownByDefault)
{
    m_Buttons = std::move(buttons);
    m_Customize = customize;
    // A missing key means no choice was ever kept. An empty string is a kept choice of no buttons:
    // it yields no ids, so only the customise button shows.
    const QVariant kept = QSettings().value(kShownKey);
    if (!kept.isValid()) {
        ShowCommands(shownByDefault);
        return;
    }
    std::vector<int> ids;
    for (const QString& field : kept.toString().split(',', Qt::SkipEmptyParts))
        ids.push_back(field.trimmed().toInt());  // a field that is no number is 0, which no button has
    ShowCommands(ids);
}

bool CStandardToolBar::ChooseCommands(const std::vector<int>& ids)
{
    // Copied so that a failed write can bring back the buttons that were showing.
    const std::vector<int> before = m_Shown;
    ShowCommands(ids);
    QStringList fields;
    for (int id : m_Shown)
        fields.push_back(QString::number(id));
    if (StoreProgramSettings({{kShownKey, fields.join(',')}}))
        return true;
    ShowCommands(before);
    return false;
}

void CStandardToolBar::ShowCommands(const std::vector<int>& ids)
{
    // Every call rebuilds the toolbar from scratch. Ids that name no button are ignored, duplicate
    // ids show a button only once, and the order comes from m_Buttons, not from ids.
    clear();
    m_Shown.clear();
    for (QAction* button : m_Buttons) {
        if (std::find(ids.begin(), ids.end(), CommandOf(button)) == ids.end())
            continue;
        addAction(button);
        m_Shown.push_back(CommandOf(button));
    }
    if (!m_Shown.empty())
        addAction(m_Separator);
    addAction(m_Customize);
}

}  // namespace ostrevan
