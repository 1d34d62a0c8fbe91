/*
 * Builds the debug page: a potentiometer display, two CIS calibration image views, and a left
 * column of buttons, radio buttons, combos and fields, each kept in m_Controls under its numeric
 * id. Command handlers swap paired buttons that share one place (start/stop, calibrate/cancel,
 * auto/exit), enable or disable the other controls, then pass the command to m_Frame; with no
 * frame only the controls change. UpdatePage copies machine data into the controls by update type.
 * LoadSettings reads the CIS model, potentiometer items and scheme names from the configuration
 * files. A chosen model or scheme is written to the configuration file first and the combo rolls
 * back when writing fails.
 */
#include "CDebugDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "CGraphicDebugRheostat.h"
#include "CImgShow.h"
#include "COperateResult.h"
#include "cis_adjust_option.h"
#include "frame_core.h"
#include "scheme_parser.h"

namespace ostrevan {

namespace {

// Light buttons in the order of their codes 0 ... 7.
constexpr int kLightButtons[] = {1006, 1008, 1007, 1012, 1017, 1016, 1065, 1009};
// Top-left of the potentiometer display in the page; mouseDoubleClickEvent subtracts it to give
// display-relative points.
constexpr int kDisplayLeft = 260;
constexpr int kDisplayTop = 20;

// One control id with its fixed rectangle in the left column.
struct Place {
    int id;
    QRect rect;
};

// The left column (page coordinates); buttons that replace each other share
// a place. The clock's button sits under the clock's text.
const Place kLeftColumn[] = {
    {1004, {3, 4, 245, 30}},     {1005, {168, 36, 80, 30}},
    {1136, {55, 188, 190, 26}},
    {1006, {42, 220, 50, 22}},   {1008, {92, 220, 50, 22}},   {1007, {142, 220, 50, 22}},
    {1012, {42, 244, 50, 22}},   {1017, {92, 244, 50, 22}},   {1016, {142, 244, 50, 22}},
    {1010, {195, 220, 50, 46}},  {1057, {195, 220, 50, 46}},
    {1065, {5, 268, 125, 28}},   {1009, {130, 268, 115, 28}},
    {1073, {5, 300, 110, 22}},   {1074, {120, 300, 125, 22}},
    {1001, {5, 324, 75, 30}},    {1056, {5, 324, 75, 30}},    {1068, {85, 324, 75, 30}},
    {1069, {165, 324, 80, 30}},
    {1075, {5, 358, 115, 30}},   {1078, {5, 358, 115, 30}},   {1163, {125, 358, 120, 30}},
    {1164, {5, 392, 125, 30}},   {1011, {135, 392, 110, 30}}, {1072, {135, 392, 110, 30}},
    {1165, {5, 426, 240, 24}},   {1166, {5, 452, 240, 28}},
};
// The left column's height, and the narrowest right-hand side that still
// shows the display, the image combo and both image views whole.
constexpr QSize kMinimumPage(760, 484);

// Controls drawn in the bold page font; the rest keep the default font.
constexpr int kPageFontControls[] = {1072, 1164, 1001, 1056, 1068, 1069, 1078, 1075, 1071,
                                     1011, 1163, 1166, 1065, 1009, 1010, 1057, 1004, 1005};

// The families are tried in order, so whichever of these CJK fonts the system has is used.
QFont PageFont()
{
    QFont font;
    font.setFamilies({"Microsoft YaHei", "微软雅黑", "WenQuanYi Zen Hei", "Noto Sans CJK SC"});
    font.setPixelSize(19);  // a 25-pixel character cell
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

// m_Frame is not set here, so each command copes with it being null.
CDebugDlg::CDebugDlg(QWidget* parent)
    : CBasicDlg(parent),
      m_LeftImage(new CImgShow(this)),
      m_RightImage(new CImgShow(this)),
      m_Display(new CGraphicDebugRheostat(this)),
      m_DisplayGroup(new QGroupBox("电位器", this)),
      m_ImageGroup(new QGroupBox("CIS校准图像", this)),
      m_ImageCombo(new QComboBox(this)),
      m_ModelCombo(new QComboBox(this)),
      m_SchemeCombo(new QComboBox(this)),
      m_SchemeLabel(new QLabel(this)),
      m_TimeEdit(new QLineEdit(this)),
      m_MakerEdit(new QLineEdit(this))
{
    setObjectName("CDebugDlg");
    setMinimumSize(kMinimumPage);
    // Lowered so the group frames sit behind the display, combo and image views drawn over them.
    m_DisplayGroup->lower();
    m_ImageGroup->lower();
    // The object name is the numeric id; both image views share 1003.
    m_Display->setObjectName("1002");
    m_LeftImage->setObjectName("1003");
    m_RightImage->setObjectName("1003");
    // Non-button controls are registered by hand; buttons and radio buttons register themselves in
    // AddButton and AddRadio.
    m_Controls = {{1071, m_ImageCombo}, {1164, m_ModelCombo}, {1165, m_SchemeCombo}, {1166, m_SchemeLabel},
                  {1004, m_TimeEdit},   {1136, m_MakerEdit}};
    m_TimeEdit->setReadOnly(true);
    m_MakerEdit->setReadOnly(true);

    const std::pair<int, const char*> labels[] = {
        {72, "CIS学习状态"}, {112, "数字电位器学习状态"}, {152, "机器配置设置状态"}};
    // Three status rows 40 pixels apart, each a label with an indicator at x 170. UpdatePage sets
    // indicator 0 from CIS calibration, 1 from line calibration and 2 from the scheme result.
    for (std::size_t i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i].second, this);
        label->setGeometry(5, labels[i].first, 160, 30);
        m_Indicators[i] = new COperateResult(this);
        m_Indicators[i]->setObjectName("1137");
        m_Indicators[i]->setGeometry(170, labels[i].first, 30, 30);
    }
    (new QLabel("CIS厂家", this))->setGeometry(5, 188, 50, 26);
    (new QLabel("上CIS", this))->setGeometry(5, 220, 37, 22);
    (new QLabel("下CIS", this))->setGeometry(5, 244, 37, 22);

