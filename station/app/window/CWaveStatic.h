#pragma once

// One small panel of the waveform view: a wave drawn green (or red when
// the note's waves are not valid) on black, with its name.

#include <cstdint>
#include <span>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

namespace ostrevan {

class CWaveStatic : public QWidget {
    Q_OBJECT
public:
    explicit CWaveStatic(QWidget* parent = nullptr);

    void SetWave(std::vector<std::int32_t> samples, const QString& title, bool autoRange);
    void SetLineColour(const QColor& colour) { m_LineColour = colour; }
    const std::vector<std::int32_t>& Samples() const { return m_Samples; }
    const QString& Title() const { return m_Title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::int32_t> m_Samples;
    QString m_Title;
    bool m_AutoRange = true;
    QColor m_LineColour = QColor(0, 255, 0);
};

// Draws samples as the panels and the pop-up do, on a black width x height area.
void PaintWave(class QPainter& painter, std::span<const std::int32_t> samples, bool autoRange, const QColor& line,
               int width, int height);

}  // namespace ostrevan
