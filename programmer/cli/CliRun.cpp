#include "CliRun.h"

#include "CliHost.h"
#include "CliOptions.h"
#include "EngineText.h"
#include "ImageReaders.h"
#include "JobPreparation.h"
#include "LanguageTexts.h"
#include "PortDetails.h"
#include "PortLines.h"
#include "PortMenu.h"
#include "PortNames.h"
#include "PortProbe.h"
#include "PortOpenFailure.h"
#include "PrivateProfile.h"
#include "ProductionRecord.h"
#include "ProgramFile.h"
#include "SerialNoStep.h"
#include "SettingsLocation.h"
#include "rscom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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
// After a stop the job ends at its next step; an erase under way on the
// chip ends first (an LPC erase takes up to 4 s). An engine that has not
// ended after this long is cut off as a last resort.
constexpr auto StopGrace = std::chrono::seconds(10);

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
    std::cerr << "brimvo-cli: " << TerminalText(text) << '\n';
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
            throw BadInput("--serial: no settings file " + path + " (" + std::strerror(errno) + ")");
        Note("no settings file " + path + " (" + std::strerror(errno) + "); the window's defaults are used");
        return ReadJobSettings(PrivateProfile(std::string()));
    }
    const PrivateProfile profile(path);
    if (!profile.ReadError().empty() || ::access(path.c_str(), R_OK) != 0) {
        if (serialNumbers)
            throw BadInput("--serial: settings file " + path + " cannot be read (" + profile.ReadError() + ")");
        Note("settings file " + path + " cannot be read (" + profile.ReadError()
             + "); the window's defaults are used");
        return ReadJobSettings(PrivateProfile(std::string()));
    }
    if (serialNumbers && !profile.KeyExists(SerialNoSection, "medInit"))
        throw BadInput("--serial: " + path + " holds no serial-number settings ([" + SerialNoSection + "] medInit)");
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
        throw BadInput("--address: " + std::to_string(length) + " bytes at 0x" + HexWordText(address)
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
        throw BadInput(problem);
    engine.FirmwareImage.fill(0xFF);
    if (LoadProgramImage(engine, path, DefaultBaseCandidates) <= 0)
        throw BadInput(path + ": the image reader refused it (format error, or no data inside the address windows)");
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

// What every port of a run shares: the options, the settings as read once,
// the language and the record file.
struct RunSetup {
    const CliOptions* options = nullptr;
    std::string settingsPath;
    JobSettings settings;
    int language = 1;
    ProductionRecordFile* record = nullptr;
};

// One port of a run: its host, its engine and the loop of its chips, run on
// a thread of its own. Alone it prints as the command line always has; on
// a run of several ports its lines go to the run's PortLines.
class PortRun {
public:
    PortRun(const RunSetup& run, std::string port, std::string shownName, PortLines* lines, std::size_t index)
        : run_(run), options_(*run.options), port_(std::move(port)), shownName_(std::move(shownName)), lines_(lines)
    {
        tally_.Port = shownName_;
        tally_.Wanted = options_.continuous ? 0 : 1;
        CliHostSetup setup;
        setup.controls = ControlsFor(options_, run_.settings, run_.language);
        setup.settingsPath = run_.settingsPath;
        setup.showProgress = lines == nullptr && !options_.quiet && ::isatty(STDERR_FILENO) == 1;
        setup.portLines = lines;
        setup.portIndex = index;
        if (StampsSerialNo())
            setup.takeSerialNo = [this] { return TakeChipSerialNo(); };
        host_ = std::make_unique<CliHost>(setup, stdout, stderr);

        engine_ = std::make_unique<rscom>();
        engine_->SetHost(host_.get());
        engine_->PortName = port_;
        engine_->LpcBaud = options_.baud.value_or(run_.settings.Form.LastSuccessBps);
        engine_->ConnectTimeoutMs = options_.connectTimeoutSeconds.value_or(0) * 1000;
        if (options_.command->job.readFile) {
            engine_->ReadFlashOffset = options_.address.value_or(FlashBase) - FlashBase;
            engine_->ReadFlashLength = options_.length.value_or(0);
        }
    }

    // Ends the job that is running.
    ~PortRun()
    {
        if (host_)
            host_->EndJob();
        engine_.reset();
    }

    // Everything that can be known before the chip is touched; a job that
    // cannot be prepared must not reach it. Throws BadInput.
    void Prepare()
    {
        PrepareNext();
        if (!StampsSerialNo())
            return;
        try {
            CheckSerialNoSection(*engine_, run_.settingsPath, run_.language);
        } catch (const SerialNoRefused& refusal) {
            throw BadInput(refusal.what());
        }
    }

    // The port's chips, to the end or to a stop; on the port's own thread.
    void Run()
    {
        try {
            engine_->StartThread();
            status_ = options_.continuous ? RunContinuously() : RunOnce();
        } catch (const Stopped& stopped) {
            tally_.Stopped = true;
            tally_.CutShort = StoppedInTheMiddle(lastOutcome_);
            status_ = stopped.status;
            if (lines_ == nullptr)
                Note("stopped");
        } catch (const PortNotOpened& failure) {
            // Gone after it opened for a chip (the adapter pulled out), or
            // never opened.
            (tally_.Opened ? tally_.Ended : tally_.OpenFailure) = failure.what();
            status_ = ExitPort;
        } catch (const BadInput& error) {
            badInput_ = error.what();
            showUsage_ = dynamic_cast<const UsageError*>(&error) != nullptr;
            tally_.Ended = error.what();
            if (lines_ != nullptr)
                host_->AddLine(std::string("brimvo-cli: ") + error.what());
            status_ = ExitUsage;
        } catch (const std::exception& error) {
            tally_.Ended = error.what();
            if (lines_ != nullptr)
                host_->AddLine(std::string("brimvo-cli: ") + error.what());
            else
                Note(error.what());
            status_ = ExitFailed;
        }
        host_->EndJob();
        finished_ = true;
    }

    // Stops the job at its next block and the port's chips after it.
    void Stop(int signal)
    {
        int none = 0;
        stopSignal_.compare_exchange_strong(none, signal);
        ++signalsSeen_;
        engine_->AbortFlag = 1;
        engine_->StopFlag = 1;
    }

    bool Finished() const { return finished_; }
    // The exit status of a run on this port alone.
    int Status() const { return status_; }
    // Why the run on this port alone found its input bad; empty when it did
    // not. ShowUsage: the command line itself was wrong.
    const std::string& BadInputText() const { return badInput_; }
    bool ShowUsage() const { return showUsage_; }
    PortTally Tally() const { return tally_; }

    // The number of the port's last chip that was taken and never sent, when
    // the run gives it back after every port's thread has ended.
    std::optional<TakenSerialNo>& UnsentSerialNo() { return unsent_; }

    // Gives back the number, saying so on this port; stopped ends a wait for
    // the settings file's lock (the number is then skipped, and said).
    void GiveBack(const TakenSerialNo& taken, std::function<bool()> stopped)
    {
        const LockWait wait{std::move(stopped), [this](const std::string& line) { host_->AddLine("brimvo-cli: " + line); }};
        host_->AddLine(GiveBackSerialNo(taken, run_.language, wait));
        host_->EndJob();
    }

private:
    // What the image's region can do, before the chip is touched.
    void CheckImageRegion() const
    {
        const JobCommand& job = options_.command->job;
        if (!job.writesImage || options_.command->family == Family::Lpc)
            return;
        const std::uint32_t base = engine_->ImageBase;
        if (base != FlashBase && base != SramBase)
            throw BadInput(options_.file + ": the image lies at 0x" + HexWordText(engine_->ImageStart)
                             + ", neither in the STM32 flash (0x08000000) nor in its SRAM (0x20000000)");
        if (base == SramBase && options_.command->family == Family::Iap)
            throw BadInput(options_.file + ": an SRAM image cannot go behind the IAP loader");
        const auto refuse = [&](bool given, const char* option) {
            if (base == SramBase && given)
                throw BadInput(std::string(option) + " does not apply to an SRAM image (" + options_.file + ")");
        };
        refuse(options_.verify, "--verify");
        refuse(options_.optionBytes, "--option-bytes");
        refuse(options_.ramLoader, "--ram-loader");
        refuse(options_.continuous, "--continuous");
    }

    JobInputs Inputs() const
    {
        const JobSettings& settings = run_.settings;
        JobInputs in;
        in.BaudText = options_.baud ? std::to_string(*options_.baud) : WindowBaudText(settings);
        in.OptionBytes = SplitOptionBytes(settings.Form.STMOptionBytes);
        in.CrystalText = options_.crystalKHz ? std::to_string(*options_.crystalKHz) : settings.Form.OscFreq;
        in.ReadFlashFileName = options_.file;
        return in;
    }

    // Loads the image (again, as the window does before each write) and
    // prepares the engine; bad input is a usage error.
    void PrepareNext()
    {
        if (options_.command->job.writesImage) {
            LoadImage(*engine_, options_.file, options_.address);
            CheckImageRegion();
            // The digest of the file as this chip gets it.
            if (run_.record != nullptr) {
                try {
                    imageSha256_ = FileSha256(options_.file);
                } catch (const std::runtime_error& error) {
                    throw BadInput(error.what());
                }
            }
        }
        try {
            PrepareJob(*engine_, options_.command->job, Inputs());
        } catch (const std::exception& error) {
            throw BadInput(error.what());
        }
        host_->SetUsedSerialNoLine(std::nullopt);
        host_->BeginJob();
    }

    bool StampsSerialNo() const { return options_.serial && options_.command->job.serialNo; }

    // On the engine's thread, once the chip has answered: takes its number
    // and stamps it. A stop ends the wait for the settings file's lock.
    bool TakeChipSerialNo()
    {
        const LockWait wait{[this] { return stopSignal_ != 0; },
                            [this](const std::string& line) { host_->AddLine("brimvo-cli: " + line); }};
        try {
            TakenSerialNo taken = TakeSerialNo(*engine_, run_.settingsPath, run_.language, wait);
            for (const std::string& line : taken.Lines)
                host_->AddLine(line);
            host_->SetUsedSerialNoLine(UsedSerialNoLine(taken, lines_ != nullptr, run_.language));
            std::lock_guard lock(serialNoMutex_);
            serialNo_ = std::move(taken);
            return true;
        } catch (const LockWaitStopped&) {
            return false;
        } catch (const SerialNoRefused& refusal) {
            host_->AddLine(refusal.what());
            std::lock_guard lock(serialNoMutex_);
            serialNoRefusal_ = refusal.what();
            return false;
        }
    }

    // The number the mission took, if any; it is the port's thread's from now.
    std::optional<TakenSerialNo> TakenByMission()
    {
        std::lock_guard lock(serialNoMutex_);
        return std::exchange(serialNo_, std::nullopt);
    }

    // Runs the prepared mission to its end, or to the next block after a
    // stop; records the chip and settles its serial number from what the
    // mission came to. Throws Stopped after a stop, PortNotOpened.
    JobOutcome RunMission()
    {
        if (const int signal = stopSignal_; signal != 0) {
            // Stopped before this chip was started: nothing was touched.
            lastOutcome_ = JobOutcome{.NoChip = true};
            throw Stopped(signal);
        }
        ForgetChipIdentity(*engine_, options_.command->job.mission);
        const auto startedAt = std::chrono::system_clock::now();
        const auto started = std::chrono::steady_clock::now();
        if (!engine_->StartMission(options_.command->job.mission))
            throw std::logic_error("the engine did not take the job");
        int signal = 0;
        while (engine_->IsBusy()) {
            if (stopSignal_ != 0) {
                signal = stopSignal_;
                engine_->AbortFlag = 1;
                engine_->StopFlag = 1;
                break;
            }
            std::this_thread::sleep_for(PollPeriod);
            host_->PrintLineWaitedOn();
        }
        const bool ended = engine_->WaitUntilIdle(StopGrace);
        // A mission cut off is stopped, and no chip is counted for it; it
        // may still be writing its chip: its number is void.
        lastOutcome_ = ended ? engine_->Outcome : JobOutcome{.SerialNoSent = true, .Stopped = true};
        const JobOutcome outcome = lastOutcome_;
        const std::optional<TakenSerialNo> taken = TakenByMission();
        const SerialNoFate fate = FateOf(outcome, ended);
        // The stop may have ended the mission before the loop saw it.
        if (signal == 0 && outcome.Stopped)
            signal = stopSignal_;
        const bool opened = engine_->PortFailure.Cause == PortOpenCause::None;
        recordKept_ = true;
        if (opened) {
            tally_.Opened = true;
            if (taken && fate == SerialNoFate::Used)
                tally_.SerialNumbers.push_back(taken->Number);
            // A job that never came to a chip (the port refused its
            // settings, went away) is no chip, and neither is a wait in
            // continuous mode that no chip came to, nor the failed chip
            // answering again.
            const bool chip = outcome.Connect != StepOutcome::NotAsked
                              && !(options_.continuous && (outcome.NoChip || outcome.FailedChipWaited));
            // An unsent number went back: the chip does not hold it.
            const TakenSerialNo* stamped = taken && fate != SerialNoFate::Unsent ? &*taken : nullptr;
            if (run_.record != nullptr && chip)
                recordKept_ = Record(outcome, stamped, fate == SerialNoFate::Void, startedAt,
                                     std::chrono::steady_clock::now() - started);
        }
        host_->EndJob();
        const std::string jobsLastLine = host_->LastLine();
        // Said after the record, whose last line is the job's own.
        if (taken && fate == SerialNoFate::Void) {
            host_->AddLine(VoidSerialNoLine(*taken, outcome, run_.language));
            host_->EndJob();
        }
        if (taken && fate == SerialNoFate::Unsent) {
            // Several ports give theirs back once every thread has ended,
            // the last taken first, so that a stop of the run loses none.
            if (lines_ != nullptr && (signal != 0 || stopSignal_ != 0 || !options_.continuous))
                unsent_ = taken;
            else
                GiveBack(*taken, [this, seen = signalsSeen_.load()] { return signalsSeen_ > seen; });
        }
        if (signal != 0)
            throw Stopped(signal);
        // The port itself did not open (a port that opened but refused its
        // settings is the job's failure, told by its line).
        if (!opened)
            throw PortNotOpened(jobsLastLine);
        return outcome;
    }

    // The chip's record, with the number the chip may hold; false (and
    // said) when it could not be kept.
    bool Record(const JobOutcome& outcome, const TakenSerialNo* stamped, bool voided,
                std::chrono::system_clock::time_point startedAt, std::chrono::steady_clock::duration took)
    {
        ProductionRecord record;
        record.Time = startedAt;
        record.Port = shownName_;
        record.Command = RecordCommandName(options_.command->job.mission);
        record.Options = options_.optionArgs;
        if (options_.command->job.writesImage) {
            // Found again whatever folder the record is read in.
            record.ImagePath = fs::absolute(options_.file).lexically_normal().string();
            record.ImageSha256 = imageSha256_;
        }
        record.Chip = ChipIdentityOfMission(*engine_, outcome, options_.command->job.mission);
        if (stamped != nullptr) {
            record.SerialNumber = StampedSerialNumber(*engine_, *stamped);
            record.SerialNumber->Void = voided;
        }
        record.Steps = RecordStepsOf(outcome);
        record.Done = outcome.Done();
        record.LastLine = host_->LastLine();
        record.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        record.Version = BrimvoVersion;
        std::optional<std::string> problem;
        try {
            problem = run_.record->Append(record);
        } catch (const RecordFileLost& lost) {
            recordLost_ = lost.what();
            problem = lost.what();
        }
        if (problem) {
            // The chip is not done without its record: the completion line,
            // still held, gives way to the reason.
            if (host_->LastLine() == MissionCompleteLine(run_.language))
                host_->DeleteLastResultLine();
            host_->AddLine("brimvo-cli: " + *problem);
            return false;
        }
        return true;
    }

    // A chip done and its record kept.
    bool Done(const JobOutcome& outcome) const
    {
        return outcome.Done() && recordKept_;
    }

    int RunOnce()
    {
        const JobOutcome outcome = RunMission();
        if (Done(outcome)) {
            ++tally_.Done;
            return ExitDone;
        }
        ++tally_.Failed;
        return ExitFailed;
    }

    // A chip stopped while its job ran (not while it was waited for).
    static bool StoppedInTheMiddle(const JobOutcome& outcome)
    {
        return outcome.Stopped && !outcome.NoChip && !outcome.FailedChipWaited;
    }

    // Chip after chip, until a stop, which ends the run with its status.
    // A chip that failed is waited out and never started again (the engine
    // knows it by its unique ID); the counts are chips, not attempts: a
    // wait that no chip came to and the failed chip answering again are
    // none, and a chip stopped in the middle is said as such, not failed.
    int RunContinuously()
    {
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
            // A stop that ended the wait for the next chip ends the run too.
            if (const int signal = stopSignal_; stoppedStatus == 0 && signal != 0)
                stoppedStatus = 128 + signal;
            if (Done(outcome))
                ++tally_.Done;
            else if (!outcome.NoChip && !outcome.FailedChipWaited && !outcome.Stopped && !outcome.SerialNoRefused)
                ++tally_.Failed;
            if (stoppedStatus != 0) {
                tally_.Stopped = true;
                tally_.CutShort = StoppedInTheMiddle(outcome);
                status = stoppedStatus;
                break;
            }
            // No chip goes without its record.
            if (!recordLost_.empty()) {
                tally_.Ended = recordLost_;
                status = ExitFailed;
                break;
            }
            // No chip is touched without its number counted on: a number
            // that cannot be taken ends the run.
            if (outcome.SerialNoRefused) {
                status = ExitFailed;
                std::lock_guard lock(serialNoMutex_);
                tally_.Ended = serialNoRefusal_;
                break;
            }
            std::uint32_t request = NextChipRequest;
            const bool next = engine_->AutoProgramWord.compare_exchange_strong(request, 0);
            if (!next && !outcome.NoChip)
                break;  // the wait for the chip to go ended without it going
            PrepareNext();
        }
        if (lines_ == nullptr)
            std::cout << "chips done: " << tally_.Done << ", failed: " << tally_.Failed
                      << (tally_.CutShort ? ", one stopped in the middle" : "") << std::endl;
        if (status >= 0)
            return status;
        return tally_.Failed > 0 ? ExitFailed : ExitDone;
    }

    const RunSetup& run_;
    const CliOptions& options_;
    std::string port_;
    std::string shownName_;
    PortLines* lines_;
    std::unique_ptr<CliHost> host_;
    std::unique_ptr<rscom> engine_;
    std::mutex serialNoMutex_;  // serialNo_ and serialNoRefusal_, set on the engine's thread
    std::optional<TakenSerialNo> serialNo_;
    std::string serialNoRefusal_;
    std::optional<TakenSerialNo> unsent_;
    std::string imageSha256_;
    JobOutcome lastOutcome_;
    bool recordKept_ = true;
    std::string recordLost_;  // why the record file cannot be written any more
    std::atomic<int> stopSignal_{0};
    std::atomic<int> signalsSeen_{0};
    std::atomic<bool> finished_{false};
    int status_ = ExitFailed;
    std::string badInput_;
    bool showUsage_ = false;
    PortTally tally_;
};

