#pragma once

// The debug page (调试): the machine's clock, the CIS light test,
// potentiometer tuning by hand and on the assembly line, CIS calibration
// and its images, the CIS parameter fetch, the settings scheme and three
// result indicators. Every machine command goes through the frame.

#include <map>

#include "CBasicDlg.h"
#include "debug_page_rules.h"
#include "frame_host.h"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ostrevan {

class CGraphicDebugRheostat;
class CImgShow;
class COperateResult;
class FrameCore;

class CDebugDlg : public CBasicDlg {
    Q_OBJECT
public:
    explicit CDebugDlg(QWidget* parent = nullptr);

    // The frame that carries out the page's commands; nothing is sent
    // before it is attached.
    void AttachFrame(FrameCore* frame) { m_Frame = frame; }

    void UpdatePage(int type, CMachineData& data) override;
    void MovePage(const QRect& rect) override;
    void LoadSettings(const CONFIG_PATHS& paths) override;
    void ResetPage() override;

    // The light code of the checked light button, or -1 when none is.
    int LightCode() const;
    // Controls by their number, for the frame's tests.
    QWidget* Control(int id) const;
    CGraphicDebugRheostat* Display() const { return m_Display; }
    COperateResult* Indicator(int n) const { return m_Indicators[static_cast<std::size_t>(n)]; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowTimeText(const QString& text);
    QPushButton* AddButton(int id, const char* text);
    QRadioButton* AddRadio(int id, const char* text);
    void PlaceLeftColumn();
    void Show(int id, bool shown);
    void Enable(std::initializer_list<int> ids, bool enabled);
    bool Connected() const;
    bool ConnectedOrSay(const char* text);
    void Tell(const std::string& text, MessageIcon icon);

    void OnRheostatStart();
    void OnRheostatStop();
    void OnRheostatAuto();
    void OnSaveFlash();
    void OnLightStart();
    void OnLightStop();
    void OnCisCalibrate();
    void OnCisCalibrateCancel();
    void OnAutoInit();
    void OnLineAuto();
    void OnCalibExit();
    void OnCalibImageChange(int index);
    void OnNormalMode();
    void OnLineMode();
    void OnSchemeSelChange(int index);
    void OnBnClickedGetCisParameters();
    void StoreCisAdjustOption();
    void SettingsNotWritten();
    void ShowScheme(const QString& name, bool none);

    FrameCore* m_Frame = nullptr;
    CONFIG_PATHS m_Paths;
    QRect m_PageRect;
    CIS_ADJUST_OPTION m_CisAdjust;
    CImgShow* m_LeftImage;
    CImgShow* m_RightImage;
    CGraphicDebugRheostat* m_Display;
    std::array<COperateResult*, 3> m_Indicators{};
    std::map<int, QWidget*> m_Controls;
    QGroupBox* m_DisplayGroup;
    QGroupBox* m_ImageGroup;
    QComboBox* m_ImageCombo;
    QComboBox* m_ModelCombo;
    QComboBox* m_SchemeCombo;
    int m_SchemeIndex = 0;  // the scheme kept in the configuration
    QLabel* m_SchemeLabel;
    QLineEdit* m_TimeEdit;
    QLineEdit* m_MakerEdit;
};

}  // namespace ostrevan
