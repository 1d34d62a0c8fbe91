#pragma once

// The pop-up (波形显示) that shows one wave large on the fixed range, with a
// cursor and a readout of the sample under it.

#include <cstdint>
#include <vector>

#include <QDialog>

namespace ostrevan {

class CShowWave : public QDialog {
    Q_OBJECT
public:
    explicit CShowWave(QWidget* parent = nullptr);

    void SetWave(std::vector<std::int32_t> samples, const QString& name);
    const std::vector<std::int32_t>& Samples() const { return m_Samples; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<std::int32_t> m_Samples;
    QPoint m_Mouse;
};

}  // namespace ostrevan