// Bad input, with the usage text only when the command line was wrong.
int BadInputFailure(const std::string& text, bool showUsage)
{
    Note(text);
    if (showUsage)
        std::cerr << UsageLine() << "\nTry 'brimvo-cli --help'.\n";
    return ExitUsage;
}

int UsageFailure(const BadInput& error)
{
    return BadInputFailure(error.what(), dynamic_cast<const UsageError*>(&error) != nullptr);
}

void PrintWiringList(int language)
{
    const std::vector<std::string> items = WiringItems(language);
    for (std::size_t i = 0; i < items.size(); ++i)
        std::cout << i << "  " << items[i] << '\n';
}

// "ports [--json]": the ports as the window lists them (with the extra
// names of the settings, when there are settings), in detail.
int ListPorts(const CliOptions& options, int language)
{
    const std::string path = SettingsPathFor(options);
    struct stat status {};
    PortDetailSources sources;
    if (::stat(path.c_str(), &status) == 0)
        sources.Ports.ExtraPortNames = ReadJobSettings(PrivateProfile(path)).ExtraPortNames;
    // A list that cannot be written is told once the run ends.
    return RunPortsCommand(std::cout, options.json, sources, [](const std::string& name) { return PortInUse(name); },
                           language);
}

// A port as its lines are prefixed: as given, without /dev/.
std::string ShownPortName(const std::string& given)
{
    return given.rfind("/dev/", 0) == 0 ? given.substr(5) : given;
}