    connect(AddButton(1001, "开始"), &QPushButton::clicked, this, &CDebugDlg::OnRheostatStart);
    connect(AddButton(1056, "结束"), &QPushButton::clicked, this, &CDebugDlg::OnRheostatStop);
    connect(AddButton(1068, "自动"), &QPushButton::clicked, this, &CDebugDlg::OnRheostatAuto);
    connect(AddButton(1069, "保存"), &QPushButton::clicked, this, &CDebugDlg::OnSaveFlash);
    connect(AddButton(1010, "开始"), &QPushButton::clicked, this, &CDebugDlg::OnLightStart);
    connect(AddButton(1057, "结束"), &QPushButton::clicked, this, &CDebugDlg::OnLightStop);
    connect(AddButton(1011, "开始校准"), &QPushButton::clicked, this, &CDebugDlg::OnCisCalibrate);
    connect(AddButton(1072, "取消"), &QPushButton::clicked, this, &CDebugDlg::OnCisCalibrateCancel);
    connect(AddButton(1005, "设置"), &QPushButton::clicked, this, &CDebugDlg::OnAutoInit);
    connect(AddButton(1075, "自动"), &QPushButton::clicked, this, &CDebugDlg::OnLineAuto);
    connect(AddButton(1078, "退出校准"), &QPushButton::clicked, this, &CDebugDlg::OnCalibExit);
    connect(AddButton(1163, "获取参数"), &QPushButton::clicked, this, &CDebugDlg::OnBnClickedGetCisParameters);
    m_Controls[1005]->setToolTip("设置点钞机时间");
    const std::pair<int, const char*> lights[] = {{1006, "红光"}, {1008, "绿光"}, {1007, "蓝光"},
                                                  {1012, "红光"}, {1017, "绿光"}, {1016, "蓝光"},
                                                  {1065, "同时发白光"}, {1009, "循环发光"}};
    for (const auto& [id, text] : lights)
        AddRadio(id, text);
    auto* normal = AddRadio(1073, "普通调试");
    auto* line = AddRadio(1074, "流水线调试");
    connect(normal, &QRadioButton::clicked, this, &CDebugDlg::OnNormalMode);
    connect(line, &QRadioButton::clicked, this, &CDebugDlg::OnLineMode);
    // The light buttons form one group, the two modes another.
    auto* lightGroup = new QButtonGroup(this);
    // The cast holds because AddRadio registered each id in kLightButtons just above; the group
    // makes the eight lights exclusive.
    for (int id : kLightButtons)
        lightGroup->addButton(static_cast<QRadioButton*>(m_Controls[id]));
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->addButton(normal);
    modeGroup->addButton(line);

