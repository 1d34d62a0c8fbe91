#pragma once

// The upgrade page (升级): one-key firmware upgrade of the machine from an
// upgrade file, with its progress and status lines.

#include <QString>

#include "CBasicDlg.h"

class QListWidget;
class QProgressBar;
class QPushButton;

namespace ostrevan {

class CSpecificBrowseCtrl;
class FrameCore;

class CUpgradeDlg : public CBasicDlg {
    Q_OBJECT
public:
    explicit CUpgradeDlg(QWidget* parent = nullptr);

    // The frame that runs the upgrade; set once, before the page is used.
    void Attach(FrameCore& frame) { m_Frame = &frame; }

    // Every update shows the store's upgrade progress and status text.
    void UpdatePage(int type, CMachineData& store) override;
    void LoadSettings(const CONFIG_PATHS& paths) override;
    void ResetPage() override;

    // The "一键升级" button.
    void OnUpgradeButton();
    bool Busy() const { return m_Busy; }

private:
    void EnableControls(bool enable);
    // Keeps m_Path as the last upgrade file.
    void StorePath();

    FrameCore* m_Frame = nullptr;
    std::string m_ConfigFile;
    QString m_Path;
    QString m_LastStatus;
    bool m_Busy = false;
    CSpecificBrowseCtrl* m_File;
    QProgressBar* m_Progress;
    QPushButton* m_Upgrade;
    QListWidget* m_Status;
};

}  // namespace ostrevan
