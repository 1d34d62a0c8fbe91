// The output pane's console list (offscreen, shown as in the window) filled
// to its line limit with 1,000, 10,000 and 50,000 lines of mixed widths,
// Chinese and ASCII lines in turn as the station's panes show them, then
// flushed with 10 new lines at a time, as the pane's timer does: each
// flush takes 10 lines off the top and adds 10 at the bottom. A flush is
// timed until the window's thread is idle again (layout and painting
// included). The three lists are flushed in turn, round after round, so
// that a busy machine slows them alike. Prints the median flush of each,
// and last the ratio of the 50,000-line flush to the 1,000-line one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "COutputList.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinesPerFlush = 10;
constexpr int kRounds = 100;
constexpr int kHeld[] = {1000, 10000, 50000};

// Console-like lines of 10 to about 140 characters, every other one
// Chinese (which measures taller than ASCII); one in 997 much wider.
QString Line(int n)
{
    QString line;
    if (n % 2 == 0) {
        line = QString("ADC %1: ").arg(n);
        line += QString((n * 37) % 130, QChar('0' + n % 10));
    } else {
        line = QString("CIS学习状态 %1: ").arg(n);
        line += QString((n * 37) % 65, n % 3 ? QChar(u'成') : QChar(u'功'));
    }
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

struct HeldList {
    int held = 0;
    std::unique_ptr<ostrevan::COutputList> list;
    int next = 0;
    std::vector<double> flushMs;
};

// Milliseconds of one flush of the next lines.
double Flush(HeldList& held)
{
    const QStringList lines = Lines(held.next, kLinesPerFlush);
    held.next += kLinesPerFlush;
    const auto start = Clock::now();
    held.list->AddLines(lines, held.held - 1);  // the list keeps limit + 1 lines
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::vector<HeldList> lists;
    for (int held : kHeld) {
        HeldList entry;
        entry.held = held;
        entry.list = std::make_unique<ostrevan::COutputList>();
        entry.list->resize(1200, 220);
        entry.list->show();
        entry.list->AddLines(Lines(0, held), held - 1);
        entry.next = held;
        lists.push_back(std::move(entry));
    }
    QApplication::processEvents();
    for (int round = 0; round < kRounds; ++round) {
        for (HeldList& held : lists)
            held.flushMs.push_back(Flush(held));
    }
    std::vector<double> medians;
    for (const HeldList& held : lists) {
        medians.push_back(Median(held.flushMs));
        std::printf("flush of %d lines with %d held: %.3f ms (median of %d)\n", kLinesPerFlush, held.held,
                    medians.back(), kRounds);
    }
    std::printf("flush 10000/1000: %.2f\n", medians[1] / medians[0]);
    std::printf("flush 50000/1000: %.2f\n", medians[2] / medians[0]);
    return 0;
}
