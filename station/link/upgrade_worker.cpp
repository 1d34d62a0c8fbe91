/*
 * Runs the counting machine's upgrade and its learning requests on background threads over a
 * CCommandChannel, reporting through status text and callbacks. StartUpgrade reads the file into
 * the work buffer and parses it, then UpgradeThread handshakes with the machine. A failed
 * handshake runs the old scheme, which sends only DSP and FPGA images. Otherwise four stages run,
 * skipping those whose versions match: the ARM stages put the machine in upgrade mode, send
 * changed resource blocks and the ARM program, then take it out again. The work buffer holds the
 * file first and is later reused for request payloads.
 */
#include "upgrade_worker.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>

#include "code_page.h"
#include "crc.h"
#include "md5.h"

namespace ostrevan {

namespace {

// The work buffer keeps its first kMd5Size bytes for the MD5 seal, so this is the room left for
// data.
constexpr std::size_t kImageCapacity = CUpgradeWorker::kWorkBufferSize - kMd5Size;
// Offsets in the version block read from the machine: the ARM record at 16, a table of 1024 16-bit
// CRCs at 1040, and the resource record at 5136.
constexpr std::size_t kVersionArmRecordAt = 16;
constexpr std::size_t kVersionCrcTableAt = 1040;
constexpr std::size_t kVersionResourceRecordAt = 5136;
// MD5, then count and index of two bytes each, then one block: 16 + 4 + 4096 = 4116 bytes.
constexpr std::size_t kResourceRequestSize = kMd5Size + 4 + kResourceBlockSize;
constexpr int kResourceTimeoutMs = 5000;
// Up to 1001 state queries 30 ms apart, about 30 s of waiting plus the time of the queries
// themselves.
constexpr int kStatePolls = 1001;
constexpr auto kStatePollGap = std::chrono::milliseconds(30);
constexpr std::uint32_t kArmReadyState = 9;
constexpr std::size_t kFirstCrcEntries = kCrcBlockEntry;  // entries 0 to 1021

const char* const kUpgradeSuccess = "点钞机升级成功！";
const char* const kDspStage = "第一阶段，DSP升级中，请勿断电，以免发生不可预料的后果！";
const char* const kFpgaStage = "第二阶段，FPGA升级中，请勿断电，以免发生不可预料的后果！";
const char* const kArmSendFailed = "ARM升级失败：升级指令发送失败，请检查网络！";
const char* const kArmFileUnreadable = "ARM升级失败：升级文件读取失败，请重新选择或联系技术人员！";

std::string Format(const char* pattern, auto... values)
{
    char text[256];
    // snprintf cuts longer texts at 255 bytes.
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The number a version text holds; nothing when it holds none.
std::optional<std::uint32_t> VersionNumber(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "123" gives 123, while "12a", an empty text and a number
    // above 2^32 − 1 give nothing, and nothing never equals a machine version.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string DspFailure(int result, bool oldScheme)
{
    switch (result) {
    case -1: return "DSP升级失败：校验出错，请重新烧写！";
    case -2: return "DSP升级失败：Flash烧写出错，升级失败！";
    case -3: return "DSP升级失败：升级数据发送失败！";
    // The codes come from the channel's image sends; -3 is also what ImageStep passes for an image
    // too large to send.
    case -4: return oldScheme ? "DSP升级失败：DSP升级文件转换失败！" : "DSP升级失败：升级文件转换失败！";
    default: return "DSP升级失败：不明原因错误，升级失败！";
    }
}

std::string FpgaFailure(int result)
{
    switch (result) {
    case -1: return "FPGA升级失败：升级文件错误，升级失败！";
    case -2: return "FPGA升级失败：擦除失败，升级失败！";
    case -3: return "FPGA升级失败：写入失败，升级失败！";
    case -4: return "FPGA升级失败：读取失败，升级失败！";
    case -5: return "FPGA升级失败：校验失败，升级失败！";
    case -6: return "FPGA升级失败：升级数据发送失败！";
    default: return "FPGA升级失败：不明原因错误，升级失败！";
    }
}

void PutU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void ReadCrcTable(std::array<std::uint16_t, kResourceEntryCount>& table, const std::uint8_t* bytes)
{
    // Reads 1024 entries from 2048 bytes, low byte first.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

void SealPayload(std::uint8_t* payload, std::size_t dataLength)
{
    // The MD5 of the dataLength bytes after the first 16 is written into those first 16 bytes.
    Md5Digest(std::span<std::uint8_t, kMd5Size>(payload, kMd5Size), payload + kMd5Size, dataLength);
}

}  // namespace

CUpgradeWorker::CUpgradeWorker() : m_Buffer(kWorkBufferSize, 0) {}

CUpgradeWorker::~CUpgradeWorker()
{
    // Set first so the upgrade and learning loops stop at their next check.
    m_Closing = true;
    if (m_LearningThread.joinable()) {
        // A learning request waits up to two minutes for the machine.
        if (m_LearningBusy && m_LearningChannel)
            m_LearningChannel->CloseConnection();
        m_LearningThread.join();
    }
    // The upgrade thread is only waited for; it ends once its current request and checks return.
    if (m_UpgradeThread.joinable())
        m_UpgradeThread.join();
}

void CUpgradeWorker::SetUpgradeFileKey(const Rc4Key& key)
{
    std::lock_guard lock(m_LoadLock);
    m_Key = key;
}

std::string CUpgradeWorker::StatusText() const
{
    std::lock_guard lock(m_StatusLock);
    return m_Status;
}

std::array<std::uint8_t, kAdaptiveLearningSize> CUpgradeWorker::AdaptiveReply() const
{
    std::lock_guard lock(m_ResultLock);
    return m_AdaptiveReply;
}

std::array<std::uint32_t, kTapeLearningWords> CUpgradeWorker::TapeReply() const
{
    std::lock_guard lock(m_ResultLock);
    return m_TapeReply;
}

void CUpgradeWorker::SetStatus(const std::string& text)
{
    {
        std::lock_guard lock(m_StatusLock);
        // The callback runs after the lock is released, so it may call StatusText without taking
        // m_StatusLock twice.
        m_Status = text;
    }
    if (m_ProgressCallback)
        m_ProgressCallback();
}

void CUpgradeWorker::ShowMessage(const std::string& text)
{
    if (m_MessageCallback)
        m_MessageCallback(text);
}

// A thread whose job has ended is still joinable; join it before another.
void CUpgradeWorker::JoinFinished()
{
    // A thread clears its busy flag near its end, so a joinable thread with its flag clear is
    // finished or nearly so. Joining before the member is reassigned is required, because
    // assigning to a joinable std::thread terminates the program.
    if (!m_Upgrading && m_UpgradeThread.joinable())
        m_UpgradeThread.join();
    if (!m_LearningBusy && m_LearningThread.joinable())
        m_LearningThread.join();
}

bool CUpgradeWorker::StartUpgrade(const std::string& path, CCommandChannel& channel)
{
    // m_StartLock keeps StartUpgrade and StartLearning from checking and setting the busy flags at
    // the same time.
    std::lock_guard start(m_StartLock);
    if (m_Upgrading) {
        ShowMessage("正在升级，请勿重复点击“升级”按钮！");
        return false;
    }
    JoinFinished();
    if (!LoadFile(path))
        return false;
    m_Channel = &channel;
    // Set before the thread starts so a second request during start-up is refused.
    m_Upgrading = true;
    m_UpgradeThread = std::thread(&CUpgradeWorker::UpgradeThread, this);
    return true;
}

bool CUpgradeWorker::LoadFile(const std::string& path)
{
    // The running upgrade reads the parsed file and the work buffer.
    if (m_Upgrading) {
        ShowMessage("正在升级，请勿重复点击“升级”按钮！");
        return false;
    }
    // m_LoadLock keeps SetUpgradeFileKey from changing the key while a file is being parsed.
    std::lock_guard lock(m_LoadLock);
    // Opened at the end so that tellg gives the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        ShowMessage("打开点钞机升级文件失败！");
        return false;
    }
    const std::streamoff size = file.tellg();
    // A file larger than the work buffer is refused before it is read.
    if (size < 0 || static_cast<std::uint64_t>(size) > kWorkBufferSize) {
        ShowMessage("点钞机升级文件读取失败！");
        return false;
    }
    m_FileSize = static_cast<std::size_t>(size);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(m_Buffer.data()), size)) {
        ShowMessage("点钞机升级文件读取失败！");
        return false;
    }
    // Parse copies every section out of the buffer, so the buffer can later be reused for
    // requests.
    if (!m_File.Parse(m_Buffer.data(), m_FileSize, m_Key)) {
        ShowMessage("点钞机升级文件不正确！");
        return false;
    }
    return true;
}

bool CUpgradeWorker::StartAdaptiveLearning(CCommandChannel& channel)
{
    return StartLearning(channel, kAdaptiveLearningMode);
}

bool CUpgradeWorker::StartTapeLearning(CCommandChannel& channel)
{
    return StartLearning(channel, kTapeLearningMode);
}

bool CUpgradeWorker::StartLearning(CCommandChannel& channel, int mode)
{
    std::lock_guard start(m_StartLock);
    if (m_Upgrading) {
        ShowMessage("正在进行升级操作，无法进行学习训练！");
        return false;
    }
    if (m_LearningBusy) {
        ShowMessage("正在进行学习，无法开始新的学习训练！");
        return false;
    }
    JoinFinished();
    // The mode and channel are set before the thread starts and are read only by it.
    m_LearningMode = mode;
    m_LearningChannel = &channel;
    m_LearningBusy = true;
    m_LearningThread = std::thread(&CUpgradeWorker::LearningThread, this);
    return true;
}

void CUpgradeWorker::LearningThread()
{
    if (m_LearningMode == kAdaptiveLearningMode) {
        std::array<std::uint8_t, kAdaptiveLearningSize> reply{};
        const int result = m_LearningChannel->AdaptiveLearning(reply);
        {
            std::lock_guard lock(m_ResultLock);
            // The reply is stored under m_ResultLock before the result code and the busy flag, so
            // a callback that sees the flag clear finds the reply in place.
            m_AdaptiveReply = reply;
        }
        m_AdaptiveResult = result;
    } else {
        std::array<std::uint32_t, kTapeLearningWords> reply{};
        const int result = m_LearningChannel->TapeLearning(reply);
        {
            std::lock_guard lock(m_ResultLock);
            m_TapeReply = reply;
        }
        m_TapeResult = result;
    }
    m_LearningBusy = false;
    if (m_LearningCallback)
        m_LearningCallback();
}

// ---- the upgrade ---------------------------------------------------------

void CUpgradeWorker::UpgradeThread()
{
    // Keep-alive traffic is paused for the whole upgrade and resumed at the end whatever the
    // outcome.
    m_Channel->SetKeepAlivePaused(true);
    std::array<std::uint32_t, kUpgradeVersionWords> versions{};
    // versions holds the machine's DSP, FPGA, ARM and display resource versions, in that order.
    if (m_Channel->UpgradeHandshake(versions) < 0) {
        SetStatus("新升级方案握手失败，采用旧升级方案");
        const UPGRADE_HEADER& header = m_File.Header();
        SetStatus(Format("升级文件版本信息：DSP: %d, FPGA: %d", static_cast<int>(header.dspVersion),
                         static_cast<int>(header.fpgaVersion)));
        RunOldScheme();
    } else {
        SetStatus("新升级方案握手成功");
        SetStatus(Format("机器版本信息：DSP: %d, FPGA: %d, ARM: %d, 显示资源: %d", static_cast<int>(versions[0]),
                         static_cast<int>(versions[1]), static_cast<int>(versions[2]),
                         static_cast<int>(versions[3])));
        const UPGRADE_HEADER& header = m_File.Header();
        SetStatus(Format("升级文件版本信息：DSP: %d, FPGA: %d, ARM: %s, 显示资源: %s",
                         static_cast<int>(header.dspVersion), static_cast<int>(header.fpgaVersion),
                         AnsiToWide(m_File.ArmVersionText()).c_str(),
                         AnsiToWide(m_File.ResourceVersionText()).c_str()));
        RunFourStages(versions);
    }
    m_Channel->SetKeepAlivePaused(false);
    // Cleared before the last progress callback so the callback sees the upgrade as over.
    m_Upgrading = false;
    if (m_ProgressCallback)
        m_ProgressCallback();
}

void CUpgradeWorker::RunOldScheme()
{
    SetStatus(kDspStage);
    if (!ImageStep(ImageStage::OldDsp))
        return;
    SetStatus(kFpgaStage);
    if (!ImageStep(ImageStage::OldFpga))
        return;
    SetStatus("旧方案无法升级ARM程序及显示屏资源");
    SetStatus("请咨询技术支持或参考升级说明文档");
    SetStatus(kUpgradeSuccess);
}

void CUpgradeWorker::RunFourStages(const std::array<std::uint32_t, kUpgradeVersionWords>& versions)
{
    const UPGRADE_HEADER& header = m_File.Header();
    SetStatus(kDspStage);
    // A stage is skipped when the file's version equals the machine's.
    if (header.dspVersion == versions[0])
        SetStatus("DSP版本信息一致，不升级DSP");
    else if (!ImageStep(ImageStage::Dsp))
        return;
    if (m_Closing)
        return;
    SetStatus(kFpgaStage);
    if (header.fpgaVersion == versions[1])
        SetStatus("FPGA版本信息一致，不升级FPGA");
    else if (!ImageStep(ImageStage::Fpga))
        return;
    if (m_Closing)
        return;
    ArmStages(versions);
}

bool CUpgradeWorker::ImageStep(ImageStage stage)
{
    const bool dsp = stage == ImageStage::OldDsp || stage == ImageStage::Dsp;
    const auto image = m_File.Section(dsp ? UpgradeSection::Dsp : UpgradeSection::Fpga);
    // The default for an image too large to send is the send-failure text of its stage.
    int result = dsp ? -3 : -6;
    // The channel seals and frames the image itself; the file's sections are
    // at most 4 MiB, well inside what one request carries.
    if (image.size() <= kImageCapacity) {
        switch (stage) {
        case ImageStage::OldDsp: result = m_Channel->SendOldDspImage(image); break;
        case ImageStage::OldFpga: result = m_Channel->SendOldFpgaImage(image); break;
        case ImageStage::Dsp: result = m_Channel->SendDspImage(image); break;
        case ImageStage::Fpga: result = m_Channel->SendFpgaImage(image); break;
        }
    }
    if (result >= 0)
        return true;
    SetStatus(dsp ? DspFailure(result, stage == ImageStage::OldDsp) : FpgaFailure(result));
    return false;
}

void CUpgradeWorker::ArmStages(const std::array<std::uint32_t, kUpgradeVersionWords>& versions)
{
    SetStatus("第三阶段，ARM资源升级中，请勿断电，以免发生不可预料的后果！");
    // Both ARM texts must be plain numbers equal to the machine's for the stage to be skipped; a
    // text that is not a number always leads to an upgrade.
    if (VersionNumber(m_File.ArmVersionText()) == versions[2]
        && VersionNumber(m_File.ResourceVersionText()) == versions[3]) {
        m_Channel->SetKeepAlivePaused(false);
        SetStatus("ARM及显示资源版本信息一致，不升级ARM及显示资源");
        SetStatus(kUpgradeSuccess);
        return;
    }
    if (const auto failure = PrepareArmUpgrade()) {
        SetStatus(*failure);
        return;
    }
    // The machine is in upgrade mode now: every way out takes it out again.
    const std::string outcome = ArmTransfer();
    // On success the status is shown before upgrade mode is left; on failure upgrade mode is left
    // first. An empty outcome, which comes from closing, adds no status.
    if (outcome == kUpgradeSuccess) {
        SetStatus(outcome);
        EndArmUpgrade();
    } else {
        EndArmUpgrade();
        if (!outcome.empty())
            SetStatus(outcome);
    }
}

// Nothing when the machine has reached state 9 after 0x0924, else the text
// of the failure.
std::optional<std::string> CUpgradeWorker::PrepareArmUpgrade()
{
    std::uint32_t state = 0;
    std::array<std::uint8_t, 3> bytes{};
    if (m_Channel->QueryArmUpgrade(state, bytes) < 0)
        return "ARM升级失败：升级指令发送失败！";
    // Checked in this order: bit 0x80 of byte 2 refuses first, then byte 1 must be exactly 1, with
    // 0 and values above 1 each getting their own message.
    if (bytes[2] & 0x80)
        return "ARM升级失败：请检查屏是否连好！";
    if (bytes[1] > 1)
        return "ARM升级失败：当前升级软件与DSP版本不适配，请联系技术人员获取最新升级软件！";
    if (bytes[1] == 0)
        return "ARM升级失败：当前DSP版本陈旧，请重启机器后重试！";
    if (m_Channel->EnterArmUpgrade() < 0) {
        // The request may have arrived even though its reply did not.
        EndArmUpgrade();
        return kArmSendFailed;
    }
    // Stops early when closing; a closing worker and a spent poll count both end with the
    // no-response text.
    for (int poll = 0; poll < kStatePolls && !m_Closing; ++poll) {
        if (m_Channel->QueryArmUpgrade(state, bytes) < 0) {
            EndArmUpgrade();
            return kArmSendFailed;
        }
        if (state == kArmReadyState)
            return std::nullopt;
        std::this_thread::sleep_for(kStatePollGap);
    }
    // 0x0924 was accepted: the machine may be on its way into upgrade mode.
    EndArmUpgrade();
    return "ARM升级失败：ARM无响应，请检查网络或联系技术人员！";
}

void CUpgradeWorker::EndArmUpgrade()
{
    // Leaves upgrade mode and resumes keep-alive; every path after the enter request reaches it.
    m_Channel->EndUpgrade();
    m_Channel->SetKeepAlivePaused(false);
}

// The final text of the ARM stages; empty when the worker is closing.
std::string CUpgradeWorker::ArmTransfer()
{
    std::size_t size = 0;
    // The version block goes into the work buffer, and its first 16 bytes must be the MD5 of the
    // rest of the block.
    if (m_Channel->ReadVersionBlock(m_Buffer, size) < 0)
        return "ARM升级失败：版本信息获取失败，请重试！";
    std::array<std::uint8_t, kMd5Size> digest;
    Md5Digest(digest, m_Buffer.data() + kMd5Size, kVersionBlockSize - kMd5Size);
    if (!std::equal(digest.begin(), digest.end(), m_Buffer.begin()))
        return "ARM升级失败：MD5校验失败，请重试！";

    VERSION_RECORD fileArm;
    // fileArm is filled here and reused for the program header in the last stage.
    if (const auto failure = CompareVersions(fileArm))
        return *failure;
    // The closing checks between steps give the empty outcome.
    if (m_Closing)
        return {};
    if (const auto failure = SendResources())
        return *failure;
    if (m_Closing)
        return {};
    return SendArmProgram(fileArm);
}

// Reads the machine's records and CRC table from the version block in the
// buffer and compares them with the file's; only a display of another size
// stops the upgrade.
std::optional<std::string> CUpgradeWorker::CompareVersions(VERSION_RECORD& fileArm)
{
    VERSION_RECORD machineArm;
    VERSION_RECORD machineResource;
    CopyVersionRecord(machineArm, *VersionRecordAt(std::span(m_Buffer).subspan(kVersionArmRecordAt)));
    CopyVersionRecord(machineResource, *VersionRecordAt(std::span(m_Buffer).subspan(kVersionResourceRecordAt)));
    ReadCrcTable(m_MachineCrcs, m_Buffer.data() + kVersionCrcTableAt);

    const auto armData = VersionRecordAt(m_File.Section(UpgradeSection::ArmVersionData));
    if (!armData)
        return kArmFileUnreadable;
    fileArm = *armData;
    VERSION_RECORD fileResource = fileArm;
    std::array<std::uint8_t, kResourceBlockSize> block;
    std::uint32_t blockSize = 0;
    std::uint16_t crc = 0;
    // When no resource record is in use, the ARM record also stands for the resource version.
    if (m_File.IsResourceInUse(kResourceRecordEntry)) {
        if (!m_File.GetResourceBlock(block, kResourceRecordEntry, blockSize, crc))
            return kArmFileUnreadable;
        fileResource = *VersionRecordAt(block);
    }

    // Every refusal from the resource comparison is ignored.
    try {
        CompareResourceVersion(machineResource, fileResource);
    } catch (const CAnalyseVersionException&) {
        // Any other outcome lets the upgrade go on.
    }
    try {
        CompareArmVersion(machineArm, fileArm);
    } catch (const CAnalyseVersionException& refusal) {
        // Only a differing display size stops the upgrade: the status line names the cause and the
        // returned text gives both sizes.
        if (refusal.Reason() == CAnalyseVersionException::kDisplaySizeDiffers) {
            SetStatus("ARM资源升级失败：显示屏尺寸不适配！");
            return Format("机器显示屏尺寸：%d，升级文件适配尺寸：%d", machineArm.displaySize, fileArm.displaySize);
        }
    }
    return std::nullopt;
}

std::optional<std::string> CUpgradeWorker::SendResources()
{
    const char* const failure = "第三阶段升级失败：烧写失败，请重试！";
    std::array<std::uint8_t, kResourceBlockSize> block;
    std::uint32_t blockSize = 0;
    std::uint16_t crc = 0;
    if (!m_File.GetResourceBlock(block, kCrcBlockEntry, blockSize, crc))
        return failure;
    ReadCrcTable(m_FileCrcs, block.data());

    std::size_t unchanged = 0;
    // unchanged counts entries 0 to 1021 that are unused in the file (0xFFFF) or equal the
    // machine's CRC. With 1000 unchanged, count is 1024 − 1000 = 24; entries 1022 and 1023 always
    // count as changed.
    for (std::size_t i = 0; i < kFirstCrcEntries; ++i) {
        if (m_FileCrcs[i] == 0xFFFF || m_FileCrcs[i] == m_MachineCrcs[i])
            ++unchanged;
    }
    const auto count = static_cast<std::uint16_t>(kResourceEntryCount - unchanged);
    // A closing worker stops sending and returns no failure; the closing check in ArmTransfer then
    // gives the empty outcome.
    for (std::size_t i = 0; i < kResourceEntryCount && !m_Closing; ++i) {
        if (!m_File.IsResourceInUse(i))
            continue;
        // Entries 1022 and 1023 are sent whenever they are in use, whatever the machine holds.
        if (i < kFirstCrcEntries && m_FileCrcs[i] == m_MachineCrcs[i])
            continue;
        if (!SendResourceBlock(i, count))
            return failure;
    }
    return std::nullopt;
}

bool CUpgradeWorker::SendResourceBlock(std::size_t index, std::uint16_t count)
{
    std::uint8_t* payload = m_Buffer.data();
    std::uint32_t blockSize = 0;
    std::uint16_t crc = 0;
    // The block is copied straight into the payload at byte 20, after the MD5, count and index.
    if (!m_File.GetResourceBlock(std::span<std::uint8_t, kResourceBlockSize>(payload + kMd5Size + 4,
                                                                             kResourceBlockSize),
                                 index, blockSize, crc))
        return false;
    PutU16(payload + kMd5Size, count);
    PutU16(payload + kMd5Size + 2, static_cast<std::uint16_t>(index));
    // The MD5 covers the 4100 bytes of count, index and block.
    SealPayload(payload, kResourceRequestSize - kMd5Size);
    return SendChecked(command::kResourceBlock, kResourceRequestSize, kResourceTimeoutMs);
}

// A request from the work buffer that succeeds only when the exchange does
// and the machine's status is 0.
bool CUpgradeWorker::SendChecked(std::uint16_t code, std::size_t length, int timeoutMs)
{
    // The channel's mutex is held across the send and the reply check, so no other request can
    // replace the reply head in between.
    std::lock_guard lock(m_Channel->Mutex());
    if (m_Channel->SendRequest(code, m_Buffer.data(), static_cast<std::uint32_t>(length), timeoutMs) < 0)
        return false;
    return m_Channel->LastReplyHead().status == 0;
}

std::string CUpgradeWorker::SendArmProgram(const VERSION_RECORD& fileArm)
{
    SetStatus("第四阶段，ARM升级中，请勿断电，以免发生不可预料的后果！");
    const auto program = m_File.Section(UpgradeSection::ArmProgram);
    // The whole capacity is filled with 0xFF, so a shorter program is padded and the MD5 below
    // covers the padding too.
    std::fill_n(m_Buffer.begin() + kMd5Size, kArmProgramCapacity, std::uint8_t{0xFF});
    if (program.size() > kArmProgramCapacity)
        return kArmFileUnreadable;
    std::copy(program.begin(), program.end(), m_Buffer.begin() + kMd5Size);
    SealPayload(m_Buffer.data(), kArmProgramCapacity);
    bool sent = false;
    {
        std::lock_guard lock(m_Channel->Mutex());
        // Success needs both the exchange and a reply status of 0, read under the same lock.
        sent = m_Channel->SendArmProgram(std::span(m_Buffer).first(kMd5Size + kArmProgramCapacity)) >= 0
            && m_Channel->LastReplyHead().status == 0;
    }
    if (!sent)
        return "ARM升级失败：烧写失败，请重试！";

    // After the program, a header carrying the sealed version record is sent from the same buffer,
    // MD5 first.
    VERSION_RECORD sealed;
    SealVersionRecord(sealed, fileArm);
    std::memcpy(m_Buffer.data() + kMd5Size, &sealed, sizeof sealed);
    SealPayload(m_Buffer.data(), kArmHeaderSize - kMd5Size);
    if (!SendChecked(command::kArmHeader, kArmHeaderSize, CCommandChannel::kDefaultTimeoutMs))
        return "ARM资源升级失败：程序烧写失败，请重试！";
    return kUpgradeSuccess;
}

}  // namespace ostrevan