    // Set-up as the page starts.
    for (int id : {1072, 1056, 1078, 1057})
        Show(id, false);
    // Potentiometer start, auto, save and the image combo stay disabled until a mode or command
    // enables them.
    Enable({1001, 1068, 1069, 1071}, false);
    for (const char* model : {"华菱8M", "华菱16M", "外币机8M", "外币机16M"})
        m_ModelCombo->addItem(model);
    for (const char* image : {"初始图", "标准白", "标准黑"})
        m_ImageCombo->addItem(image);
    // setChecked emits no clicked, so OnLineMode does not run here.
    line->setChecked(true);
    static_cast<QRadioButton*>(m_Controls[1009])->setChecked(true);
    const QFont pageFont = PageFont();
    for (int id : kPageFontControls)
        m_Controls[id]->setFont(pageFont);
    // at() needs every id in kLeftColumn registered by now; the image combo, display and views are
    // placed by MovePage instead.
    PlaceLeftColumn();

    // activated fires only on the operator's choice, so setCurrentIndex in LoadSettings and in the
    // rollbacks does not re-enter these handlers.
    connect(m_ImageCombo, &QComboBox::activated, this, &CDebugDlg::OnCalibImageChange);
    connect(m_ModelCombo, &QComboBox::activated, this, &CDebugDlg::StoreCisAdjustOption);
    connect(m_SchemeCombo, &QComboBox::activated, this, &CDebugDlg::OnSchemeSelChange);
    // Voltages set on the display go straight to the frame and are dropped while no frame is
    // attached.
    m_Display->SetVoltageSink([this](int channel, int voltage) {
        if (m_Frame != nullptr)
            m_Frame->SetPotentiometer(channel, voltage);
    });
    // Starts the display from an empty name list until LoadSettings supplies the items.
    m_Display->Items() = RheostatDisplayItems({});
}

QPushButton* CDebugDlg::AddButton(int id, const char* text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    // A second control with the same id would replace the first in m_Controls.
    m_Controls[id] = button;
    return button;
}

QRadioButton* CDebugDlg::AddRadio(int id, const char* text)
{
    auto* button = new QRadioButton(text, this);
    button->setObjectName(QString::number(id));
    m_Controls[id] = button;
    return button;
}

void CDebugDlg::PlaceLeftColumn()
{
    for (const Place& place : kLeftColumn)
        m_Controls.at(place.id)->setGeometry(place.rect);
    // Renames only registered controls, so the display and image views, which are not in
    // m_Controls, keep 1002 and 1003.
    for (const auto& [id, control] : m_Controls)
        control->setObjectName(QString::number(id));
}

QWidget* CDebugDlg::Control(int id) const
{
    const auto found = m_Controls.find(id);
    // Show and Enable use at() and expect a registered id; this returns null for an unknown one
    // instead.
    return found == m_Controls.end() ? nullptr : found->second;
}

void CDebugDlg::Show(int id, bool shown)
{
    m_Controls.at(id)->setVisible(shown);
}

void CDebugDlg::Enable(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids)
        m_Controls.at(id)->setEnabled(enabled);
}

bool CDebugDlg::Connected() const
{
    // Needs both a frame and its connection; handlers that pass this check then use m_Frame
    // without a null test.
    return m_Frame != nullptr && m_Frame->IsConnected();
}

// Says text when the machine is not connected.
bool CDebugDlg::ConnectedOrSay(const char* text)
{
    if (Connected())
        return true;
    Tell(text, MessageIcon::None);
    return false;
}

void CDebugDlg::Tell(const std::string& text, MessageIcon icon)
{
    if (m_Frame != nullptr)
        m_Frame->Host().ShowMessage(text, icon);
}

void CDebugDlg::SettingsNotWritten()
{
    if (m_Frame != nullptr)
        m_Frame->SettingsNotWritten(m_Paths.configFile);
}

// ---- page operations -------------------------------------------------------------

