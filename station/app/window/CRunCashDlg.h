#pragma once

// The running-notes page (走钞): learning with its results, the batch's
// notes in the results grid, the current note's serial-number image and
// the waveform view.

#include <array>

#include <QImage>

#include "CBasicDlg.h"
#include "note_rows.h"

class QLineEdit;
class QPushButton;

namespace ostrevan {

class CNoteGrid;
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
    void LoadSettings(const CONFIG_PATHS& paths) override;
    void ResetPage() override;

    CNoteGrid* Grid() const { return m_Grid; }
    CWaveDlg* WaveView() const { return m_WaveDlg; }
    QPushButton* AdaptiveButton() const { return m_Adaptive; }
    QPushButton* TapeButton() const { return m_Tape; }
    QLineEdit* MakerEdit() const { return m_Maker; }
    // Indicator k (0 .. 3): 0 good, 1 failed, 2 unknown, 3 failed otherwise, 4 blank.
    int IndicatorState(int k) const { return m_Indicators.at(static_cast<std::size_t>(k)); }
    const QImage& SerialImage() const { return m_SerialImage; }
    const NoteRows& Rows() const { return m_Rows; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowLearningResults(const CMachineData& data);
    void ShowSerialImage(CMachineData& data);
    void StartLearning(bool tape);
    QRect IndicatorRect(int k) const;
    QRect SerialImageRect() const;

    FrameCore* m_Frame = nullptr;
    QRect m_PageRect;
    CWaveDlg* m_WaveDlg;
    CNoteGrid* m_Grid;
    QPushButton* m_Adaptive;
    QPushButton* m_Tape;
    QLineEdit* m_Maker;
    std::array<int, 4> m_Indicators{4, 4, 4, 4};
    QImage m_SerialImage;
    NoteRows m_Rows;
};

}  // namespace ostrevan
