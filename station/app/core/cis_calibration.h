#pragma once

// The CIS calibration run: it leads the operator through the white, colour
// and black captures, analyses each one, changes the parameter block and
// captures again until every stage has met its targets, then uploads the
// block. Everything outside the run (the machine, the operator, the window)
// is reached through ICisCalibrationHost; the run blocks its own thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cis_analysis.h"
#include "machine_frames.h"

namespace ostrevan {

// Results of AnalyseCisCapture.
namespace calibration {
inline constexpr int kCaptureAgain = 0;
inline constexpr int kTakePaperOut = 1;
inline constexpr int kDone = 2;
inline constexpr int kWrongModel = -10;
inline constexpr int kGainNoise = -5;
inline constexpr int kBlackNoise = -4;
inline constexpr int kWhiteWrong = -3;
inline constexpr int kBlackWrong = -2;
// The operator's choices in the warning dialog.
inline constexpr int kAbort = 0;
inline constexpr int kStartOver = 1;
inline constexpr int kRetry = 2;
}  // namespace calibration

// The warning text of a failed analysis; empty for other results.
std::string CalibrationWarningText(int result);

class ICisCalibrationHost {
public:
    virtual ~ICisCalibrationHost() = default;
    // The model the operator chose (0 to 3), read at every use.
    virtual int CisModel() = 0;
    // false once the run was cancelled.
    virtual bool Running() = 0;
    // The machine's requests: negative on failure.
    virtual int Capture(std::int32_t selector, const CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                        std::size_t& size) = 0;
    virtual int Upload(const CIS_PARAMETERS& block) = 0;
    // Has the window show the calibration images of kind 0 to 3; returns
    // once they are shown.
    virtual void ShowImages(int kind) = 0;
    // A message the operator confirms; false when it could not be shown
    // (the window is closing).
    virtual bool Confirm(const std::string& text) = 0;
    // The warning dialog: calibration::kAbort, kStartOver or kRetry.
    virtual int Warn(const std::string& text) = 0;
};

// Writes a w x h 8-bit grey BMP (1078 bytes of head, rows bottom up).
bool WriteGreyBmp(const std::filesystem::path& path, int width, int height, std::span<const std::uint8_t> pixels);

// One calibration run. Images go under <base>/adjust, "CIS_parameter.bin"
// into <base>.
class CisCalibrationRun {
public:
    CisCalibrationRun(ICisCalibrationHost& host, std::filesystem::path base);

    // The whole run (the thread's body).
    void Run();

private:
    // One analysis of the capture in the buffer; see calibration::.
    int AnalyseCisCapture(std::span<const std::uint8_t> capture);
    void StartOver();
    bool CaptureAndAnswer(std::vector<std::uint8_t>& buffer, bool& end);
    bool UploadBlock();
    int AnalyseWhite(const CIS_IMAGE& y, const CIS_IMAGE& u);
    int AnalyseColour(const CIS_IMAGE& y, const CIS_IMAGE& u);
    int AnalyseBlack(const CIS_IMAGE& y, const CIS_IMAGE& u);
    void SaveImages(const std::filesystem::path& yPath, const std::filesystem::path& uPath, const CIS_IMAGE& y,
                    const CIS_IMAGE& u);
    template <typename Table>
    void SaveCorrectedImages(const CIS_IMAGE& y, const CIS_IMAGE& u, const Table& table);
    void WriteParameterFile();
    std::filesystem::path Adjust() const { return m_Base / "adjust"; }

    ICisCalibrationHost& m_Host;
    std::filesystem::path m_Base;
    std::unique_ptr<CIS_PARAMETERS> m_Block = std::make_unique<CIS_PARAMETERS>();
    std::unique_ptr<CIS_COLUMN_TABLE> m_Table = std::make_unique<CIS_COLUMN_TABLE>();
    std::unique_ptr<CIS_UNIT_TABLE> m_Unit = std::make_unique<CIS_UNIT_TABLE>();
    int m_Stage = 1;
    int m_ImageCount = 0;
    std::int32_t m_Selector = 0;
    bool m_Saturated = false;  // the saturation step is done for this run
};

}  // namespace ostrevan