// The clock's place holds a date and time in the page font; a longer text
// (the failure to set the clock) is drawn smaller rather than cut.
void CDebugDlg::ShowTimeText(const QString& text)
{
    // Shrinks one pixel at a time from the page font's 19 down to 11; at 11 the text is set even
    // if it still does not fit.
    constexpr int kSmallestPixels = 11;
    const QMargins margins = m_TimeEdit->textMargins() + QMargins(4, 0, 4, 0);
    // For example, the 245-pixel clock edit with zero text margins leaves 237 pixels.
    const int room = m_TimeEdit->width() - margins.left() - margins.right();
    QFont font = PageFont();
    while (font.pixelSize() > kSmallestPixels && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    m_TimeEdit->setFont(font);
    m_TimeEdit->setText(text);
}

void CDebugDlg::UpdatePage(int type, CMachineData& store)
{
    switch (type) {
    case update::kStore:
        // Refreshes the clock, potentiometers and reference images through their own cases; flags,
        // indicators and scheme are not included.
        for (int part : {update::kTimeOrSerial, update::kPotentiometers, update::kReferenceImages})
            UpdatePage(part, store);
        break;
    case update::kTimeOrSerial:
        ShowTimeText(QString::fromStdString(store.TimeText()));
        break;
    case update::kPotentiometers:
        // The machine state is copied into the display's items in place, then repainted.
        TakeMachineState(m_Display->Items(), store.MachineState());
        m_Display->update();
        break;
    case update::kReferenceImages: {
        // Each reference image has to hold width times height bytes for SetImage.
        const int width = static_cast<int>(kReferenceWidth);
        const int height = static_cast<int>(kReferenceHeight);
        m_LeftImage->SetImage(store.ReferenceImage(0).data(), width, height);
        m_RightImage->SetImage(store.ReferenceImage(1).data(), width, height);
        break;
    }
    case update::kCalibrationDone:
        // Calibration finished: cancel gives its place back to calibrate, and the image choice
        // opens again.
        Show(1072, false);
        Show(1011, true);
        Enable({1071}, true);
        break;
    case update::kResultFlags: {
        const auto& flags = store.Flags();
        // Each new state is derived from the flag and the indicator's current state.
        m_Indicators[0]->SetState(FlagIndicatorState(flags.cisCalibration, m_Indicators[0]->State()));
        m_Indicators[1]->SetState(FlagIndicatorState(flags.lineCalibration, m_Indicators[1]->State()));
        // The maker text is looked up from the kCisMaker word of the device status.
        m_MakerEdit->setText(QString::fromStdString(CisMakerText(store.DeviceStatus().words[DEVICE_STATUS::kCisMaker])));
        break;
    }
    case update::kLineAdjustDone:
        Show(1075, true);
        Show(1078, false);
        break;
    case update::kSchemeResult:
        m_Indicators[2]->SetState(SchemeIndicatorState(store.SchemeResult()));
        break;
    default:
        break;
    }
}

void CDebugDlg::MovePage(const QRect& rect)
{
    // The base places the page first; m_PageRect also bounds the display's double-click area.
    CBasicDlg::MovePage(rect);
    m_PageRect = rect;
    const int w = rect.width();
    const int h = rect.height();
    // For example, at the minimum 760 by 484 the display group is 507 by 259, the display is 490
    // by 229 at (260, 20), the image group's top is 269, and the two 240-wide views sit at x 260
    // and 510.
    m_DisplayGroup->setGeometry(250, 0, w - 253, h - 225);
    m_Display->setGeometry(kDisplayLeft, kDisplayTop, w - 270, h - 255);
    m_ImageGroup->setGeometry(250, h - 215, w - 253, 195);
    m_ImageCombo->setGeometry(260, h - 195, 360, m_ImageCombo->sizeHint().height());
    m_LeftImage->setGeometry(260, h - 150, w / 2 - 140, 130);
    m_RightImage->setGeometry(w / 2 + 130, h - 150, w / 2 - 140, 130);
}

void CDebugDlg::LoadSettings(const CONFIG_PATHS& paths)
{
    m_Paths = paths;
    ReadCisAdjustOption(paths.configFile, m_CisAdjust);
    // A stored index at or past the four models falls back to the first, 华菱8M.
    m_ModelCombo->setCurrentIndex(m_CisAdjust.cisType < m_ModelCombo->count() ? m_CisAdjust.cisType : 0);

    std::vector<RHEOSTAT_ITEM> itemNames;
    BuildRheostatItems(itemNames);
    m_Display->Items() = RheostatDisplayItems(itemNames);

    m_SchemeCombo->clear();
    // Entry 0 is kNoScheme, so names[i] sits at combo index i + 1.
    m_SchemeCombo->addItem(QString::fromUtf8(kNoScheme.data(), static_cast<int>(kNoScheme.size())));
    int count = 0;
    std::vector<std::string> names;
    ReadSchemeNames(paths.schemeFile, count, names);
    std::string chosen;
    ReadSchemeName(paths.configFile, chosen);
    // found stays -1 when the saved name is not in the scheme file; a repeated name selects its
    // last occurrence.
    int found = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        m_SchemeCombo->addItem(QString::fromStdString(names[i]));
        if (names[i] == chosen)
            found = static_cast<int>(i) + 1;
    }
    if (found > 0) {
        m_SchemeCombo->setCurrentIndex(found);
        ShowScheme(QString::fromStdString(chosen), false);
    } else {
        m_SchemeCombo->setCurrentIndex(0);
        // An unknown or missing saved scheme is written back as kNoScheme.
        if (!WriteSchemeName(paths.configFile, std::string(kNoScheme)))
            SettingsNotWritten();
        ShowScheme({}, true);
    }
    // The index a failed write in OnSchemeSelChange rolls back to.
    m_SchemeIndex = m_SchemeCombo->currentIndex();
    m_Display->update();
}

