/*
 * Collects serial console lines and error texts from any thread into two queues, each guarded by
 * its own mutex. On the thread that owns the timer, a tick every kFlushMs swaps each queue out and
 * hands its lines to the matching COutputList with the shared line limit. Serial lines go through
 * SerialListText, which can drop a line or change its text. Error texts go in unchanged.
 */
#include "COutputWnd.h"

#include <QApplication>
#include <QTabWidget>

#include "COutputList.h"
#include "output_text.h"

namespace ostrevan {

COutputWnd::COutputWnd(QWidget* parent)
    : QDockWidget("输出", parent), m_SerialList(new COutputList), m_ErrorList(new COutputList)
{
    setObjectName("OutputPane");
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->setTabPosition(QTabWidget::South);
    // The lists already exist from the initializer list, so setting their font here is valid
    // before they join the tabs.
    ApplyFont();
    tabs->addTab(m_SerialList, "串口");
    tabs->addTab(m_ErrorList, "错误");
    setWidget(tabs);
    // Serial lines are flushed before error texts on each tick.
    connect(&m_Timer, &QTimer::timeout, this, [this] {
        FlushSerialLines();
        FlushErrorLines();
    });
    m_Timer.start(kFlushMs);
}

void COutputWnd::ApplyFont()
{
    m_SerialList->setFont(QApplication::font());
    m_ErrorList->setFont(QApplication::font());
}

void COutputWnd::AddSerialLine(const std::string& line)
{
    // The lock is held only for the push. A flush holds it only for a swap, so a producer never
    // waits on the lists.
    std::lock_guard lock(m_SerialMutex);
    m_SerialQueue.push_back(line);
}

void COutputWnd::AddErrorLine(const std::string& text)
{
    std::lock_guard lock(m_ErrorMutex);
    m_ErrorQueue.push_back(text);
}

void COutputWnd::SetLineLimit(int limit)
{
    // The new limit takes effect at the next flush. Lines already held are trimmed only then.
    m_LineLimit = limit;
}

void COutputWnd::FlushSerialLines()
{
    std::vector<std::string> queued;
    {
        std::lock_guard lock(m_SerialMutex);
        // The swap leaves the queue empty and takes its lines in arrival order. Lines added after
        // it wait for the next tick.
        queued.swap(m_SerialQueue);
    }
    QStringList lines;
    for (const std::string& line : queued) {
        std::string shown;
        // Only lines for which SerialListText returns true are shown, as the text it writes into
        // shown.
        if (SerialListText(line, shown))
            lines.push_back(QString::fromStdString(shown));
    }
    m_SerialList->AddLines(lines, m_LineLimit);
}

void COutputWnd::FlushErrorLines()
{
    std::vector<std::string> queued;
    {
        std::lock_guard lock(m_ErrorMutex);
        queued.swap(m_ErrorQueue);
    }
    QStringList lines;
    for (const std::string& text : queued)
        lines.push_back(QString::fromStdString(text));
    m_ErrorList->AddLines(lines, m_LineLimit);
}

}  // namespace ostrevan
