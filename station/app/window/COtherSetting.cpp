/*
 * Builds the settings page and wires its five buttons to the machine link of the attached frame.
 * Machine reads and blacklist transfers run on the frame's worker, and their results are posted
 * back to the window thread; m_NetSettings and the controls change only there. OnSaveToMachine
 * turns the controls' texts into a block layered on m_NetSettings, which it keeps only after the
 * machine accepts it. The local configuration path is read in LoadSettings and written back
 * through StoreLocalConfigPath. Attach must come before any button is used, since the handlers use
 * m_Frame without checking it.
 */
#include "COtherSetting.h"

#include <filesystem>
#include <stdexcept>

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "CSpecificBrowseCtrl.h"
#include "blacklist_workbook.h"
#include "config_files.h"
#include "frame_core.h"
#include "station_folders.h"
#include "station_install.h"
#include "text_fit.h"

namespace ostrevan {

namespace {

// Shared by the blacklist read and write messages for result -1, and by the handlers that find the
// link down before sending.
constexpr const char* kSendFailed = "指令发送失败，请检查网络连接！";
// The FSN and EAP numbers' length, and what an edit's frame and margins take.
constexpr int kNumberChars = 24;
constexpr int kEditPadding = 12;

// The ";_" suffix shows '_' for an unfilled position, and the text fills every position. For
// example, the mask "nnn00/nnnn/" keeps its two '/' as literals, so the text is "00000/0000/",
// eleven characters.
QLineEdit* MaskedEdit(const char* name, const QString& mask, const QString& text)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setInputMask(mask + ";_");
    edit->setText(text);
    return edit;
}

QLineEdit* AddressEdit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setMaxLength(15);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]*"), edit));
    return edit;
}

