#pragma once

// The docked output pane: the machine's serial console and the error texts,
// each a list fed from a queue that any thread may fill and that the pane
// empties every 500 ms.

#include <mutex>
#include <string>
#include <vector>

#include <QDockWidget>
#include <QTimer>

namespace ostrevan {

class COutputList;

class COutputWnd : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kFlushMs = 500;

    explicit COutputWnd(QWidget* parent = nullptr);

    void AddSerialLine(const std::string& line);
    void AddErrorLine(const std::string& text);
    void SetLineLimit(int limit);
    int LineLimit() const { return m_LineLimit; }

    COutputList* SerialList() const { return m_SerialList; }
    COutputList* ErrorList() const { return m_ErrorList; }

    void FlushSerialLines();
    void FlushErrorLines();
    // Both lists take the desktop's font (at creation, and again when the
    // desktop's font changes).
    void ApplyFont();

private:
    COutputList* m_SerialList;
    COutputList* m_ErrorList;
    std::vector<std::string> m_SerialQueue;
    std::vector<std::string> m_ErrorQueue;
    std::mutex m_SerialMutex;
    std::mutex m_ErrorMutex;
    int m_LineLimit = 10;
    QTimer m_Timer;
};

}  // namespace ostrevan