// The ports of the run as given: -p values, then the ports file's entries,
// lists and patterns expanded; without either, the port the settings name.
std::vector<std::string> PortsOfRun(const CliOptions& options, const JobSettings& settings)
{
    std::vector<std::string> values = options.ports;
    try {
        if (options.portsFile) {
            std::vector<std::string> entries;
            try {
                entries = ReadPortsFile(*options.portsFile);
            } catch (const std::runtime_error& error) {
                throw BadInput(error.what());
            }
            if (entries.empty())
                throw BadInput("--ports-from: " + *options.portsFile + " names no port");
            values.insert(values.end(), entries.begin(), entries.end());
        }
        if (values.empty())
            return {SettingsPort(settings)};
        std::vector<std::string> ports = ExpandPortNames(values);
        if (ports.size() > 1 && options.command->job.readFile)
            throw UsageError("read takes one port: every port would read into " + options.file);
        return ports;
    } catch (const BadInput&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
}

// Runs the command on every port of the run at once, each port with its
// own engine on its own thread, until each is done or a signal stops them
// all; the main thread waits for the signals.
class PortsRun {
public:
    PortsRun(const CliOptions& options, int signals) : options_(options), signals_(signals) {}

    int Run()
    {
        run_.options = &options_;
        run_.settingsPath = SettingsPathFor(options_);
        run_.settings = ReadSettings(run_.settingsPath, options_.serial);
        run_.language = options_.language.value_or(
            SystemLanguageIndex(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
        const std::vector<std::string> ports = PortsOfRun(options_, run_.settings);
        CheckStaticRange();
        // The window burns the loader and then turns read protection on when
        // its option-byte setting says so; here only --option-bytes does.
        if (options_.command->name == "burn-iap" && !options_.optionBytes && run_.settings.Form.cbSTMWriteOption != 0)
            Note("the settings write the option bytes after the loader (read protection on), as the window does; "
                 "without --option-bytes they are not written");
        if (options_.recordPath) {
            try {
                record_.emplace(*options_.recordPath);
            } catch (const std::runtime_error& error) {
                throw BadInput(std::string("--record: ") + error.what());
            }
            run_.record = &*record_;
        }

        std::vector<std::string> shown;
        for (const std::string& port : ports)
            shown.push_back(ShownPortName(port));
        if (ports.size() > 1)
            lines_.emplace(shown, STDOUT_FILENO, STDERR_FILENO, !options_.quiet && ::isatty(STDERR_FILENO) == 1);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            runs_.push_back(std::make_unique<PortRun>(run_, EnginePortName(ports[i]), shown[i],
                                                      lines_ ? &*lines_ : nullptr, i));
            runs_.back()->Prepare();
        }
        const int signal = RunPorts();
        GiveBackUnsent();
        if (!lines_)
            return SinglePortStatus(*runs_.front());
        std::vector<PortTally> tallies;
        for (const auto& port : runs_)
            tallies.push_back(port->Tally());
        WriteSummary(*lines_, tallies);
        const int status = MultiPortExitStatus(tallies, signal);
        if (!lines_->OutputFailed())
            return status;
        Note("write error on standard output");
        return status == ExitDone ? ExitFailed : status;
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

    // Starts every port's thread and waits for them, passing a signal on to
    // all; returns the first signal, 0 without one.
    int RunPorts()
    {
        std::vector<std::thread> threads;
        for (const auto& port : runs_)
            threads.emplace_back([&port] { port->Run(); });
        int first = 0;
        const auto allFinished = [&] {
            return std::all_of(runs_.begin(), runs_.end(), [](const auto& port) { return port->Finished(); });
        };
        while (!allFinished()) {
            pollfd wait{signals_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(PollPeriod.count())) <= 0)
                continue;
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                continue;
            const int signal = static_cast<int>(info.ssi_signo);
            if (first == 0)
                first = signal;
            for (const auto& port : runs_)
                port->Stop(signal);
        }
        for (std::thread& thread : threads)
            thread.join();
        return first;
    }

    // The numbers taken and never sent, the last taken first: each goes back
    // when the file still holds the one after it, so that none is lost. A
    // further signal ends a wait for the lock (the rest are then skipped).
    void GiveBackUnsent()
    {
        std::vector<PortRun*> holders;
        for (const auto& port : runs_)
            if (port->UnsentSerialNo())
                holders.push_back(port.get());
        std::sort(holders.begin(), holders.end(),
                  [](PortRun* a, PortRun* b) { return a->UnsentSerialNo()->Order > b->UnsentSerialNo()->Order; });
        for (PortRun* port : holders) {
            port->GiveBack(*port->UnsentSerialNo(), [this] { return SignalPending(); });
            port->UnsentSerialNo().reset();
        }
    }

    bool SignalPending() const
    {
        pollfd wait{signals_, POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }

    static int SinglePortStatus(const PortRun& port)
    {
        if (!port.BadInputText().empty())
            return BadInputFailure(port.BadInputText(), port.ShowUsage());
        return port.Status();
    }

    const CliOptions& options_;
    int signals_;
    RunSetup run_;
    std::optional<ProductionRecordFile> record_;
    std::optional<PortLines> lines_;
    std::vector<std::unique_ptr<PortRun>> runs_;
};

// A result line or list that could not be written is an error, as GNU
// tools have it: said on standard error, and no run that lost its output
// ends as done.
int FinishStandardOutput(int status)
{
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout) && std::cout.good())
        return status;
    const std::string cause = !flushed && error != 0 ? std::string(": ") + std::strerror(error) : std::string();
    Note("write error on standard output" + cause);
    return status == ExitDone ? ExitFailed : status;
}

int RunCommandLine(const std::vector<std::string>& args)
{
    CliOptions options;
    try {
        options = ParseCommandLine(args);
    } catch (const BadInput& error) {
        return UsageFailure(error);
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
    if (options.listPorts)
        return ListPorts(options, language);

    // Ctrl+C, termination and hang-up stop the jobs at their next block;
    // the ports' and engines' threads, started later, inherit the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC);
    try {
        PortsRun run(options, signals);
        return run.Run();
    } catch (const BadInput& error) {
        return UsageFailure(error);
    } catch (const std::exception& error) {
        Note(error.what());
        return ExitFailed;
    }
}

}  // namespace

int RunCli(const std::vector<std::string>& args)
{
    // A closed standard output is an error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    return FinishStandardOutput(RunCommandLine(args));
}

}  // namespace brimvo::cli
