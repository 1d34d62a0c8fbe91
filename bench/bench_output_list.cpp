// The output pane's console list (offscreen, shown as in the window) filled
// to its line limit with 1,000, 10,000 and 50,000 lines of mixed widths,
// then flushed with 10 new lines at a time, as the pane's timer does: each
// flush takes 10 lines off the top and adds 10 at the bottom. The time of a
// flush runs until the window's thread is idle again (layout and painting
// included). Prints the median flush of each size, and last the ratio of
// the 50,000-line flush to the 1,000-line one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "COutputList.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinesPerFlush = 10;
constexpr int kFlushes = 40;

// Console-like lines of 10 to about 140 characters; one in 997 much wider.
QString Line(int n)
{
    QString line = QString("ADC %1: ").arg(n);
    line += QString((n * 37) % 130, QChar('0' + n % 10));
    if (n % 997 == 0)
        line += QString(300, 'W');
    return line;
}

QStringList Lines(int first, int count)
{
    QStringList lines;
    for (int n = first; n < first + count; ++n)
        lines.push_back(Line(n));
    return lines;
}

// Milliseconds of the median of kFlushes flushes into a list holding held lines.
double MedianFlushMs(int held)
{
    ostrevan::COutputList list;
    list.resize(1200, 220);
    list.show();
    const int limit = held - 1;  // the list keeps limit + 1 lines
    list.AddLines(Lines(0, held), limit);
    QApplication::processEvents();
    std::vector<double> times;
    int next = held;
    for (int flush = 0; flush < kFlushes; ++flush) {
        const QStringList lines = Lines(next, kLinesPerFlush);
        next += kLinesPerFlush;
        const auto start = Clock::now();
        list.AddLines(lines, limit);
        QApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int sizes[] = {1000, 10000, 50000};
    std::vector<double> ms;
    for (int held : sizes) {
        ms.push_back(MedianFlushMs(held));
        std::printf("flush of %d lines with %d held: %.3f ms (median of %d)\n", kLinesPerFlush, held, ms.back(),
                    kFlushes);
    }
    std::printf("flush 10000/1000: %.2f\n", ms[1] / ms[0]);
    std::printf("flush 50000/1000: %.2f\n", ms[2] / ms[0]);
    return 0;
}
