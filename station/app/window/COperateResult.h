#pragma once

// A result indicator: a green tick (0), red cross (1), blue question mark
// (2) or orange exclamation mark (3) stretched over the control, white (4),
// or nothing for any other state.

#include <QWidget>

namespace ostrevan {

class COperateResult : public QWidget {
    Q_OBJECT
public:
    explicit COperateResult(QWidget* parent = nullptr);

    int State() const { return m_State; }
    void SetState(int state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_State = 4;
};

}  // namespace ostrevan
