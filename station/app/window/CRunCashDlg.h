#pragma once

// The running-notes page (走钞): learning with its results, the batch's
// notes in the results grid, the current note's serial-number image and
// the waveform view.

#include <array>
#include <cstdint>
#include <vector>

#include "CBasicDlg.h"
#include "note_rows.h"

class QLineEdit;
class QPushButton;

namespace ostrevan {

class CImgShow;
class CNoteGrid;
class COperateResult;
class CWaveDlg;
class FrameCore;

class CRunCashDlg : public CBasicDlg {
    Q_OBJECT
public:
    explicit CRunCashDlg(QWidget* parent = nullptr);

    // The frame that the page's buttons, grid and view talk to.
    void AttachFrame(FrameCore* frame);

    void UpdatePage(int type, CMachineData& data) override;
    void MovePage(const QRect& rect) override;
    QSize minimumSizeHint() const override;
    void LoadSettings(const CONFIG_PATHS& paths) override;
    void ResetPage() override;

    CNoteGrid* Grid() const { return m_Grid; }
    CWaveDlg* WaveView() const { return m_WaveDlg; }
    QPushButton* AdaptiveButton() const { return m_Adaptive; }
    QLineEdit* MakerEdit() const { return m_Maker; }
    // Indicators 0 .. 2: the three trainings of adaptive learning; 3: tape learning.
    COperateResult* Indicator(int k) const { return m_Indicators.at(static_cast<std::size_t>(k)); }
    CImgShow* SerialView() const { return m_SerialView; }
    const NoteRows& Rows() const { return m_Rows; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int GridAreaWidth() const;
    void ShowLearningResults(const CMachineData& data);
    void ShowSerialImage(CMachineData& data);
    void StartLearning(bool tape);

    FrameCore* m_Frame = nullptr;
    QRect m_PageRect;
    CWaveDlg* m_WaveDlg;
    CNoteGrid* m_Grid;
    QPushButton* m_Adaptive;
    QPushButton* m_Tape;
    QLineEdit* m_Maker;
    CImgShow* m_SerialView;
    std::array<COperateResult*, 4> m_Indicators{};
    // The shown serial-number image's pixels: the store's slot is reused
    // when a new batch starts, so the view draws from this copy.
    std::vector<std::uint8_t> m_SerialPixels;
    NoteRows m_Rows;
};

}  // namespace ostrevan
