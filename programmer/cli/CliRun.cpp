#include "CliRun.h"

#include "CliHost.h"
#include "CliOptions.h"
#include "EngineText.h"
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
#include <optional>
#include <memory>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t FlashBase = 0x08000000;
constexpr std::uint32_t SramBase = 0x20000000;
// The STM32 flash region's end (exclusive); a chip's own flash ends where
// its size says.
constexpr std::uint64_t FlashRegionEnd = 0x09000000;
constexpr auto PollPeriod = std::chrono::milliseconds(50);
// After a stop the job ends at its next block; the engine gets this long
// before it is cut off (an erase under way must end first).
constexpr auto StopGrace = std::chrono::seconds(3);

// A signal ended the run; status is 128 + the signal, as the shell has it.
class Stopped : public std::runtime_error {
public:
    explicit Stopped(int signal) : std::runtime_error("stopped"), status(128 + signal) {}
    int status;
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
// or cannot be read gives the window's defaults, which is said. Serial
// numbers come from the file only: without it a job would stamp the
// defaults' number over whatever lies at their address.
JobSettings ReadSettings(const std::string& path, bool serialNumbers)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (serialNumbers)
            throw UsageError("--serial: no settings file " + path + " (" + std::strerror(errno) + ")");
        Note("no settings file " + path + " (" + std::strerror(errno) + "); the window's defaults are used");
        return ReadJobSettings(PrivateProfile(std::string()));
    }
    const PrivateProfile profile(path);
    if (!profile.ReadError().empty() || ::access(path.c_str(), R_OK) != 0) {
        if (serialNumbers)
            throw UsageError("--serial: settings file " + path + " cannot be read (" + profile.ReadError() + ")");
        Note("settings file " + path + " cannot be read (" + profile.ReadError()
             + "); the window's defaults are used");
        return ReadJobSettings(PrivateProfile(std::string()));
    }
    if (serialNumbers && !profile.KeyExists(SerialNoSection, "medInit"))
        throw UsageError("--serial: " + path + " holds no serial-number settings ([" + SerialNoSection + "] medInit)");
    return ReadJobSettings(profile);
}

