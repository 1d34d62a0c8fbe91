#pragma once

// The waveform view of the running-notes page: 22 wave panels of the
// current note, the thumbnail of its CIS image in the place of the last two,
// paging controls and the axis choice under them; the large wave pop-up and
// the CIS image viewer open from it.

#include <array>
#include <functional>
#include <string>

#include <QImage>
#include <QWidget>

#include "machine_data.h"
#include "wave_plot.h"

class QComboBox;
class QPainter;
class QLineEdit;
class QPushButton;

namespace ostrevan {

class CCISImgShow;
class CShowWave;
class CWaveStatic;

class CWaveDlg : public QWidget {
    Q_OBJECT
public:
    explicit CWaveDlg(QWidget* parent = nullptr);

    // WM_USER_SHOW_NOTE: the frame makes the note current and updates the page.
    void SetShowNote(std::function<void(int)> showNote) { m_ShowNote = std::move(showNote); }
    // Places the children for the layout rectangle (page coordinates).
    void Layout(int left, int top, int right, int bottom);
    // Update types 0 (waves, thumbnail, repaint), 4 (waves), 6 (thumbnail,
    // repaint) and 9 (thumbnail at the next repaint).
    void UpdateView(CMachineData& store, int type);
    // A double click on the page at (x, y), page coordinates.
    void OnPageDblClk(int x, int y);

    CWaveStatic* Panel(int i) const { return m_Panels.at(static_cast<std::size_t>(i)); }
    CShowWave* WavePopup() const { return m_ShowWave; }
    CCISImgShow* ImageViewer() const { return m_Viewer; }
    QLineEdit* NoteEdit() const { return m_Edit; }
    QComboBox* AxisCombo() const { return m_Axis; }
    QPushButton* PreviousButton() const { return m_Previous; }
    QPushButton* NextButton() const { return m_Next; }
    int LinkedNote() const { return m_Link; }
    // The notes counted under the panels ("总张数").
    int NoteCount() const { return m_Count; }
    // Where the thumbnail is drawn (view coordinates), empty when none.
    QRect ThumbnailRect() const;
    // The thumbnail's side label: "正" for the front image, "反" otherwise.
    QString ThumbnailLabel() const { return m_ThumbnailSide == 0 ? "正" : "反"; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowWaves(CMachineData& store);
    void TakeThumbnail(CMachineData& store);
    void ShowCurrent();
    void PaintCount(QPainter& painter) const;
    void Page(int current);

    std::function<void(int)> m_ShowNote;
    WaveCurveSet m_Waves;
    int m_Current = 0;
    int m_Count = 0;
    CShowWave* m_ShowWave;
    CCISImgShow* m_Viewer;
    QLineEdit* m_Edit;
    QPushButton* m_Previous;
    QPushButton* m_Next;
    QComboBox* m_Axis;
    std::array<CWaveStatic*, kWavePanelCount> m_Panels{};
    PlotRect m_Layout;
    QImage m_Thumbnail;
    bool m_ThumbnailPixels = false;
    int m_ThumbnailSide = 0;
    int m_Link = -1;
    std::string m_Folder;
};

}  // namespace ostrevan