QPushButton* Button(const char* name, const char* text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

// Maps the negative results of ReadBlacklist to messages. Any unlisted code gets the generic text.
std::string BlacklistReadError(int result)
{
    switch (result) {
    case -1:
        return kSendFailed;
    case -2:
        return "数据校验失败，请重试！";
    case -3:
        return "不支持的黑名单版本号，请联系技术人员！";
    case -4:
        return "错误的数据长度，请重试或联系技术人员！";
    default:
        return "未知错误！";
    }
}

// Any result of zero or more counts as success. Apart from -1 and -2, any other negative result is
// reported as unknown.
std::string BlacklistWriteMessage(int result)
{
    if (result >= 0)
        return "黑名单文件导入成功！";
    if (result == -2)
        return "黑名单文件格式不对，请重新选择！";
    if (result == -1)
        return kSendFailed;
    return "未知错误！";
}

// The error_code overload returns false instead of throwing when the path cannot be examined, and
// a directory also gives false.
bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// Only m_Protocols is parented here. The other controls start without a parent and become the
// page's children when the layouts below are installed on it.
COtherSetting::COtherSetting(QWidget* parent)
    : CBasicDlg(parent),
      m_LocalConfigPath(new CSpecificBrowseCtrl),
      m_FsnA(MaskedEdit("FsnA", "nnn00/nnnn/", "00000/0000/")),
      m_FsnB(MaskedEdit("FsnB", QString(13, 'n'), "0000000000000")),
      m_FsnNumber(new QLineEdit),
      m_EapNumber(new QLineEdit),
      m_Protocols(new QButtonGroup(this)),
      m_MachineIp(AddressEdit("MachineIp")),
      m_MachineMask(AddressEdit("MachineMask")),
      m_MachineGateway(AddressEdit("MachineGateway")),
      m_ServerIp(AddressEdit("ServerIp")),
      m_ServerPort(new QLineEdit),
      m_Mac(MaskedEdit("Mac", "HH-HH-HH-HH-HH-HH", "00-00-00-00-00-00")),
      m_BlacklistPath(new CSpecificBrowseCtrl)
{
    setObjectName("COtherSetting");
    // The default reader path; SetBlacklistReader can replace it.
    m_BlacklistReader = HelperFolder(ProgramFolder()) + "/" + kBlacklistReaderName;
    m_LocalConfigPath->setObjectName("LocalConfigPath");
    m_BlacklistPath->setObjectName("BlacklistPath");
    m_BlacklistPath->SetFilter("Excel Files(*.xls)|*.xls|All Files(*.*)|*.*||");
    m_FsnNumber->setObjectName("FsnNumber");
    m_FsnNumber->setReadOnly(true);
    m_EapNumber->setObjectName("EapNumber");
    m_EapNumber->setReadOnly(true);
    m_ServerPort->setObjectName("ServerPort");
    // Each mask's length sets both the edit's width and its starting zeros. For example, "nnnn"
    // starts as "0000", and the machine part starts as ten zeros.
    const std::array<std::pair<const char*, QString>, 5> eap{{{"EapRegion", "nnnn"},
                                                               {"EapBranch", "nnnn"},
                                                               {"EapOutlet", "nnnn"},
                                                               {"EapMaker", "nn"},
                                                               {"EapMachine", QString(10, 'n')}}};
    for (std::size_t k = 0; k < eap.size(); ++k) {
        m_Eap[k] = MaskedEdit(eap[k].first, eap[k].second, QString(eap[k].second.size(), '0'));
        connect(m_Eap[k], &QLineEdit::textChanged, this, &COtherSetting::EapChanged);
    }
    connect(m_FsnA, &QLineEdit::textChanged, this, &COtherSetting::FsnChanged);
    connect(m_FsnB, &QLineEdit::textChanged, this, &COtherSetting::FsnChanged);
    // The initial texts were set before these connections existed, so both numbers are built once
    // by hand. The FSN number starts as the 11 + 13 = 24 characters "00000/0000/0000000000000",
    // and the EAP number as 4+4+4+2+10 = 24 zeros.
    FsnChanged();
    EapChanged();

    auto* page = new QVBoxLayout(this);
    auto* service = new QGroupBox("网络传输服务设置");
    auto* serviceLayout = new QVBoxLayout(service);

    auto* local = new QGroupBox("本地配置");
    auto* localLayout = new QHBoxLayout(local);
    auto* readLocal = Button("ReadLocalConfig", "读取本地配置");
    localLayout->addWidget(m_LocalConfigPath, 1);
    localLayout->addWidget(readLocal);
    serviceLayout->addWidget(local);

    auto* numbers = new QGroupBox("机具编号设置");
    auto* numberLayout = new QGridLayout(numbers);
    numberLayout->addWidget(new QLabel("FSN编号"), 0, 0);
    auto* fsn = new QGridLayout;
    fsn->addWidget(new QLabel("编号A"), 0, 0);
    fsn->addWidget(m_FsnA, 0, 1);
    fsn->addWidget(new QLabel("编号B"), 0, 2);
    fsn->addWidget(m_FsnB, 0, 3);
    fsn->addWidget(new QLabel("3位银行代码2位年/4位厂商代号/"), 1, 1);
    fsn->addWidget(new QLabel("机器的编号,只能是数字或字母"), 1, 3);
    fsn->addWidget(m_FsnNumber, 0, 4);
    numberLayout->addLayout(fsn, 0, 1);
    numberLayout->addWidget(new QLabel("EAP编号"), 1, 0);
    auto* eapRow = new QHBoxLayout;
    const char* eapLabels[] = {"地区号", "支行号", "网点号", "厂家编码", "机器编号"};
    for (std::size_t k = 0; k < m_Eap.size(); ++k) {
        eapRow->addWidget(new QLabel(eapLabels[k]));
        eapRow->addWidget(m_Eap[k]);
    }
    eapRow->addWidget(m_EapNumber, 1);
    numberLayout->addLayout(eapRow, 1, 1);
    numberLayout->addWidget(new QLabel("只能是数字或字母，未知填00"), 2, 1, Qt::AlignHCenter);
    serviceLayout->addWidget(numbers);

    auto* protocols = new QGroupBox("网络协议设置");
    auto* protocolLayout = new QHBoxLayout(protocols);
    const char* protocolNames[] = {"生产调试协议", "招商银行协议", "工商银行协议", "建设银行协议"};
    // The button ids equal the protocol numbers, so checkedId() and button(id) convert directly.
    // The names array has four entries, so kProtocolCount must not exceed four.
    for (int k = 0; k < kProtocolCount; ++k) {
        auto* radio = new QRadioButton(protocolNames[k]);
        m_Protocols->addButton(radio, k);
        protocolLayout->addWidget(radio);
    }
    // Added to the layout but not to m_Protocols, and disabled, so it can never be checked or
    // yield an id.
    auto* never = new QRadioButton("农业银行协议");
    never->setEnabled(false);
    protocolLayout->addWidget(never);
    serviceLayout->addWidget(protocols);

    auto* addresses = new QGroupBox("IP设置");
    auto* addressLayout = new QGridLayout(addresses);
    const std::pair<const char*, QLineEdit*> addressRows[] = {
        {"点钞机IP", m_MachineIp}, {"点钞机子网掩码", m_MachineMask}, {"点钞机网关", m_MachineGateway},
        {"服务器IP", m_ServerIp},  {"服务器端口号", m_ServerPort},    {"MAC地址", m_Mac}};
    // Places three rows per grid line: entry r goes to grid row r/3, with its label in column
    // (r%3)*2 and its edit beside it. For example, the server port (r = 4) lands in row 1, columns
    // 2 and 3. The two buttons then take row 2 at columns 3 and 5.
    int row = 0;
    for (const auto& [label, edit] : addressRows) {
        addressLayout->addWidget(new QLabel(label), row / 3, (row % 3) * 2);
        addressLayout->addWidget(edit, row / 3, (row % 3) * 2 + 1);
        ++row;
    }
    auto* readMachine = Button("ReadMachineSettings", "读取点钞机当前设置");
    auto* saveMachine = Button("SaveToMachine", "保存设置至点钞机");
    addressLayout->addWidget(readMachine, 2, 3);
    addressLayout->addWidget(saveMachine, 2, 5);
    serviceLayout->addWidget(addresses);
    page->addWidget(service);

    auto* blacklist = new QGroupBox("黑名单导入与导出");
    auto* blacklistLayout = new QHBoxLayout(blacklist);
    auto* exportList = Button("ExportBlacklist", "导出黑名单");
    auto* saveList = Button("SaveBlacklist", "保存黑名单");
    blacklistLayout->addWidget(exportList);
    blacklistLayout->addWidget(m_BlacklistPath, 1);
    blacklistLayout->addWidget(saveList);
    page->addWidget(blacklist);
    page->addStretch(1);
    // Each edit keeps room for its whole text; a page narrower than that
    // scrolls instead (the view gives it the layout's minimum size).
    const std::pair<QLineEdit*, int> widths[] = {
        {m_FsnA, 11},         {m_FsnB, 13},          {m_FsnNumber, kNumberChars},
        {m_Eap[0], 4},        {m_Eap[1], 4},         {m_Eap[2], 4},
        {m_Eap[3], 2},        {m_Eap[4], 10},        {m_EapNumber, kNumberChars},
        {m_MachineIp, 15},    {m_MachineMask, 15},   {m_MachineGateway, 15},
        {m_ServerIp, 15},     {m_ServerPort, 5},     {m_Mac, 17}};
    // The width is AlphanumericWidth for the character count plus the padding. The MAC edit, for
    // example, gets room for the 17 characters of "00-00-00-00-00-00".
    for (const auto& [edit, characters] : widths)
        edit->setMinimumWidth(AlphanumericWidth(edit->fontMetrics(), characters) + kEditPadding);

    connect(readLocal, &QPushButton::clicked, this, &COtherSetting::OnReadLocalConfig);
    connect(readMachine, &QPushButton::clicked, this, &COtherSetting::OnReadMachineSettings);
    connect(saveMachine, &QPushButton::clicked, this, &COtherSetting::OnSaveToMachine);
    connect(exportList, &QPushButton::clicked, this, &COtherSetting::OnExportBlacklist);
    connect(saveList, &QPushButton::clicked, this, &COtherSetting::OnSaveBlacklist);

    // The default dialogs, which SetExportDialogs can replace. The save dialog returns the first
    // selected file, or an empty string when cancelled.
    m_ChoosePath = [this] {
        QFileDialog dialog(this, QString(), QString(), QtFileFilter("Excel Files(*.xls)|*.xls||"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The extension is added first, so the question is asked here.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
    };
    // Receives the path after the extension has been added, so the question names the file that
    // will be written.
    m_ConfirmReplace = [this](const std::string& path) {
        return QMessageBox::question(this, "导出黑名单", QString::fromStdString(path) + " 已存在。\n要替换它吗？")
               == QMessageBox::Yes;
    };
}

void COtherSetting::SetExportDialogs(ChoosePath choose, ConfirmReplace confirm)
{
    m_ChoosePath = std::move(choose);
    m_ConfirmReplace = std::move(confirm);
}

void COtherSetting::MovePage(const QRect&) {}

// Remembers the configuration file and reads the stored path from it; an empty path changes
// nothing. A path to a missing file is cleared from the control, and the empty path is written
// back. An existing path is written back unchanged.
void COtherSetting::LoadSettings(const CONFIG_PATHS& paths)
{
    m_ConfigFile = paths.configFile;
    std::string path;
    ReadLocalConfigFile(m_ConfigFile, path);
    if (path.empty())
        return;
    if (FileExists(path)) {
        m_LocalConfigPath->setText(QString::fromStdString(path));
    } else {
        m_LocalConfigPath->setText(QString());
        path.clear();
    }
    StoreLocalConfigPath(path);
}

// What the page shows does not depend on the path being kept: a failure is
// told and the page goes on.
void COtherSetting::StoreLocalConfigPath(const std::string& path)
{
    // A failed write is reported only when a frame is attached; before Attach it passes silently.
    if (!WriteLocalConfigFile(m_ConfigFile, path) && m_Frame != nullptr)
        m_Frame->SettingsNotWritten(m_ConfigFile);
}

// Only runs when a frame is attached, connected and not upgrading. A failed read here is not
// reported.
void COtherSetting::ResetPage()
{
    if (m_Frame != nullptr && !m_Frame->Flags().upgrading && m_Frame->IsConnected())
        ReadFromMachine(false);
}

// The block is copied by value into the posted task, so the worker never touches the page's state.
// Both m_NetSettings and the controls change only on the window thread.
void COtherSetting::ReadFromMachine(bool reportFailure)
{
    FrameCore* frame = m_Frame;
    frame->RunOnWorker([this, frame, reportFailure] {
        NET_SETTINGS settings;
        // Any non-negative result counts as a successful read.
        const bool read = frame->Link().CommandChannel().ReadNetSettings(settings) >= 0;
        frame->PostToWindow([this, read, settings, reportFailure] {
            if (read) {
                m_NetSettings = settings;
                ShowNetSettings(settings);
            } else if (reportFailure) {
                ShowMessage("网络不通！请检查网络！");
            }
        });
    });
}

// Setting the FSN and EAP texts fires FsnChanged and EapChanged, so the joined numbers follow. An
// exclusive group will not uncheck its checked button, so exclusivity is lifted while every radio
// is cleared. A protocol number without a button, such as -1, then leaves none checked.
void COtherSetting::ShowNetSettings(const NET_SETTINGS& settings)
{
    const NetSettingsTexts texts = TextsFromSettings(settings);
    m_FsnA->setText(QString::fromStdString(texts.fsnA));
    m_FsnB->setText(QString::fromStdString(texts.fsnB));
    for (std::size_t k = 0; k < m_Eap.size(); ++k)
        m_Eap[k]->setText(QString::fromStdString(texts.eap[k]));
    m_Protocols->setExclusive(false);
    for (QAbstractButton* radio : m_Protocols->buttons())
        radio->setChecked(false);
    m_Protocols->setExclusive(true);
    if (QAbstractButton* radio = m_Protocols->button(texts.protocol))
        radio->setChecked(true);
    m_MachineIp->setText(QString::fromStdString(texts.machineIp));
    m_MachineMask->setText(QString::fromStdString(texts.machineMask));
    m_MachineGateway->setText(QString::fromStdString(texts.machineGateway));
    m_ServerIp->setText(QString::fromStdString(texts.serverIp));
    m_ServerPort->setText(QString::fromStdString(texts.serverPort));
    m_Mac->setText(QString::fromStdString(texts.mac));
}

// The protocol is -1 when no radio button is checked.
NetSettingsTexts COtherSetting::Texts() const
{
    NetSettingsTexts texts;
    texts.fsnA = m_FsnA->text().toStdString();
    texts.fsnB = m_FsnB->text().toStdString();
    for (std::size_t k = 0; k < m_Eap.size(); ++k)
        texts.eap[k] = m_Eap[k]->text().toStdString();
    texts.protocol = m_Protocols->checkedId();
    texts.machineIp = m_MachineIp->text().toStdString();
    texts.machineMask = m_MachineMask->text().toStdString();
    texts.machineGateway = m_MachineGateway->text().toStdString();
    texts.serverIp = m_ServerIp->text().toStdString();
    texts.serverPort = m_ServerPort->text().toStdString();
    texts.mac = m_Mac->text().toStdString();
    return texts;
}

// Messages are errors by default; passing false shows them without an icon.
void COtherSetting::ShowMessage(const std::string& text, bool error)
{
    m_Frame->Host().ShowMessage(text, error ? MessageIcon::Error : MessageIcon::None);
}

// The edits' texts include the mask literals. For example, "12300/ABCD/" and a 13-character
// machine part join into 24 characters.
void COtherSetting::FsnChanged()
{
    m_FsnNumber->setText(m_FsnA->text() + m_FsnB->text());
}

void COtherSetting::EapChanged()
{
    QString number;
    for (const QLineEdit* edit : m_Eap)
        number += edit->text();
    m_EapNumber->setText(number);
}

// The path is checked and stored before reading. The file's values are layered on m_NetSettings
// and only shown; nothing reaches the machine until OnSaveToMachine.
void COtherSetting::OnReadLocalConfig()
{
    const std::string path = m_LocalConfigPath->text().toStdString();
    if (path.empty()) {
        ShowMessage("本地配置文件路径不能为空！");
        return;
    }
    if (!FileExists(path)) {
        ShowMessage("指定的配置文件不存在！");
        return;
    }
    StoreLocalConfigPath(path);
    ShowNetSettings(SettingsFromLocalConfig(path, m_NetSettings));
}

// Upgrading and a lost connection get the same message.
void COtherSetting::OnReadMachineSettings()
{
    if (m_Frame->Flags().upgrading || !m_Frame->IsConnected()) {
        ShowMessage("网络不通！请检查网络！");
        return;
    }
    ReadFromMachine(true);
}

// SettingsFromTexts returns a message when the texts cannot form a block, and then nothing is
// sent. The sent block is copied into the callback and becomes m_NetSettings only when written.
void COtherSetting::OnSaveToMachine()
{
    NET_SETTINGS block;
    if (const auto refused = SettingsFromTexts(m_NetSettings, Texts(), block)) {
        ShowMessage(*refused);
        return;
    }
    m_Frame->WriteNetSettings(block, [this, block](bool written) {
        if (written)
            m_NetSettings = block;
    });
}

// The connection is checked on the window thread before any work is queued.
void COtherSetting::OnExportBlacklist()
{
    if (!m_Frame->IsConnected()) {
        ShowMessage(kSendFailed);
        return;
    }
    FrameCore* frame = m_Frame;
    frame->RunOnWorker([this, frame] {
        std::vector<std::string> list;
        int count = 0;
        const int result = frame->Link().CommandChannel().ReadBlacklist(list, count);
        // Trims the list only when the count is smaller than the list. For example, 10 entries
        // with a count of 7 keep the first 7, while a negative or larger count keeps them all.
        if (result >= 0 && count >= 0 && static_cast<std::size_t>(count) < list.size())
            list.resize(static_cast<std::size_t>(count));
        frame->PostToWindow([this, result, list] {
            if (result < 0)
                ShowMessage(BlacklistReadError(result));
            else
                ExportList(list);
        });
    });
}

// The extension is added before the existence check, so the overwrite question is about the file
// actually written. Writer exceptions are reported with their text, and the success message has no
// error icon.
void COtherSetting::ExportList(const std::vector<std::string>& list)
{
    const std::string chosen = m_ChoosePath();
    if (chosen.empty())
        return;
    const std::string path = ExportPathWithExtension(chosen);
    if (std::filesystem::exists(path) && !m_ConfirmReplace(path))
        return;
    try {
        WriteBlacklistWorkbook(path, list);
    } catch (const std::exception& error) {
        ShowMessage(std::string("黑名单文件导出失败：") + error.what());
        return;
    }
    ShowMessage("黑名单文件导出成功！", false);
}

// The workbook is read before the connection is checked, so a bad file is reported even when
// offline.
void COtherSetting::OnSaveBlacklist()
{
    const BlacklistImport import =
        ReadBlacklistWorkbookApart(m_BlacklistPath->text().toStdString(), m_BlacklistReader);
    // Rows are told as the import met them, before a refusal further down.
    for (const std::size_t row : import.longRows)
        ShowMessage(LongRowMessage(row));
    if (import.error) {
        ShowMessage(*import.error);
        return;
    }
    if (!m_Frame->IsConnected()) {
        ShowMessage(kSendFailed);
        return;
    }
    FrameCore* frame = m_Frame;
    frame->RunOnWorker([this, frame, list = import.list] {
        const int result = frame->Link().CommandChannel().WriteBlacklist(list);
        // The error icon is shown only for a negative result.
        frame->PostToWindow([this, result] { ShowMessage(BlacklistWriteMessage(result), result < 0); });
    });
}

}  // namespace ostrevan
