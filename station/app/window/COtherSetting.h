#pragma once

// The settings page (设置): the machine's network settings block (read,
// edited, loaded from a local INI file, saved), and the blacklist exported
// to and imported from an Excel workbook.

#include <array>
#include <functional>
#include <string>

#include "CBasicDlg.h"
#include "machine_frames.h"
#include "net_settings_form.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace ostrevan {

class CSpecificBrowseCtrl;
class FrameCore;

class COtherSetting : public CBasicDlg {
    Q_OBJECT
public:
    // Asks where to export: the chosen path, or "" when the operator
    // cancels; and whether an existing file may be replaced.
    using ChoosePath = std::function<std::string()>;
    using ConfirmReplace = std::function<bool(const std::string& path)>;

    explicit COtherSetting(QWidget* parent = nullptr);

    // The frame whose link the page uses; set once, before the page is used.
    void Attach(FrameCore& frame) { m_Frame = &frame; }
    // The export dialogs (a save-file dialog and its overwrite question
    // unless replaced).
    void SetExportDialogs(ChoosePath choose, ConfirmReplace confirm);
    // The workbook reader program; by default the one next to this program.
    void SetBlacklistReader(const std::string& path) { m_BlacklistReader = path; }

    // The settings page does not move itself: its layout follows the size
    // the view gives it.
    void MovePage(const QRect& rect) override;
    void LoadSettings(const CONFIG_PATHS& paths) override;
    // Reads the machine's network settings (when connected and not
    // upgrading); a failed read says nothing.
    void ResetPage() override;

    // The block last read from or saved to the machine.
    const NET_SETTINGS& NetSettings() const { return m_NetSettings; }

    // The five buttons.
    void OnReadLocalConfig();
    void OnReadMachineSettings();
    void OnSaveToMachine();
    void OnExportBlacklist();
    void OnSaveBlacklist();

private:
    // Fills the controls from a block; the page's block stays as it is.
    void ShowNetSettings(const NET_SETTINGS& settings);
    NetSettingsTexts Texts() const;
    void ShowMessage(const std::string& text, bool error = true);
    void ReadFromMachine(bool reportFailure);
    // Keeps path as the local configuration file.
    void StoreLocalConfigPath(const std::string& path);
    void ExportList(const std::vector<std::string>& list);
    void FsnChanged();
    void EapChanged();

    NET_SETTINGS m_NetSettings;
    FrameCore* m_Frame = nullptr;
    std::string m_ConfigFile;
    std::string m_BlacklistReader;
    ChoosePath m_ChoosePath;
    ConfirmReplace m_ConfirmReplace;

    CSpecificBrowseCtrl* m_LocalConfigPath;
    QLineEdit* m_FsnA;
    QLineEdit* m_FsnB;
    QLineEdit* m_FsnNumber;
    std::array<QLineEdit*, 5> m_Eap{};
    QLineEdit* m_EapNumber;
    QButtonGroup* m_Protocols;
    QLineEdit* m_MachineIp;
    QLineEdit* m_MachineMask;
    QLineEdit* m_MachineGateway;
    QLineEdit* m_ServerIp;
    QLineEdit* m_ServerPort;
    QLineEdit* m_Mac;
    CSpecificBrowseCtrl* m_BlacklistPath;
};

}  // namespace ostrevan
