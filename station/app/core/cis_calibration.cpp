/*
 * Runs the CIS calibration as a loop of capture and analysis. Run asks for the white paper; each
 * pass then has the host capture with the current parameter block, splits the capture into its Y
 * and U images and hands them to the analysis for the current stage. The white stage balances the
 * block's words. Colour models then pass through the colour stage, and the black stage turns the
 * column table into gains and writes CIS_parameter.bin. Each result leads to another capture, a
 * request to move the paper, a warning or the upload. m_Stage, m_Selector, m_ImageCount and
 * m_Saturated carry state between passes, and StartOver resets them together with the block and
 * the tables.
 */
#include "cis_calibration.h"

#include <cstring>
#include <fstream>

#include "machine_data.h"
#include "station_log.h"

namespace ostrevan {

namespace fs = std::filesystem;

namespace {

// Prompts for Confirm. The first is shown before the first capture, the second after a
// kTakePaperOut result, the next three around the upload, and the last when a capture is refused.
const char* const kPutPaperIn = "请打开上盖，放入白纸，再关闭上盖后点击“确定”！";
const char* const kTakePaperOut = "请打开上盖，拿出白纸，再关闭上盖后点击“确定”！";
const char* const kUploading = "调整完毕，上传参数！";
const char* const kUploadFailed = "参数上传失败！";
const char* const kUploaded = "参数上传成功！";
const char* const kBadCapture = "CIS图像尺寸不正确，校准中止！";

// A capture the analysis cannot take (not 2160 columns, no rows, short).
constexpr int kCaptureRefused = -100;

constexpr std::size_t kBmpFileHeaderSize = 14;

// Takes the string's bytes as UTF-8 rather than in the platform's narrow encoding, so the Chinese
// file names below come out as written.
fs::path Utf8Path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Numbered(const char* prefix, int n)
{
    return std::string(prefix) + std::to_string(n) + ".bmp";
}

// Errors are ignored here. A folder that could not be made shows up later as SaveGreyBmp warnings.
void MakeFolders(std::initializer_list<fs::path> folders)
{
    std::error_code ignored;
    for (const fs::path& folder : folders)
        fs::create_directories(folder, ignored);
}

// A calibration image that cannot be written leaves the reference images
// the store loads incomplete, so the log says which.
void SaveGreyBmp(const fs::path& path, int width, int height, std::span<const std::uint8_t> pixels)
{
    if (!WriteGreyBmp(path, width, height, pixels))
        LogWarning("无法写入校准图像 " + path.string());
}

// The capture's two images, or false when it is not one the analysis takes.
bool SplitCapture(std::span<const std::uint8_t> capture, CIS_IMAGE& y, CIS_IMAGE& u)
{
    // Layout: a 4-byte width and a 4-byte height in host byte order, then the Y plane, then the U
    // plane, each width * height bytes.
    if (capture.size() < 8)
        return false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::memcpy(&width, capture.data(), 4);
    std::memcpy(&height, capture.data() + 4, 4);
    // The product is taken in 64 bits so a huge header height cannot wrap. For example, 2160 x 100
    // gives 216000 bytes per plane, so the capture needs at least 8 + 432000 bytes.
    const std::uint64_t imageSize = std::uint64_t{width} * height;
    if (width != kCisCaptureWidth || height == 0 || 8 + 2 * imageSize > capture.size())
        return false;
    const auto size = static_cast<std::size_t>(imageSize);
    y = {static_cast<int>(width), static_cast<int>(height), capture.subspan(8, size)};
    u = {static_cast<int>(width), static_cast<int>(height), capture.subspan(8 + size, size)};
    return true;
}

void PutU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

std::string CalibrationWarningText(int result)
{
    // Any result not listed here, such as kCaptureAgain, gives an empty text.
    switch (result) {
    case calibration::kWrongModel: return "CIS型号选择可能有误，请确认CIS型号是否选择正确！";
    case calibration::kGainNoise: return "增益噪声太大！";
    case calibration::kBlackNoise: return "背景噪声太大！";
    case calibration::kWhiteWrong: return "白色（背景）不正常！请放入白纸或确认白纸是否已放好！";
    case calibration::kBlackWrong: return "黑色（背景）不正常！请拿出白纸！";
    default: return {};
    }
}

bool WriteGreyBmp(const fs::path& path, int width, int height, std::span<const std::uint8_t> pixels)
{
    // BMP rows are padded to a multiple of 4 bytes. Width 2160 needs no padding, while width 5
    // would take 8 bytes per row.
    const auto rowSize = static_cast<std::size_t>((width + 3) / 4 * 4);
    const std::size_t imageSize = rowSize * static_cast<std::size_t>(height);
    const std::size_t headSize = kBmpFileHeaderSize + kBitmapInfoSize;
    std::vector<std::uint8_t> bytes(headSize + imageSize);
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The standard file header: total size at offset 2, and the offset of the pixel data at offset
    // 10.
    PutU32(bytes.data() + 2, static_cast<std::uint32_t>(bytes.size()));
    PutU32(bytes.data() + 10, static_cast<std::uint32_t>(headSize));
    BitmapInfo info = MakeGreyBitmapInfo();
    SetBitmapSize(info, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  static_cast<std::uint32_t>(imageSize));
    std::memcpy(bytes.data() + kBmpFileHeaderSize, info.data(), info.size());
    for (int row = 0; row < height; ++row)  // bottom row first
        std::memcpy(bytes.data() + headSize + rowSize * static_cast<std::size_t>(height - 1 - row),
                    pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

CisCalibrationRun::CisCalibrationRun(ICisCalibrationHost& host, fs::path base)
    : m_Host(host), m_Base(std::move(base))
{
}

void CisCalibrationRun::StartOver()
{
    // The model is read afresh, so a model the operator changed after a kWrongModel warning takes
    // effect on a start over.
    InitCisParameters(m_Host.CisModel(), *m_Block, *m_Table, *m_Unit);
    m_Saturated = false;
    m_Stage = 1;
    m_ImageCount = 0;
    m_Selector = 0;
}

void CisCalibrationRun::Run()
{
    // One buffer serves every capture of the run. The host reports how much of it it filled.
    std::vector<std::uint8_t> buffer(kCisCaptureBufferSize);
    StartOver();
    if (!m_Host.Confirm(kPutPaperIn))
        return;
    bool end = false;
    // The loop ends when a pass sets end, when the host stops running, or when a pass returns
    // false.
    while (!end && m_Host.Running())
        if (!CaptureAndAnswer(buffer, end))
            return;
}

// One pass; false when the run ends at once.
bool CisCalibrationRun::CaptureAndAnswer(std::vector<std::uint8_t>& buffer, bool& end)
{
    // Non-colour models always capture with selector -1. Colour models use the selector set by the
    // stages: 0 at first, then 1 from the colour stage on.
    if (!IsColourModel(m_Host.CisModel()))
        m_Selector = -1;
    std::size_t size = 0;
    if (m_Host.Capture(m_Selector, *m_Block, buffer, size) < 0) {
        LogInfo("CIS校准：采集图像失败");
        return false;
    }
    // The size the host reports is clamped to the buffer, so the analysis never reads past it.
    const int result = AnalyseCisCapture(std::span<const std::uint8_t>(buffer.data(), std::min(size, buffer.size())));
    switch (result) {
    case calibration::kCaptureAgain:
        return true;
    case calibration::kTakePaperOut:
        return m_Host.Confirm(kTakePaperOut);
    case calibration::kDone:
        end = true;
        return UploadBlock();
    case kCaptureRefused:
        m_Host.Confirm(kBadCapture);
        return false;
    default:
        break;
    }
    // kRetry captures again at the same stage without a reset; kStartOver re-initialises first;
    // kAbort, or any other choice, ends the run.
    const int choice = m_Host.Warn(CalibrationWarningText(result));
    if (choice == calibration::kStartOver)
        StartOver();
    return choice == calibration::kStartOver || choice == calibration::kRetry;
}

bool CisCalibrationRun::UploadBlock()
{
    if (!m_Host.Confirm(kUploading))
        return false;
    // A failed upload is only reported. True is returned either way, and end is already set, so
    // the run finishes.
    const bool uploaded = m_Host.Upload(*m_Block) >= 0;
    LogInfo(uploaded ? "CIS参数上传成功" : "CIS参数上传失败");
    m_Host.Confirm(uploaded ? kUploaded : kUploadFailed);
    return true;
}

int CisCalibrationRun::AnalyseCisCapture(std::span<const std::uint8_t> capture)
{
    // The folders are made on every pass, before the capture is checked, so each stage can save
    // into them.
    m_Host.ShowImages(0);
    MakeFolders({Adjust() / "white", Adjust() / "black", Adjust() / "rgb"});
    CIS_IMAGE y;
    CIS_IMAGE u;
    if (!SplitCapture(capture, y, u))
        return kCaptureRefused;
    switch (m_Stage) {
    case 1: return AnalyseWhite(y, u);
    case 2: return AnalyseColour(y, u);
    case 3: return AnalyseBlack(y, u);
    // Stage 4, reached only by colour models after the black stage, takes one more capture and
    // then finishes the run without analysing it.
    default: return calibration::kDone;
    }
}

int CisCalibrationRun::AnalyseWhite(const CIS_IMAGE& y, const CIS_IMAGE& u)
{
    SaveImages(Adjust() / "white" / Utf8Path(Numbered("Y标准白", m_ImageCount)),
               Adjust() / "white" / Utf8Path(Numbered("U标准白", m_ImageCount)), y, u);
    m_Host.ShowImages(1);
    const STRIP_STATS4 strips = ComputeStripStats(y, u);
    if (CheckWhiteLevel(strips) < 0)
        return calibration::kWhiteWrong;
    // m_ImageCount is 0 only for the first white capture since the last start over, so the model
    // is checked once per run.
    if (m_ImageCount == 0 && CheckCisModel(strips, m_Host.CisModel()) < 0)
        return calibration::kWrongModel;
    SaveCorrectedImages(y, u, *m_Table);
    // The saturation step runs until a pass applies nothing (result 0); m_Saturated then switches
    // it off for the rest of the run.
    const int balanced = BalanceStripGains(strips, *m_Block, !m_Saturated);
    if (balanced == kCisWordOutOfRange)
        return calibration::kWhiteWrong;
    if (balanced < 0)
        return calibration::kCaptureAgain;
    m_Saturated = true;
    // Level words are adjusted only after the gains needed no change. A changed level word means
    // another white capture.
    const int levelled = AdjustLevelWords(*m_Block, y.height, *m_Table, strips);
    if (levelled == kCisWordOutOfRange)
        return calibration::kWhiteWrong;
    if (levelled < 0)
        return calibration::kCaptureAgain;
    SaveImages(Adjust() / "best_white_Y.bmp", Adjust() / "best_white_U.bmp", y, u);
    m_Host.ShowImages(2);
    if (!IsColourModel(m_Host.CisModel())) {
        m_Stage = 3;
        m_Selector = -1;
        return calibration::kTakePaperOut;
    }
    // The colour stage starts every setting pair from the balanced white ones.
    auto& words = m_Block->words;
    words[4099] = words[4103] = words[4101];
    words[4100] = words[4104] = words[4102];
    words[4118] = words[4122] = words[4120];
    words[4119] = words[4123] = words[4121];
    m_Stage = 2;
    m_Selector = 1;
    return calibration::kCaptureAgain;
}

int CisCalibrationRun::AnalyseColour(const CIS_IMAGE& y, const CIS_IMAGE& u)
{
    SaveImages(Adjust() / "rgb" / Utf8Path(Numbered("Y标准白", m_ImageCount)),
               Adjust() / "rgb" / Utf8Path(Numbered("U标准白", m_ImageCount)), y, u);
    m_Host.ShowImages(1);
    const STRIP_STATS6 strips = ComputeColourStripStats(y, u);
    if (CheckColourWhite(strips) < 0)
        return calibration::kWhiteWrong;
    // The unit table is never changed, so the colour stage's "corrected" images are plain copies
    // of the capture.
    SaveCorrectedImages(y, u, *m_Unit);
    const int balanced = BalanceColourGains(strips, *m_Block);
    if (balanced == kCisWordOutOfRange)
        return calibration::kWhiteWrong;
    if (balanced < 0)
        return calibration::kCaptureAgain;
    // The colour stage keeps selector 1 for the black capture.
    m_Stage = 3;
    return calibration::kTakePaperOut;
}

int CisCalibrationRun::AnalyseBlack(const CIS_IMAGE& y, const CIS_IMAGE& u)
{
    SaveImages(Adjust() / "black" / Utf8Path("Y标准黑.bmp"), Adjust() / "black" / Utf8Path("U标准黑.bmp"), y, u);
    m_Host.ShowImages(3);
    const STRIP_STATS4 strips = ComputeStripStats(y, u);
    if (CheckBlackLevel(strips) < 0)
        return calibration::kBlackWrong;
    SaveCorrectedImages(y, u, *m_Table);
    // The gains are worked out in a copy: the table keeps the white levels
    // (and no black levels), so that a retry of the black capture starts
    // from the white capture again instead of from the gains of this pass.
    const auto gains = std::make_unique<CIS_COLUMN_TABLE>(*m_Table);
    if (MeasureBlackLevels(y.height, strips, *gains) < 0)
        return calibration::kBlackNoise;
    if (ComputeColumnGains(y.width, *gains) < 0)
        return calibration::kGainNoise;
    // Only this copy reaches the block; a failed measurement leaves m_Table as the white stage
    // left it.
    FinishCisParameters(*gains, *m_Block);
    // A failed write is only logged; the run still goes on to the upload.
    WriteParameterFile();
    if (!IsColourModel(m_Host.CisModel()))
        return calibration::kDone;
    m_Stage = 4;
    return calibration::kCaptureAgain;
}

void CisCalibrationRun::SaveImages(const fs::path& yPath, const fs::path& uPath, const CIS_IMAGE& y,
                                   const CIS_IMAGE& u)
{
    SaveGreyBmp(yPath, y.width, y.height, y.pixels);
    SaveGreyBmp(uPath, u.width, u.height, u.pixels);
}

template <typename Table>
void CisCalibrationRun::SaveCorrectedImages(const CIS_IMAGE& y, const CIS_IMAGE& u, const Table& table)
{
    std::vector<std::uint8_t> yCopy(y.pixels.begin(), y.pixels.end());
    std::vector<std::uint8_t> uCopy(u.pixels.begin(), u.pixels.end());
    ApplyColumnCorrection(y.width, y.height, yCopy, table.arrays[kYGains], table.arrays[kYOffsets]);
    ApplyColumnCorrection(u.width, u.height, uCopy, table.arrays[kUGains], table.arrays[kUOffsets]);
    MakeFolders({Adjust()});
    SaveGreyBmp(Adjust() / Utf8Path(Numbered("VC_Y源增益", m_ImageCount)), y.width, y.height, yCopy);
    SaveGreyBmp(Adjust() / Utf8Path(Numbered("VC_U源增益", m_ImageCount)), u.width, u.height, uCopy);
    // The raw images are saved under the count from before this increment. A pass that fails its
    // check before this point does not advance the count, so the next capture overwrites those raw
    // files.
    ++m_ImageCount;
}

// Through a temporary file, so that a failed write never leaves half a block.
void CisCalibrationRun::WriteParameterFile()
{
    // On failure the temporary file may remain, and any existing CIS_parameter.bin is left as it
    // was.
    const fs::path path = m_Base / "CIS_parameter.bin";
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(m_Block->words.data()), sizeof(CIS_PARAMETERS));
        if (!file) {
            LogWarning("无法写入CIS_parameter.bin");
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error)
        LogWarning("无法写入CIS_parameter.bin");
}

}  // namespace ostrevan
