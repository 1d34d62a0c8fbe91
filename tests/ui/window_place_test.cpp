// The programmer's window placed by the program itself, started and closed
// again and again on X servers of the test's own, with a window manager
// (openbox) and without one, as a user starts it: its frame (title bar and
// borders included) seen from outside the program.

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WaitFor.h"
#include "XWindows.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::TempFolder;
using testsupport::WaitFor;
using testsupport::XFrame;

// Each wait ends with what it waits for (the window shown, the program
// ended, the frame placed); the limits only end a wait for something that
// never comes, and are far above what a start takes on a busy machine.
constexpr auto StartLimit = std::chrono::seconds(120);
constexpr auto PlaceLimit = std::chrono::seconds(60);

// The settings' window states.
constexpr int WindowStateNormal = 0;
constexpr int WindowStateMaximised = 2;

struct Screen {
    int Width;
    int Height;
};

struct SavedGeometry {
    int ClientWidth;
    int ClientHeight;
    int Left;
    int Top;
};

// The program copied into the test's folder: its settings file lies beside
// it, so every start of this test reads what the last one wrote.
class WindowPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder_.Path() / "program");
        fs::copy_file(BRIMVO_PROGRAM, Program());
    }

    fs::path Program() const { return folder_.Path() / "program/brimvo"; }
    fs::path SettingsFile() const { return folder_.Path() / "program/brimvoConfig.ini"; }

    void SaveGeometry(const SavedGeometry& g, int language, int state = WindowStateNormal) const
    {
        testsupport::WriteFile(SettingsFile(), "[FileSetting]\nlanguage=" + std::to_string(language)
                                                   + "\n[FormWindow]\nWindowState=" + std::to_string(state)
                                                   + "\nWindowClientHeight96=" + std::to_string(g.ClientHeight)
                                                   + "\nWindowClientWidth96=" + std::to_string(g.ClientWidth)
                                                   + "\nWindowLeft96=" + std::to_string(g.Left)
                                                   + "\nWindowTop96=" + std::to_string(g.Top) + "\n");
    }

    SavedGeometry SavedNow() const
    {
        const std::string text = testsupport::ReadText(SettingsFile());
        const auto key = [&text](const std::string& name) {
            std::smatch found;
            const std::regex line("\n" + name + "96=(-?\\d+)\n");
            return std::regex_search(text, found, line) ? std::stoi(found[1]) : -99999;
        };
        return {key("WindowClientWidth"), key("WindowClientHeight"), key("WindowLeft"), key("WindowTop")};
    }

    // The program started on the test's display (first-start language
    // from LANG), until it is closed.
    class Running {
    public:
        Running(const fs::path& program, const std::string& lang)
            : process_({program.string()}, {"LANG=" + lang, "LC_ALL=", "LC_MESSAGES=", "QT_QPA_PLATFORM=xcb"})
        {
            EXPECT_TRUE(WaitFor(
                [&] { return (window_ = testsupport::FindProgramWindow("brimvo")) || !process_.Running(); },
                StartLimit));
            if (!window_)
                ADD_FAILURE() << "no window";
        }

        // Waits until the window's frame satisfies placed; the frame it was
        // last seen with.
        XFrame WaitForFrame(const std::function<bool(const XFrame&)>& placed)
        {
            if (!window_)
                return {};
            std::optional<XFrame> frame;
            const bool settled = WaitFor(
                [&] {
                    if (const auto seen = testsupport::WindowFrame(*window_))
                        frame = seen;
                    return frame && placed(*frame);
                },
                PlaceLimit);
            EXPECT_TRUE(frame.has_value());
            if (frame) {
                EXPECT_TRUE(settled) << *frame;
            }
            return frame.value_or(XFrame{});
        }

        // The window manager's maximise or restore, as its title bar's
        // button does it.
        void Maximise(bool maximised)
        {
            if (window_) {
                EXPECT_TRUE(testsupport::AskToMaximise(*window_, maximised));
            }
        }

        // Closes the window as its close button does.
        void Close()
        {
            if (window_) {
                EXPECT_TRUE(testsupport::AskToClose(*window_));
            }
            EXPECT_TRUE(process_.WaitForExit(StartLimit));
        }

    private:
        ChildProcess process_;
        std::optional<std::uint32_t> window_;
    };

    // Starts the program, waits until its window's frame satisfies placed,
    // and closes it. The frame it was last seen with.
    XFrame StartAndClose(const std::string& lang, const std::function<bool(const XFrame&)>& placed)
    {
        Running program(Program(), lang);
        const XFrame frame = program.WaitForFrame(placed);
        program.Close();
        return frame;
    }

    int SavedState() const
    {
        std::smatch found;
        const std::string text = testsupport::ReadText(SettingsFile());
        return std::regex_search(text, found, std::regex("\nWindowState=(\\d+)\n")) ? std::stoi(found[1]) : -1;
    }

    TempFolder folder_;
};