void CDebugDlg::ResetPage()
{
    Enable({1010, 1057, 1011, 1072, 1005}, true);
    // Restores the enabling for the checked mode: normal enables potentiometer start and stop,
    // line enables auto and exit; auto and save stay off either way.
    const bool normal = static_cast<QRadioButton*>(m_Controls[1073])->isChecked();
    const bool line = static_cast<QRadioButton*>(m_Controls[1074])->isChecked();
    Enable({1001, 1056}, normal);
    Enable({1069, 1068}, false);
    Enable({1075, 1078}, line);
    Enable({1073, 1074}, true);
}

void CDebugDlg::ShowScheme(const QString& name, bool none)
{
    m_SchemeLabel->setText(none ? QString("不自动下载方案") : QString("当前方案：%1").arg(name));
}

// ---- the operator's commands ------------------------------------------------------------

void CDebugDlg::OnRheostatStart()
{
    // Start gives way to stop, auto and save open up, and every other command, including the mode
    // switch, is locked until stop.
    Show(1001, false);
    Show(1056, true);
    Enable({1068, 1069}, true);
    Enable({1010, 1057, 1072, 1011, 1005, 1074, 1073}, false);
    if (m_Frame != nullptr)
        m_Frame->RheostatStart();
}

void CDebugDlg::OnRheostatStop()
{
    // Resets first, so the mode-dependent enabling is back before start returns to its place.
    ResetPage();
    Show(1001, true);
    Show(1056, false);
    Enable({1068, 1069}, false);
    if (m_Frame != nullptr)
        m_Frame->RheostatStop();
}

void CDebugDlg::OnRheostatAuto()
{
    // Locks the light, calibration and clock commands; only stop's ResetPage re-enables them.
    Enable({1010, 1057, 1011, 1072, 1005}, false);
    if (m_Frame != nullptr)
        m_Frame->RheostatAuto();
}

void CDebugDlg::OnSaveFlash()
{
    if (m_Frame != nullptr)
        m_Frame->SaveFlash();
}

int CDebugDlg::LightCode() const
{
    // Returns the checked light's index in kLightButtons, 0 to 7, or -1 when none is checked.
    for (int code = 0; code < 8; ++code) {
        if (static_cast<QRadioButton*>(m_Controls.at(kLightButtons[code]))->isChecked())
            return code;
    }
    return -1;
}

void CDebugDlg::OnLightStart()
{
    if (!ConnectedOrSay("网络未连接！"))
        return;
    const int code = LightCode();
    if (code < 0) {
        Tell("错误的发光指令！", MessageIcon::Error);
        return;
    }
    // Code 7, cycling light, is sent without the swap to stop and without locking anything.
    if (code != 7) {
        Show(1010, false);
        Show(1057, true);
        for (int id : kLightButtons)
            m_Controls[id]->setEnabled(false);
        Enable({1072, 1011, 1068, 1001, 1056, 1069, 1075, 1078, 1005}, false);
    }
    m_Frame->LightStart(code);
}

void CDebugDlg::OnLightStop()
{
    if (!ConnectedOrSay("网络未连接！"))
        return;
    ResetPage();
    Show(1010, true);
    Show(1057, false);
    for (int id : kLightButtons)
        m_Controls[id]->setEnabled(true);
    // The checked light's code goes with the stop as well.
    m_Frame->LightStop(LightCode());
}

