#include "CliRun.h"

#include "CliHost.h"
#include "CliOptions.h"
#include "ImageReaders.h"
#include "JobPreparation.h"
#include "LanguageTexts.h"
#include "PortMenu.h"
#include "PortOpenFailure.h"
#include "PrivateProfile.h"
#include "ProgramFile.h"
#include "SettingsLocation.h"
#include "rscom.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t FlashBase = 0x08000000;
// The STM32 flash region's end (exclusive); a chip's own flash ends where
// its size says.
constexpr std::uint64_t FlashRegionEnd = 0x09000000;
constexpr auto PollPeriod = std::chrono::milliseconds(50);
// After Ctrl+C a job has this long to end by itself before its port is
// taken from it.
constexpr auto StopGrace = std::chrono::seconds(3);
// Continuous programming: chip after chip until interrupted.
constexpr std::uint32_t NextChipRequest = 0x55AA6699;

const std::string CompletionChinese = std::string(CompletionSiteText) + "向您报告，命令执行完毕，一切正常";
const std::string CompletionEnglish = std::string(CompletionSiteText) + ":Mission Complete,Anything Ok!!!";

// Lines of steps that were asked for and failed while the job itself went on.
const std::vector<std::string> FailedStepLines = {
    "写入选项字节失败", "Write Option Bytes Failed",   "写选项字节失败",       "Failed to Write OptionBytes",
    "运行程序失败",     "Reset and Go Failed",         "从0x08000000开始运行失败", "Go from 0x08000000 Failed",
};
const std::vector<std::string> NoChipLines = {"芯片超时无应答，无法连接", "Timeout,Connect Failed",
                                              "停止连接ISP", "Connecting ISP Stoped..."};

class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("stopped") {}
};

class PortNotOpened : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void Note(const std::string& text)
{
    std::cerr << "brimvo-cli: " << text << '\n';
}

// The window's program beside this one (installed together), or in the
// build tree's window folder.
std::string WindowProgramPath()
{
    const fs::path self = ProgramPath();
    const fs::path beside = self.parent_path() / "brimvo";
    const fs::path built = self.parent_path().parent_path() / "ui" / "brimvo";
    if (!fs::exists(beside) && fs::exists(built))
        return built.string();
    return beside.string();
}