bool Inside(const XFrame& f, const Screen& s)
{
    return f.Left >= 0 && f.Top >= 0 && f.Left + f.FrameWidth <= s.Width && f.Top + f.FrameHeight <= s.Height;
}

// Restarts, each closed where it came up: the frame never moves and the
// settings keep the same numbers (the frame's place, the inside's size),
// also for a window the user made smaller than its content (it scrolls).
TEST_F(WindowPlaceTest, RestartsLeaveTheFrameWhereItWas)
{
    struct Case {
        const char* what;
        Screen screen;
        SavedGeometry left;
        int starts;
    };
    const Case cases[] = {
        {"ten restarts", {1280, 800}, {860, 640, 300, 120}, 10},
        {"made small", {1280, 800}, {400, 300, 301, 170}, 2},
        {"made small on 800x600", {800, 600}, {600, 450, 100, 60}, 2},
    };
    for (const Case& c : cases) {
        for (const bool windowManager : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (windowManager ? ", openbox" : ", no window manager"));
            const testsupport::XvfbDisplay display(c.screen.Width, c.screen.Height);
            std::unique_ptr<testsupport::WindowManager> manager;
            if (windowManager)
                manager = std::make_unique<testsupport::WindowManager>();
            const SavedGeometry& left = c.left;
            SaveGeometry(left, 1);
            for (int start = 1; start <= c.starts; ++start) {
                const XFrame frame = StartAndClose("C", [&left](const XFrame& f) {
                    return f.Left == left.Left && f.Top == left.Top && f.ClientWidth == left.ClientWidth
                        && f.ClientHeight == left.ClientHeight;
                });
                std::cout << c.what << (windowManager ? ", openbox" : ", bare") << " start " << start << ": "
                          << frame << "\n";
                const SavedGeometry saved = SavedNow();
                EXPECT_EQ(saved.Left, left.Left) << "start " << start;
                EXPECT_EQ(saved.Top, left.Top) << "start " << start;
                EXPECT_EQ(saved.ClientWidth, left.ClientWidth) << "start " << start;
                EXPECT_EQ(saved.ClientHeight, left.ClientHeight) << "start " << start;
            }
        }
    }
}

