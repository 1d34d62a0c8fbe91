/*
 * Builds the upgrade page: a browse edit for the file, the 一键升级 button, a progress bar and a list
 * of status lines. OnUpgradeButton checks that no upgrade is running and that the file exists. It
 * then keeps the path in the config file, locks the controls and asks the frame to upgrade.
 * UpdatePage mirrors the store's progress and status, and unlocks the controls once progress is
 * outside 5 to 95. m_Frame must be attached before the button is pressed, since the button uses it
 * directly.
 */
#include "CUpgradeDlg.h"

#include <filesystem>

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "CSpecificBrowseCtrl.h"
#include "frame_core.h"

namespace ostrevan {

namespace {

// The error_code overload keeps a bad path from throwing, and any error counts as no file.
bool FileExists(const QString& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path.toStdString(), error);
}

}  // namespace

CUpgradeDlg::CUpgradeDlg(QWidget* parent)
    : CBasicDlg(parent),
      m_File(new CSpecificBrowseCtrl),
      m_Progress(new QProgressBar),
      m_Upgrade(new QPushButton("一键升级")),
      m_Status(new QListWidget)
{
    setObjectName("CUpgradeDlg");
    m_File->setObjectName("UpgradeFile");
    m_File->SetFilter("Bin Files(*.bin)|*.bin|All Files(*.*)|*.*||");
    m_Progress->setObjectName("UpgradeProgress");
    m_Progress->setRange(0, 100);
    m_Progress->setValue(0);
    m_Upgrade->setObjectName("UpgradeButton");
    m_Status->setObjectName("UpgradeStatus");

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("升级文件"), 0, 0);
    layout->addWidget(m_File, 0, 1);
    layout->addWidget(m_Upgrade, 0, 2);
    layout->addWidget(m_Progress, 1, 0, 1, 3);
    layout->addWidget(m_Status, 2, 0, 1, 3);
    layout->setRowStretch(2, 1);
    connect(m_Upgrade, &QPushButton::clicked, this, &CUpgradeDlg::OnUpgradeButton);
}

void CUpgradeDlg::EnableControls(bool enable)
{
    m_Upgrade->setEnabled(enable);
    m_File->setEnabled(enable);
}

void CUpgradeDlg::UpdatePage(int, CMachineData& store)
{
    const int progress = store.UpgradeProgress();
    // Progress from 5 to 95 inclusive counts as busy, so 0 and 100 both unlock the controls. This
    // replaces the m_Busy value that OnUpgradeButton set, on every update.
    m_Busy = progress >= 5 && progress <= 95;
    m_Progress->setValue(progress);
    const QString status = QString::fromStdString(store.UpgradeStatusText());
    // The same status text arriving in many updates adds only one line.
    if (!status.isEmpty() && status != m_LastStatus) {
        m_LastStatus = status;
        m_Status->addItem(status);
    }
    // Keeps the newest line selected. With an empty list the row is -1, which selects nothing.
    m_Status->setCurrentRow(m_Status->count() - 1);
    if (!m_Busy)
        EnableControls(true);
}

void CUpgradeDlg::LoadSettings(const CONFIG_PATHS& paths)
{
    m_ConfigFile = paths.configFile;
    std::string path;
    ReadUpgradeFilePath(m_ConfigFile, path);
    m_Path = QString::fromStdString(path);
    // A kept path whose file has gone is dropped, and StorePath then writes the empty path back.
    if (!FileExists(m_Path))
        m_Path.clear();
    m_File->setText(m_Path);
    StorePath();
}

// The upgrade does not depend on the path being kept: a failure is told
// and the upgrade goes on.
void CUpgradeDlg::StorePath()
{
    if (!WriteUpgradeFilePath(m_ConfigFile, m_Path.toStdString()) && m_Frame != nullptr)
        m_Frame->SettingsNotWritten(m_ConfigFile);
}

void CUpgradeDlg::ResetPage()
{
    m_Progress->setValue(0);
    m_Status->clear();
    EnableControls(true);
    m_Busy = false;
    m_LastStatus.clear();
}

void CUpgradeDlg::OnUpgradeButton()
{
    auto refuse = [this](const char* text) { m_Frame->Host().ShowMessage(text, MessageIcon::Error); };
    if (m_Busy) {
        refuse("正在升级，请等待升级完毕后再试！");
        return;
    }
    m_Path = m_File->text();
    if (m_Path.isEmpty()) {
        refuse("请指定点钞机升级文件！");
        return;
    }
    if (!FileExists(m_Path)) {
        refuse("指定的升级文件不存在！");
        return;
    }
    StorePath();
    // Busy is set before any progress arrives, so a second press before the first update is
    // refused.
    m_Busy = true;
    EnableControls(false);
    m_Status->clear();
    m_LastStatus.clear();
    m_Frame->Upgrade(m_Path.toStdString());
}

}  // namespace ostrevan