std::string SettingsPathFor(const CliOptions& options)
{
    if (options.settingsPath)
        return *options.settingsPath;
    return ChooseSettingsLocation(WindowProgramPath(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")).Path;
}

// The settings as the window would start with them; a file that is missing
// or cannot be read gives the window's defaults, which is said.
JobSettings ReadSettings(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        Note("no settings file " + path + " (" + std::strerror(errno) + "); the window's defaults are used");
        return ReadJobSettings(PrivateProfile(std::string()));
    }
    const PrivateProfile profile(path);
    if (!profile.ReadError().empty() || ::access(path.c_str(), R_OK) != 0) {
        Note("settings file " + path + " cannot be read (" + profile.ReadError()
             + "); the window's defaults are used");
        return ReadJobSettings(PrivateProfile(std::string()));
    }
    return ReadJobSettings(profile);
}

// The port the window would choose: the kept index among the listed ports,
// else the first one.
std::string WindowPort(const JobSettings& settings)
{
    SerialPortSources sources;
    sources.ExtraPortNames = settings.ExtraPortNames;
    std::vector<SSerInfo> ports;
    ListSerialPorts(ports, sources);
    const std::vector<TComPortList> list = BuildPortList(ports, 1, {});
    int index = SavedPortIndex(settings.Form.Port, static_cast<int>(list.size()));
    if (index < 0)
        index = PortIndexAfterRebuild(list, std::string());
    const std::string name = PortNameAt(list, index);
    if (name.empty())
        throw UsageError("no port given (-p NAME) and none found");
    Note("port " + name + ", as the window would choose it");
    return name;
}

std::string WindowBaudText(const JobSettings& settings)
{
    int index = SavedBaudIndex(settings.Form.PortBps, static_cast<int>(BaudItems.size()));
    if (index < 0)
        index = DefaultBaudIndex;
    return BaudItems[static_cast<std::size_t>(index)].Caption;
}

// Why the image file cannot be used, before any reader runs; empty if it can be.
std::string ImageFileProblem(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return path + ": " + std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return path + ": is a folder, not an image file";
    if (!S_ISREG(status.st_mode))
        return path + ": is not a regular file";
    if (status.st_size == 0)
        return path + ": is empty";
    if (std::ifstream probe(path, std::ios::binary); !probe)
        return path + ": cannot be read (" + std::strerror(errno) + ")";
    if (ReaderForFileName(path) == nullptr)
        return path + ": not an image type the readers know (.hex .a79 .sim .txt .s19 .bin)";
    return {};
}

void LoadImage(rscom& engine, const std::string& path)
{
    if (const std::string problem = ImageFileProblem(path); !problem.empty())
        throw UsageError(problem);
    engine.FirmwareImage.fill(0xFF);
    if (LoadProgramImage(engine, path, DefaultBaseCandidates) <= 0)
        throw UsageError(path + ": the image reader refused it (format error, or no data inside the address windows)");
}

EngineControls ControlsFor(const CliOptions& o, const JobSettings& settings, int language)
{
    EngineControls c = EngineControlsOf(settings.Form, settings.Serialization, settings.WriteEnableSuffix, language);
    c.cbVerify = o.verify;
    c.cbSTMExecAfterFlash = o.go;
    c.cbUseRamIsp = o.ramLoader || o.continuous;
    c.cbSTMWriteOption = o.optionBytes;
    c.cbAutoProgram = o.continuous;
    // The window's list shows no item for a kept index outside it.
    if (c.cbRtsDtrUsage < 0 || c.cbRtsDtrUsage >= WiringCount)
        c.cbRtsDtrUsage = -1;
    if (o.wiring)
        c.cbRtsDtrUsage = *o.wiring;
    if (o.lpcEraseAll)
        c.rgLpcEraseAllBlock = *o.lpcEraseAll;
    if (o.codeProtect)
        c.rgLpc1FC = *o.codeProtect;
    if (o.ispenWatchdog)
        c.cbISPEN_WDT = *o.ispenWatchdog;
    if (o.iapPassword) {
        c.edUserPassword2EnWrite = *o.iapPassword;
        c.medUserPassword2EnWrite = *o.iapPassword;
    }
    return c;
}

// The chip's job: its settings, host and engine.
class CliJob {
public:
    CliJob(const CliOptions& options, int signals) : options_(options), signals_(signals) {}

    int Run()
    {
        settingsPath_ = SettingsPathFor(options_);
        settings_ = ReadSettings(settingsPath_);
        const int language = options_.language.value_or(
            SystemLanguageIndex(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
        const std::string port = options_.port ? *options_.port : WindowPort(settings_);
        CheckStaticRange();

        CliHostSetup setup;
        setup.controls = ControlsFor(options_, settings_, language);
        setup.settingsPath = settingsPath_;
        setup.keptSerialNo = settings_.SerialNo;
        setup.serialNo = settings_.SerialNo;
        setup.serialNo.cbUseID = options_.serial ? 1 : 0;
        setup.showProgress = !options_.quiet && ::isatty(STDERR_FILENO) == 1;
        host_ = std::make_unique<CliHost>(setup, stdout, stderr);

        engine_ = std::make_unique<rscom>();
        engine_->SetHost(host_.get());
        engine_->PortName = port;
        engine_->LpcBaud = options_.baud.value_or(settings_.Form.LastSuccessBps);
        // Checked before anything is sent: a job that cannot be prepared
        // must not reach the chip.
        PrepareNext();
        engine_->StartThread();
        return options_.continuous ? RunContinuously() : RunOnce();
    }

    // Ends the job that is running, on Ctrl+C.
    ~CliJob()
    {
        if (host_)
            host_->EndJob();
        engine_.reset();
    }

private:
    void CheckStaticRange() const
    {
        if (!options_.address && !options_.length)
            return;
        const std::uint64_t address = options_.address.value_or(FlashBase);
        if (address < FlashBase || address >= FlashRegionEnd
            || (options_.length && address + *options_.length > FlashRegionEnd))
            throw UsageError("--address/--length outside the STM32 flash (0x08000000 on)");
    }

    JobInputs Inputs() const
    {
        JobInputs in;
        in.BaudText = options_.baud ? std::to_string(*options_.baud) : WindowBaudText(settings_);
        in.OptionBytes = SplitOptionBytes(settings_.Form.STMOptionBytes);
        in.CrystalText = options_.crystalKHz ? std::to_string(*options_.crystalKHz) : settings_.Form.OscFreq;
        in.SerialNo = host_->SerialNo();
        in.ReadFlashFileName = ReadTarget();
        in.Language = host_->ReadControls().LanguageIndex;
        return in;
    }

    bool PartialRead() const { return options_.address || options_.length; }

    // A partial read takes the whole flash into a file of its own first.
    std::string ReadTarget() const
    {
        if (options_.command->job.readFile && PartialRead())
            return options_.file + ".whole" + std::to_string(::getpid());
        return options_.file;
    }

    // Loads the image (again, as the window does before each write) and
    // prepares the engine; bad input is a usage error.
    void PrepareNext()
    {
        if (options_.command->job.writesImage)
            LoadImage(*engine_, options_.file);
        std::vector<std::string> lines;
        try {
            lines = PrepareJob(*engine_, options_.command->job, Inputs());
        } catch (const std::exception& error) {
            throw UsageError(error.what());
        }
        host_->BeginJob();
        for (const std::string& line : lines)
            host_->AddLine(line);
    }

    // Runs the prepared mission to its end; throws Stopped on Ctrl+C.
    void RunMission()
    {
        if (!engine_->StartMission(options_.command->job.mission))
            throw std::logic_error("the engine did not take the job");
        while (engine_->IsBusy()) {
            pollfd signal{signals_, POLLIN, 0};
            if (::poll(&signal, 1, static_cast<int>(PollPeriod.count())) > 0) {
                signalfd_siginfo info{};
                [[maybe_unused]] const auto n = ::read(signals_, &info, sizeof info);
                // As the window's stop does; a job that does not listen
                // loses its port when the engine goes.
                engine_->StopFlag = 1;
                engine_->WaitUntilIdle(StopGrace);
                host_->EndJob();
                throw Stopped();
            }
        }
        host_->EndJob();
        // The port itself did not open (a port that opened but refused its
        // settings is the job's failure, told by its line).
        if (engine_->PortFailure.Cause != PortOpenCause::None)
            throw PortNotOpened(PortOpenFailureText(engine_->PortFailure, host_->ReadControls().LanguageIndex));
    }

    int Status(const JobLinesOutcome& outcome) const
    {
        return outcome.completed && !outcome.stepFailed && !host_->SerialNoFailed() ? ExitDone : ExitFailed;
    }

    int RunOnce()
    {
        RunMission();
        const JobLinesOutcome outcome = JudgeJobLines(host_->Lines());
        if (Status(outcome) == ExitDone && options_.command->job.readFile && PartialRead())
            return CutReadRange();
        return Status(outcome);
    }

    int CutReadRange()
    {
        const std::string whole = ReadTarget();
        const std::uint64_t flashBytes = std::uint64_t{engine_->FlashKB} * 1024;
        const std::uint64_t offset = options_.address.value_or(FlashBase) - FlashBase;
        const std::uint64_t length = options_.length.value_or(flashBytes > offset ? flashBytes - offset : 0);
        if (offset + length > flashBytes || length == 0) {
            fs::remove(whole);
            throw UsageError("--address/--length outside the chip's flash (" + std::to_string(engine_->FlashKB) + " KiB)");
        }
        std::ifstream in(whole, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        in.close();
        fs::remove(whole);
        const std::string part = options_.file + ".part" + std::to_string(::getpid());
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data() + offset, static_cast<std::streamsize>(length));
        out.close();
        if (!out || std::rename(part.c_str(), options_.file.c_str()) != 0) {
            fs::remove(part);
            Note("cannot write " + options_.file);
            return ExitFailed;
        }
        return ExitDone;
    }

    // Chip after chip, until Ctrl+C: stopped while it waits for a chip to go
    // or to come, it ends as done unless a chip failed; stopped in the middle
    // of a chip, as stopped.
    int RunContinuously()
    {
        int done = 0;
        int failed = 0;
        bool cutShort = false;
        for (;;) {
            bool stopped = false;
            try {
                RunMission();
            } catch (const Stopped&) {
                stopped = true;
            }
            const JobLinesOutcome outcome = JudgeJobLines(host_->Lines());
            std::uint32_t request = NextChipRequest;
            const bool next = engine_->AutoProgramWord.compare_exchange_strong(request, 0);
            if (Status(outcome) == ExitDone)
                ++done;
            else if (!outcome.noChip)
                ++failed;
            if (stopped) {
                cutShort = !outcome.completed && !outcome.noChip;
                break;
            }
            if (!next && outcome.completed)
                break;  // the wait for the next chip ended without one
            PrepareNext();
        }
        std::cout << "chips done: " << done << ", failed: " << failed << std::endl;
        if (cutShort)
            return ExitInterrupted;
        return failed > 0 ? ExitFailed : ExitDone;
    }

    const CliOptions& options_;
    int signals_;
    std::string settingsPath_;
    JobSettings settings_;
    std::unique_ptr<CliHost> host_;
    std::unique_ptr<rscom> engine_;
};

int UsageFailure(const std::string& text)
{
    Note(text);
    std::cerr << UsageLine() << "\nTry 'brimvo-cli --help'.\n";
    return ExitUsage;
}

void PrintWiringList(int language)
{
    const std::vector<std::string> items = WiringItems(language);
    for (std::size_t i = 0; i < items.size(); ++i)
        std::cout << i << "  " << items[i] << '\n';
}

}  // namespace

JobLinesOutcome JudgeJobLines(const std::vector<std::string>& lines)
{
    JobLinesOutcome outcome;
    const auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    outcome.completed = has(CompletionChinese) || has(CompletionEnglish) || has("RAM OK");
    outcome.stepFailed = std::any_of(FailedStepLines.begin(), FailedStepLines.end(), has);
    outcome.noChip = std::any_of(NoChipLines.begin(), NoChipLines.end(), has);
    return outcome;
}

int RunCli(const std::vector<std::string>& args)
{
    CliOptions options;
    try {
        options = ParseCommandLine(args);
    } catch (const UsageError& error) {
        return UsageFailure(error.what());
    }
    const int language = options.language.value_or(
        SystemLanguageIndex(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
    if (options.help) {
        std::cout << HelpText();
        return ExitDone;
    }
    if (options.version) {
        std::cout << "brimvo-cli " << BrimvoVersion << '\n';
        return ExitDone;
    }
    if (options.wiringList) {
        PrintWiringList(language);
        return ExitDone;
    }

    // Ctrl+C and termination are taken as the window's stop; the engine's
    // thread, started later, inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC);
    try {
        CliJob job(options, signals);
        return job.Run();
    } catch (const UsageError& error) {
        return UsageFailure(error.what());
    } catch (const Stopped&) {
        Note("stopped");
        return ExitInterrupted;
    } catch (const PortNotOpened& error) {
        Note(error.what());
        return ExitPort;
    } catch (const std::exception& error) {
        Note(error.what());
        return ExitFailed;
    }
}

}  // namespace brimvo::cli
