// A 199-note running batch from the simulated machine (every note with its
// waveform, serial-number image, two CIS images and two full images) taken
// twice over loopback: by the data channel alone, whose callbacks only
// count, and by the station's window (offscreen), which stores everything,
// writes the full images and draws the running-notes page with timer 6
// running. Prints notes per second of both and their ratio, what reached
// the store against what the machine sent (nothing may be missing), and the
// window's longest stall (the largest gap between ticks of a 10 ms timer).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "CMainFrame.h"
#include "COstrevan2View.h"
#include "data_channel_bench.h"
#include "machine_frames.h"
#include "note_batches.h"
#include "station_folders.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A full batch at MaxRMB 200: notes 0 to 199 of a batch whose first index
// is 0 (index - first must stay below the limit).
constexpr std::uint32_t kNotes = 200;
// The machine's pace: about 20 notes a second (each note's frames are some
// 2.5 MiB), pushed in 1 MiB writes.
constexpr std::size_t kChunk = 1 << 20;
constexpr auto kPause = 20ms;

// Frames of each type in the stream, as the machine sent them.
std::map<std::uint16_t, int> FramesSent(const machinesim::Bytes& stream)
{
    std::map<std::uint16_t, int> sent;
    std::size_t at = 0;
    while (at + sizeof(ostrevan::FRAME_HEADER) <= stream.size()) {
        ostrevan::FRAME_HEADER header;
        std::memcpy(&header, stream.data() + at, sizeof header);
        ++sent[header.code];
        at += sizeof header + header.length;
    }
    return sent;
}

// Seconds the channel alone takes for the stream; nothing when it never connects.
std::optional<double> ThroughChannel(const machinesim::Bytes& stream)
{
    machinesim::DataServer server("127.0.0.1", 0);
    ostrevan::CDataChannel channel;
    std::atomic<bool> ended{false};
    channel.SetNoteCallback([](const std::uint8_t*, std::size_t) {});
    channel.SetWorkEndCallback([&](const std::uint8_t*, std::size_t) { ended = true; });
    if (!benchsupport::StartOnLoopback(channel, server)) {
        channel.Stop();
        return std::nullopt;
    }
    const auto start = Clock::now();
    server.Push(stream, kChunk, kPause);
    while (!ended && Clock::now() - start < 120s)
        std::this_thread::sleep_for(100us);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    channel.Stop();
    return seconds;
}

struct WindowRun {
    double seconds = 0;
    qint64 longestStallMs = 0;
    std::size_t notes = 0, waves = 0, cisImages = 0, fullImages = 0, serialImages = 0, savedFiles = 0;
};

WindowRun ThroughWindow(const machinesim::Bytes& stream, const fs::path& base)
{
    machinesim::DataServer data("127.0.0.1", 0);
    fs::create_directories(base / "config");
    std::ofstream(base / "config/config.ini") << "[SerialOption]\nComName=\n[NetworkOption]\nIP Address=127.0.0.1\n"
                                                 "[Network Param]\nCMD TCP Port=1\nData TCP Port="
                                              << data.Port() << "\n[RunCashOption]\nSaveWave=1\nSaveCISImg=1\n"
                                              << "[KVXParaName]\nname=不配置\n";
    std::ofstream(base / "config/KVXParaConfig.ini") << "\n";
    ostrevan::OverrideBaseFolder(base.string());

    WindowRun run;
    ostrevan::CMainFrame frame;
    if (!frame.Create())
        return run;
    frame.resize(1400, 900);
    frame.ActivateFrame();
    frame.show();
    frame.View()->ChooseTab(ostrevan::tab::kRunCash);
    ostrevan::FrameCore& core = frame.Core();
    const auto until = [&](auto condition, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (!condition() && Clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    until([&] { return core.DataLinkUp(); }, 20s);

    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, sinceTick.restart());
    });
    ticker.start(10);
    std::thread pusher;
    const auto start = Clock::now();
    pusher = std::thread([&] { data.Push(stream, kChunk, kPause); });
    until([&] { return core.Data().Notes().size() == kNotes && !core.Flags().batchRunning; }, 300s);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ticker.stop();
    pusher.join();

    ostrevan::CMachineData& store = core.Data();
    run.notes = store.Notes().size();
    run.waves = store.WaveSlotCount();
    run.cisImages = store.CisImages().RecordCount();
    run.fullImages = store.FullImageIndexes().size();
    run.serialImages = store.SerialImages().RecordCount();
    for (const auto& entry : fs::directory_iterator(store.BatchPath()))
        run.savedFiles += entry.path().extension() == ".mp8" ? 1 : 0;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path base = fs::temp_directory_path() / ("bench_note_batch_" + std::to_string(::getpid()));
    fs::create_directories(base / "bin");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((base / "settings").string()));  // the window's look
    QApplication application(argc, argv);

    machinesim::RunningBatchOptions options;
    options.notes = kNotes;
    const machinesim::Bytes stream = machinesim::RunningBatch(options);
    const auto sent = FramesSent(stream);
    const std::optional<double> channel = ThroughChannel(stream);
    if (!channel) {
        std::printf("the data channel did not connect to the simulated machine\n");
        fs::remove_all(base);
        return 1;
    }
    const double channelSeconds = *channel;
    const WindowRun window = ThroughWindow(stream, base);
    fs::remove_all(base);

    std::printf("batch: %u notes, %.1f MiB, frames sent: notes %d, waves %d, serial images %d, CIS images %d, "
                "full images %d, work end %d\n",
                kNotes, static_cast<double>(stream.size()) / (1 << 20), sent.at(0x0B01), sent.at(0x0B02),
                sent.at(0x0B04), sent.at(0x0B05) + sent.at(0x0B06), sent.at(0x0B0D) + sent.at(0x0B0E),
                sent.at(0x0B03));
    std::printf("pushed at %zu KiB every %lld ms\n", kChunk / 1024, static_cast<long long>(kPause.count()));
    std::printf("data channel alone: %.3f s, %.0f notes/s\n", channelSeconds, kNotes / channelSeconds);
    std::printf("through the window: %.3f s, %.0f notes/s, longest stall of the window %lld ms\n", window.seconds,
                kNotes / window.seconds, static_cast<long long>(window.longestStallMs));
    std::printf("in the store: notes %zu, wave slots %zu, CIS image slots %zu, full images %zu (%zu .mp8 files), "
                "serial-number images %zu\n",
                window.notes, window.waves, window.cisImages, window.fullImages, window.savedFiles,
                window.serialImages);
    std::printf("window / channel alone: %.2f\n", channelSeconds / window.seconds);
    const bool complete = window.notes == kNotes && window.waves == kNotes && window.cisImages == kNotes
        && window.fullImages == 2 * kNotes && window.savedFiles == 2 * kNotes && window.serialImages == kNotes;
    std::printf("missing notes, waves or images: %s\n", complete ? "none" : "SOME");
    return complete ? 0 : 1;
}