// Whatever was saved, the frame comes up inside the screen: a first start
// on a small screen in either language, and a later start on a screen
// smaller than the one the window was closed on (it then takes the whole
// screen). What is saved at close is the frame it had.
TEST_F(WindowPlaceTest, EveryStartPutsTheWholeFrameOnTheScreen)
{
    struct Case {
        const char* what;
        Screen screen;
        std::optional<SavedGeometry> saved;
        const char* lang;
        bool fillsScreen;
    };
    const SavedGeometry closedWide{1000, 700, 900, 50};
    const Case cases[] = {
        {"first start, English", {760, 560}, std::nullopt, "C", false},
        {"first start, Chinese", {760, 560}, std::nullopt, "zh_CN.UTF-8", false},
        {"closed at x 900 on 1280x800", {800, 600}, closedWide, "C", true},
        {"closed larger than the screen", {760, 560}, SavedGeometry{1240, 780, 10, 10}, "C", true},
    };
    for (const bool windowManager : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (windowManager ? ", openbox" : ", no window manager"));
            fs::remove(SettingsFile());
            if (c.saved)
                SaveGeometry(*c.saved, 1);
            const testsupport::XvfbDisplay display(c.screen.Width, c.screen.Height);
            std::unique_ptr<testsupport::WindowManager> manager;
            if (windowManager)
                manager = std::make_unique<testsupport::WindowManager>();
            const XFrame frame = StartAndClose(c.lang, [&c](const XFrame& f) { return Inside(f, c.screen); });
            std::cout << c.what << (windowManager ? ", openbox" : ", bare") << " on " << c.screen.Width << "x"
                      << c.screen.Height << ": " << frame << "\n";
            EXPECT_TRUE(Inside(frame, c.screen)) << frame;
            if (c.fillsScreen) {
                EXPECT_EQ(frame.FrameWidth, c.screen.Width);
                EXPECT_EQ(frame.FrameHeight, c.screen.Height);
            }
            const SavedGeometry saved = SavedNow();
            EXPECT_EQ(saved.Left, frame.Left);
            EXPECT_EQ(saved.Top, frame.Top);
            EXPECT_EQ(saved.ClientWidth, frame.ClientWidth);
            EXPECT_EQ(saved.ClientHeight, frame.ClientHeight);
        }
    }
}

// Closed maximised, the window keeps its normal place and size beside the
// maximised state: started again it comes up maximised, and restored it
// is where and as large as it was before it was maximised; closed
// maximised again, it keeps them. Without a window manager nobody
// maximises it: it shows at its normal place.
TEST_F(WindowPlaceTest, AMaximisedCloseKeepsTheNormalPlaceAndSize)
{
    const Screen screen{1280, 800};
    const SavedGeometry normal{795, 564, 200, 150};
    const auto isNormal = [&normal](const XFrame& f) {
        return f.Left == normal.Left && f.Top == normal.Top && f.ClientWidth == normal.ClientWidth
            && f.ClientHeight == normal.ClientHeight;
    };
    const auto isMaximised = [&screen](const XFrame& f) {
        return f.FrameWidth == screen.Width && f.FrameHeight == screen.Height;
    };
    const auto expectSaved = [this, &normal](int state) {
        const SavedGeometry saved = SavedNow();
        EXPECT_EQ(SavedState(), state);
        EXPECT_EQ(saved.Left, normal.Left);
        EXPECT_EQ(saved.Top, normal.Top);
        EXPECT_EQ(saved.ClientWidth, normal.ClientWidth);
        EXPECT_EQ(saved.ClientHeight, normal.ClientHeight);
    };
    SaveGeometry(normal, 1, WindowStateMaximised);
    {
        const testsupport::XvfbDisplay display(screen.Width, screen.Height);
        const testsupport::WindowManager manager;
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("started maximised, closed, start " + std::to_string(start));
            std::cout << "maximised: " << StartAndClose("C", isMaximised) << "\n";
            expectSaved(WindowStateMaximised);
        }
        SCOPED_TRACE("started maximised, restored, closed");
        Running program(Program(), "C");
        program.WaitForFrame(isMaximised);
        program.Maximise(false);
        std::cout << "restored: " << program.WaitForFrame(isNormal) << "\n";
        program.Close();
        expectSaved(WindowStateNormal);
    }
    SCOPED_TRACE("started maximised without a window manager, closed");
    SaveGeometry(normal, 1, WindowStateMaximised);
    const testsupport::XvfbDisplay display(screen.Width, screen.Height);
    std::cout << "bare: " << StartAndClose("C", isNormal) << "\n";
    expectSaved(WindowStateMaximised);
}

}  // namespace