// The port the settings name: the kept index among the listed ports, else
// the first port the settings add to the list. Never a port nobody named:
// its reset lines would be pulsed.
std::string SettingsPort(const JobSettings& settings)
{
    SerialPortSources sources;
    sources.ExtraPortNames = settings.ExtraPortNames;
    std::vector<SSerInfo> ports;
    ListSerialPorts(ports, sources);
    const std::vector<TComPortList> list = BuildPortList(ports, 1, {});
    const int index = SavedPortIndex(settings.Form.Port, static_cast<int>(list.size()));
    std::string name = index >= 0 ? PortNameAt(list, index) : std::string();
    if (name.empty() && !settings.ExtraPortNames.empty())
        name = settings.ExtraPortNames.front();
    if (name.empty())
        throw UsageError("no port given (-p NAME) and the settings name none");
    Note("port " + name + ", as the settings name it");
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

// A raw binary, read at 0, moved to address in the STM32 flash or SRAM.
void PlaceRawBinary(rscom& engine, std::uint32_t address)
{
    const std::uint32_t region = address >= SramBase ? SramBase : FlashBase;
    const std::uint64_t length = static_cast<std::uint32_t>(engine.ImageLength);
    if (address < FlashBase || (address >= FlashBase + ProgramFileWindow && address < SramBase)
        || address - region + length > ProgramFileWindow)
        throw UsageError("--address: " + std::to_string(length) + " bytes at 0x" + HexWordText(address)
                         + " do not fit the STM32 flash (0x08000000-0x0807FFFF) or SRAM (0x20000000-0x2007FFFF)");
    std::uint8_t* image = engine.FirmwareImage.data();
    const std::uint32_t offset = address - region;
    std::copy_backward(image, image + length, image + offset + length);
    std::fill(image, image + offset, 0xFF);
    engine.ImageBase = region;
    engine.ImageStart = address;
    engine.ImageEnd = static_cast<std::uint32_t>(address + length - 1);
}

void LoadImage(rscom& engine, const std::string& path, std::optional<std::uint32_t> binaryAddress)
{
    if (const std::string problem = ImageFileProblem(path); !problem.empty())
        throw UsageError(problem);
    engine.FirmwareImage.fill(0xFF);
    if (LoadProgramImage(engine, path, DefaultBaseCandidates) <= 0)
        throw UsageError(path + ": the image reader refused it (format error, or no data inside the address windows)");
    if (binaryAddress)
        PlaceRawBinary(engine, *binaryAddress);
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

// The chip got everything asked for.
bool ChipDone(const JobOutcome& outcome)
{
    return outcome.Completed && !outcome.AnyStepFailed() && !outcome.Stopped;
}

// The chip's job: its settings, host and engine.
class CliJob {
public:
    CliJob(const CliOptions& options, int signals) : options_(options), signals_(signals) {}

    int Run()
    {
        settingsPath_ = SettingsPathFor(options_);
        settings_ = ReadSettings(settingsPath_, options_.serial);
        language_ = options_.language.value_or(
            SystemLanguageIndex(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
        const std::string port = options_.port ? *options_.port : SettingsPort(settings_);
        CheckStaticRange();
        // The window burns the loader and then turns read protection on when
        // its option-byte setting says so; here only --option-bytes does.
        if (options_.command->name == "burn-iap" && !options_.optionBytes && settings_.Form.cbSTMWriteOption != 0)
            Note("the settings write the option bytes after the loader (read protection on), as the window does; "
                 "without --option-bytes they are not written");

        CliHostSetup setup;
        setup.controls = ControlsFor(options_, settings_, language_);
        setup.settingsPath = settingsPath_;
        setup.showProgress = !options_.quiet && ::isatty(STDERR_FILENO) == 1;
        host_ = std::make_unique<CliHost>(setup, stdout, stderr);

        engine_ = std::make_unique<rscom>();
        engine_->SetHost(host_.get());
        engine_->PortName = port;
        engine_->LpcBaud = options_.baud.value_or(settings_.Form.LastSuccessBps);
        engine_->ConnectTimeoutMs = options_.connectTimeoutSeconds.value_or(0) * 1000;
        if (options_.command->job.readFile) {
            engine_->ReadFlashOffset = options_.address.value_or(FlashBase) - FlashBase;
            engine_->ReadFlashLength = options_.length.value_or(0);
        }
        // Everything that can be known before the chip is touched: a job
        // that cannot be prepared must not reach it.
        try {
            PrepareNext();
        } catch (const SerialNoRefused& refusal) {
            throw UsageError(refusal.what());
        }
        engine_->StartThread();
        return options_.continuous ? RunContinuously() : RunOnce();
    }

    // Ends the job that is running.
    ~CliJob()
    {
        if (host_)
            host_->EndJob();
        engine_.reset();
    }

private:
    void CheckStaticRange() const
    {
        if (!options_.command->job.readFile || (!options_.address && !options_.length))
            return;
        const std::uint64_t address = options_.address.value_or(FlashBase);
        if (address < FlashBase || address >= FlashRegionEnd
            || (options_.length && address + *options_.length > FlashRegionEnd))
            throw UsageError("--address/--length outside the STM32 flash (0x08000000 on)");
    }

    // What the image's region can do, before the chip is touched.
    void CheckImageRegion() const
    {
        const JobCommand& job = options_.command->job;
        if (!job.writesImage || options_.command->family == Family::Lpc)
            return;
        const std::uint32_t base = engine_->ImageBase;
        if (base != FlashBase && base != SramBase)
            throw UsageError(options_.file + ": the image lies at 0x" + HexWordText(engine_->ImageStart)
                             + ", neither in the STM32 flash (0x08000000) nor in its SRAM (0x20000000)");
        if (base == SramBase && options_.command->family == Family::Iap)
            throw UsageError(options_.file + ": an SRAM image cannot go behind the IAP loader");
        const auto refuse = [&](bool given, const char* option) {
            if (base == SramBase && given)
                throw UsageError(std::string(option) + " does not apply to an SRAM image (" + options_.file + ")");
        };
        refuse(options_.verify, "--verify");
        refuse(options_.optionBytes, "--option-bytes");
        refuse(options_.ramLoader, "--ram-loader");
        refuse(options_.continuous, "--continuous");
    }

    JobInputs Inputs() const
    {
        JobInputs in;
        in.BaudText = options_.baud ? std::to_string(*options_.baud) : WindowBaudText(settings_);
        in.OptionBytes = SplitOptionBytes(settings_.Form.STMOptionBytes);
        in.CrystalText = options_.crystalKHz ? std::to_string(*options_.crystalKHz) : settings_.Form.OscFreq;
        if (options_.serial) {
            // The file's section as it stands when the number is taken.
            in.SerialNo = settings_.SerialNo;
            in.SavedSerialNo = settings_.SerialNo.medInit;
            in.SettingsPath = settingsPath_;
        }
        in.ReadFlashFileName = options_.file;
        in.Language = language_;
        return in;
    }

    // Loads the image (again, as the window does before each write) and
    // prepares the engine, taking the chip's serial number; bad input is a
    // usage error.
    void PrepareNext()
    {
        if (options_.command->job.writesImage) {
            LoadImage(*engine_, options_.file, options_.address);
            CheckImageRegion();
        }
        PreparedJob prepared;
        try {
            prepared = PrepareJob(*engine_, options_.command->job, Inputs());
        } catch (const SerialNoRefused&) {
            throw;
        } catch (const std::exception& error) {
            throw UsageError(error.what());
        }
        serialNo_ = std::move(prepared.SerialNo);
        host_->SetNextSerialNo(serialNo_ ? std::optional(serialNo_->NextText) : std::nullopt);
        host_->BeginJob();
        for (const std::string& line : prepared.Lines)
            host_->AddLine(line);
    }

    // Runs the prepared mission to its end, or to the next block after a
    // signal; settles the serial number from what the mission came to.
    // Throws Stopped after a signal, PortNotOpened.
    JobOutcome RunMission()
    {
        if (!engine_->StartMission(options_.command->job.mission))
            throw std::logic_error("the engine did not take the job");
        int signal = 0;
        while (engine_->IsBusy()) {
            pollfd wait{signals_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(PollPeriod.count())) <= 0) {
                host_->PrintLineWaitedOn();
                continue;
            }
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                continue;
            signal = static_cast<int>(info.ssi_signo);
            engine_->AbortFlag = 1;
            engine_->StopFlag = 1;
            break;
        }
        const bool ended = engine_->WaitUntilIdle(StopGrace);
        host_->EndJob();
        // A mission cut off is still writing its chip: its number stays used.
        lastOutcome_ = ended ? engine_->Outcome : JobOutcome{.SerialNoCounted = true};
        const JobOutcome outcome = lastOutcome_;
        SettleSerialNo(outcome);
        if (signal != 0)
            throw Stopped(signal);
        // The port itself did not open (a port that opened but refused its
        // settings is the job's failure, told by its line).
        if (engine_->PortFailure.Cause != PortOpenCause::None)
            throw PortNotOpened("cannot open the port " + engine_->PortName);
        return outcome;
    }

    void SettleSerialNo(const JobOutcome& outcome)
    {
        if (!serialNo_)
            return;
        SerialNoSettings settled;
        if (const auto line = brimvo::SettleSerialNo(*serialNo_, outcome, language_, settled)) {
            host_->AddLine(*line);
            host_->EndJob();
        }
        serialNo_.reset();
    }

    int RunOnce()
    {
        return ChipDone(RunMission()) ? ExitDone : ExitFailed;
    }

    // Chip after chip, until a signal: stopped while it waits for a chip to
    // go or to come, it ends as done unless a chip failed; stopped in the
    // middle of a chip, as stopped. A chip that failed waits to be taken
    // away; the counts are chips, not attempts.
    int RunContinuously()
    {
        int done = 0;
        int failed = 0;
        int status = -1;
        for (;;) {
            JobOutcome outcome;
            int stoppedStatus = 0;
            try {
                outcome = RunMission();
            } catch (const Stopped& stopped) {
                stoppedStatus = stopped.status;
                outcome = lastOutcome_;
            }
            if (ChipDone(outcome))
                ++done;
            else if (!outcome.NoChip)
                ++failed;
            if (stoppedStatus != 0) {
                if (outcome.Stopped && !outcome.NoChip)
                    status = stoppedStatus;
                break;
            }
            std::uint32_t request = NextChipRequest;
            const bool next = engine_->AutoProgramWord.compare_exchange_strong(request, 0);
            if (!next && !outcome.NoChip)
                break;  // the wait for the chip to go ended without it going
            // No chip is touched without its number counted on: a number
            // that cannot be taken ends the run.
            try {
                PrepareNext();
            } catch (const SerialNoRefused& refusal) {
                host_->AddLine(refusal.what());
                host_->EndJob();
                status = ExitFailed;
                break;
            }
        }
        std::cout << "chips done: " << done << ", failed: " << failed << std::endl;
        if (status >= 0)
            return status;
        return failed > 0 ? ExitFailed : ExitDone;
    }

    const CliOptions& options_;
    int signals_;
    int language_ = 1;
    std::string settingsPath_;
    JobSettings settings_;
    std::unique_ptr<CliHost> host_;
    std::unique_ptr<rscom> engine_;
    std::optional<TakenSerialNo> serialNo_;
    JobOutcome lastOutcome_;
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

    // Ctrl+C, termination and hang-up stop the job at its next block; the
    // engine's thread, started later, inherits the mask.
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
    } catch (const Stopped& stopped) {
        Note("stopped");
        return stopped.status;
    } catch (const PortNotOpened&) {
        // The engine's lines have said why.
        return ExitPort;
    } catch (const std::exception& error) {
        Note(error.what());
        return ExitFailed;
    }
}

}  // namespace brimvo::cli