void CDebugDlg::OnCisCalibrate()
{
    if (!ConnectedOrSay("网络未连接！"))
        return;
    // Sets indicator 0 to state 4 until kResultFlags updates it from the flags.
    m_Indicators[0]->SetState(4);
    Show(1072, true);
    Show(1011, false);
    Enable({1071, 1010, 1057, 1068, 1001, 1056, 1075, 1078, 1005}, false);
    // The chosen model is saved and made current before the frame starts calibrating.
    StoreCisAdjustOption();
    m_Frame->OnCisCalibrate();
}

void CDebugDlg::OnCisCalibrateCancel()
{
    ResetPage();
    Show(1072, false);
    Show(1011, true);
    Enable({1071}, true);
    if (m_Frame != nullptr)
        m_Frame->OnCisCalibrateCancel();
}

void CDebugDlg::OnAutoInit()
{
    if (m_Frame != nullptr)
        m_Frame->AutoInit();
}

void CDebugDlg::OnLineAuto()
{
    if (!ConnectedOrSay("网络未连通！"))
        return;
    m_Indicators[1]->SetState(4);
    Show(1078, true);
    Show(1075, false);
    Enable({1010, 1057, 1011, 1072, 1005, 1074, 1073}, false);
    m_Frame->LineAutoCalibrate();
}

void CDebugDlg::OnCalibExit()
{
    // The frame is told first; then the page returns to its idle enabling with auto back in place.
    if (m_Frame != nullptr)
        m_Frame->ExitCalibration();
    ResetPage();
    Show(1078, false);
    Show(1075, true);
}

void CDebugDlg::OnCalibImageChange(int index)
{
    // Combo indices 0 to 2 become image numbers 1 to 3 for the frame.
    if (m_Frame != nullptr)
        m_Frame->OnCalibImage(index + 1);
}

void CDebugDlg::OnNormalMode()
{
    Enable({1001, 1056}, true);
    // Normal mode: potentiometer start and stop on, line calibration off; auto and save wait for
    // start.
    Enable({1069, 1068, 1075, 1078}, false);
}

void CDebugDlg::OnLineMode()
{
    Enable({1001, 1056, 1069, 1068}, false);
    Enable({1075, 1078}, true);
}

// A model that cannot be kept is not used: the one kept stays chosen.
void CDebugDlg::StoreCisAdjustOption()
{
    CIS_ADJUST_OPTION chosen = m_CisAdjust;
    // The new model is tried on a copy, so m_CisAdjust changes only after the write succeeds.
    chosen.cisType = m_ModelCombo->currentIndex();
    if (WriteCisAdjustOption(chosen, m_Paths.configFile)) {
        m_CisAdjust = chosen;
    } else {
        SettingsNotWritten();
        m_ModelCombo->setCurrentIndex(m_CisAdjust.cisType);
    }
    // Called either way, with whichever option is now kept.
    SetCurrentCisAdjust(m_CisAdjust);
}

// A scheme that cannot be kept is not applied either: the next start would
// apply the one kept.
void CDebugDlg::OnSchemeSelChange(int index)
{
    const QString name = m_SchemeCombo->itemText(index);
    if (!WriteSchemeName(m_Paths.configFile, name.toStdString())) {
        SettingsNotWritten();
        m_SchemeCombo->setCurrentIndex(m_SchemeIndex);
        return;
    }
    m_SchemeIndex = index;
    // Index 0 is the kNoScheme entry, shown as 不自动下载方案.
    ShowScheme(name, index == 0);
    if (m_Frame == nullptr)
        return;
    // The name goes into the frame's data even while disconnected; only a live connection applies
    // it now.
    m_Frame->Data().SetSchemeName(name.toStdString());
    if (Connected())
        m_Frame->ApplySettingsScheme();
}

void CDebugDlg::OnBnClickedGetCisParameters()
{
    if (m_Frame != nullptr)
        m_Frame->FetchCisParameters();
}

void CDebugDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // The inclusive area runs from (260, 20) to 10 pixels in from the page's right edge and 235 up
    // from its bottom; a click at (300, 50) reaches the display as (40, 30).
    const QRect area(QPoint(kDisplayLeft, kDisplayTop), QPoint(m_PageRect.width() - 10, m_PageRect.height() - 235));
    if (area.contains(point))
        m_Display->DoubleClickAt(point - QPoint(kDisplayLeft, kDisplayTop));
    // The base handler runs for every double click, inside the area or not.
    CBasicDlg::mouseDoubleClickEvent(event);
}

}  // namespace ostrevan
