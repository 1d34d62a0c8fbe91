// The working side of the main window: loading the program file, the
// command buttons of the STM32, IAP and LPC pages that hand missions to the
// engine, the engine's reports, the program log and continuous programming.

#include "AppMessageBox.h"
#include "EngineHostRelay.h"
#include "EngineText.h"
#include "HandheldPage.h"
#include "ImageReaders.h"
#include "JobPreparation.h"
#include "LanguageTexts.h"
#include "LpcIspPage.h"
#include "ProgramFile.h"
#include "PrivateProfile.h"
#include "ProgramLog.h"
#include "SerialNumbers.h"
#include "Stm32IapPage.h"
#include "Stm32IspPage.h"
#include "Stm32OptionBytes.h"
#include "TVadokispForm.h"
#include "TfmSTM32FOptionBytes.h"
#include "TfmSerialNo.h"
#include "TfmSerialization.h"
#include "rscom.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <stdexcept>

namespace brimvo {

namespace {

constexpr std::uint32_t StmFlashBase = 0x08000000;
constexpr std::uint32_t StmSramBase = 0x20000000;
// Continuous programming waits at most this many polls for the engine.
constexpr int AutoProgramWaitPolls = 50;
constexpr int AutoProgramPollMs = 20;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// One row of the command table: what a button does when the engine is busy,
// and the job it prepares when it is idle.
struct ProgrammingCommand {
    bool stopWhenBusy;  // else the button does nothing while busy
    bool clearMemo;
    const JobCommand& job;
};

namespace {

using Command = ProgrammingCommand;

constexpr Command ReadStm32Info{true, true, jobs::ReadStm32Info};
constexpr Command Stm32Erase{true, true, jobs::Stm32Erase};
constexpr Command StartStm32Isp{true, true, jobs::Stm32Program};
// Continuous programming after a failed chip: its lines stay on screen
// while it is waited out.
constexpr Command NextStm32IspAfterFailure{true, false, jobs::Stm32Program};
constexpr Command ReadChip{true, true, jobs::ReadStm32Flash};
constexpr Command BurnIap{false, true, jobs::BurnIap};
constexpr Command ConnectIap{true, false, jobs::ConnectIap};
constexpr Command DownThroughIap{true, true, jobs::DownloadThroughIap};
constexpr Command LpcReadChip{false, true, jobs::LpcReadInfo};
constexpr Command LpcErase{false, true, jobs::LpcErase};
constexpr Command LpcProgram{false, true, jobs::LpcDownload};
constexpr Command TestRamIsp{false, true, jobs::LpcTestRamIsp};

}  // namespace

// --- Program file ----------------------------------------------------------------------

std::int32_t TVadokispForm::LoadProgramFile(const std::string& fileName)
{
    edFileName->end(false);
    BaseCandidates = DefaultBaseCandidates;
    BaseCandidateCount = static_cast<std::int32_t>(BaseCandidates.size());
    const auto candidates =
        std::span<const std::uint32_t>(BaseCandidates).first(static_cast<std::size_t>(BaseCandidateCount));
    const std::int32_t length = LoadProgramImage(engine_, fileName, candidates);
    // A failed read may have stored part of the file over the buffer: the
    // image must not be written into a chip until a load succeeds.
    imageLoaded_ = length > 0;
    if (length < 0 && ReaderForFileName(fileName) != nullptr)
        return -1;
    engine_.LpcCrystalKHz = tsNXPISP->CrystalValueOfEdit();
    return length;
}

void TVadokispForm::bitbtnOpenFileClick()
{
    const std::string busy = LanguageLine(LanguageIndex, "正在执行命令，请等它结束后再打开文件",
                                          "A command is running: open the file once it has ended");
    // The engine may be writing the image into a chip.
    if (engine_.IsBusy()) {
        AddResultLine(busy);
        return;
    }
    od1->setWindowTitle(Q(LanguageLine(LanguageIndex, "选择要下载的文件", "Select Program File To ISP")));
    od1->setNameFilter(Q(FileFilterText(LanguageLine(LanguageIndex, "文件格式hex、a79、sim、msp430txt、s19、bin",
                                                     "File format:hex,a79,sim,msp430txt,s19,bin"),
                                        {".hex", ".a79", ".sim", ".txt", ".s19", ".bin"})));
    // Where the loaded file lies: its next version is usually beside it.
    if (!edFileName->text().isEmpty())
        od1->setDirectory(QFileInfo(edFileName->text()).absolutePath());
    if (od1->exec() != QDialog::Accepted || od1->selectedFiles().isEmpty())
        return;
    if (engine_.IsBusy()) {
        AddResultLine(busy);
        return;
    }
    const std::string path = od1->selectedFiles().constFirst().toStdString();
    edFileName->setText(Q(path));
    engine_.FirmwareImage.fill(0xFF);
    if (LoadProgramFile(path) > 0)
        return;
    if (LanguageIndex == 0)
        AppMessageBox("打开文件失败", "提示", MB_OK);
    else
        AppMessageBox("Fail to Open File", "Warning", MB_OK);
    edFileName->clear();
}

bool TVadokispForm::ReloadProgramFile(bool chineseLine)
{
    engine_.FirmwareImage.fill(0xFF);
    if (LoadProgramFile(edFileName->text().toStdString()) >= 1)
        return true;
    memoResult->clear();
    AddLoadFailureLine(chineseLine);
    return false;
}

void TVadokispForm::AddLoadFailureLine(bool chineseLine)
{
    if (chineseLine || LanguageIndex == 0)
        AddResultLine("调入文件失败");
    else if (LanguageIndex == 1)
        AddResultLine("Fail to Load Program File");
}

void TVadokispForm::PrepareSTM32OptionBytes()
{
    engine_.STM32OptionBytes = OptionBlockOfKeyTexts(tsSTMISP->OptionTextsOfEdits());
}

void TVadokispForm::menuSTM32FSettingOptionsClick()
{
    // The dialog starts from the edits; the engine's own block is left
    // alone, since a running mission may be reading it.
    fmSTM32FOptionBytes->OptionBytes = tsSTMISP->OptionBlockOfEdits();
    fmSTM32FOptionBytes->ShowOptionBytes();
    fmSTM32FOptionBytes->Language = LanguageIndex;
    if (fmSTM32FOptionBytes->exec() != QDialog::Accepted)
        return;
    fmSTM32FOptionBytes->ReadOptionBytes();
    tsSTMISP->ShowOptionBlock(fmSTM32FOptionBytes->OptionBytes);
}

// --- Serial numbers ----------------------------------------------------------------------

namespace {

// How long the window's thread may wait for the settings file's lock,
// which others hold only while they change the file.
constexpr auto WindowLockPatience = std::chrono::milliseconds(300);

}  // namespace

int TVadokispForm::ReadSerialNoSetting()
{
    SerialNoRecord = BuildSerialNoRecord(fmSerialNo->Settings());
    return 0;
}

void TVadokispForm::IncrementSerialNo()
{
    // A chip's number was counted on when it was taken: only said here.
    if (const std::optional<TakenSerialNo> taken = EngineHostRelay::Instance().TakenSerialNumber())
        AddResultLine(UsedSerialNoLine(*taken, false, LanguageIndex));
}

std::optional<std::string> TVadokispForm::StepSerialNumber()
{
    if (fmSerialNo->Settings().cbUseID == 0)
        return std::nullopt;
    try {
        SaveSerialNoEdits();
        const SerialNoSettings stepped = StepSavedSerialNo(settingsPath_, LanguageIndex, ShortLockWait());
        fmSerialNo->ShowFileSection(stepped);
        ReadSerialNoSetting();
        return stepped.medInit;
    } catch (const SerialNoRefused& refusal) {
        AddResultLine(refusal.what());
    } catch (const LockWaitStopped&) {
        AddResultLine(SettingsBusyLine());
    }
    return std::nullopt;
}

void TVadokispForm::SaveSerialNoEdits()
{
    const SerialNoSettings edits = fmSerialNo->Settings();
    if (edits == fmSerialNo->FileSection)
        return;
    fmSerialNo->ShowFileSection(
        SaveSerialNoChanges(settingsPath_, fmSerialNo->FileSection, edits, LanguageIndex, ShortLockWait()));
}

LockWait TVadokispForm::ShortLockWait() const
{
    const auto until = std::chrono::steady_clock::now() + WindowLockPatience;
    return LockWait{[until] { return std::chrono::steady_clock::now() >= until; }, {}};
}

std::string TVadokispForm::SettingsBusyLine() const
{
    return LanguageLine(LanguageIndex, "自动增量：设置文件正被其他程序修改，未作改动，请稍后再试",
                        "AutoIncrement: another program is changing the settings file; nothing was changed, "
                        "try again");
}

void TVadokispForm::MissionEnded(const JobOutcome& outcome)
{
    KeepRecord(outcome);
    // The number the file holds now (taken on, given back, or moved by
    // another process meanwhile), unless the operator is changing it.
    if (EngineHostRelay::Instance().SettledSerialNumber()) {
        fmSerialNo->ShowFileNumber(ReadSerialNoSettings(PrivateProfile(settingsPath_)).medInit);
        ReadSerialNoSetting();
    }
}

void TVadokispForm::btnTestIncSerialInfoClick()
{
    // After online programming: whether the chip took the code is the
    // handheld's to say, so the line claims no success.
    if (const std::optional<std::string> next = StepSerialNumber())
        AddResultLine(HandheldSteppedSerialNoLine(*next, LanguageIndex));
    handheldPage->btnTestIncSerialInfo->setText(fmSerialNo->medInit->text());
    handheldPage->edTestIncSerialInfo->setText(Q(HexBytesText(SerialNoRecord.data() + 16, 16)));
}

void TVadokispForm::menuSerialNoClick()
{
    // The dialog opens on the section the file holds now (a command line
    // may have moved the number); what the operator changes there is written
    // on closing over what the file holds then, and nothing else.
    if (fmSerialNo->Settings() == fmSerialNo->FileSection)
        fmSerialNo->ShowFileSection(ReadSerialNoSettings(PrivateProfile(settingsPath_)));
    fmSerialNo->LanguageIndex = LanguageIndex;
    fmSerialNo->exec();
    try {
        SaveSerialNoEdits();
    } catch (const SerialNoRefused& refusal) {
        AddResultLine(refusal.what());
    } catch (const LockWaitStopped&) {
        AddResultLine(SettingsBusyLine());
    }
}

void TVadokispForm::menuSerializationClick()
{
    fmSerialization->LanguageIndex = LanguageIndex;
    fmSerialization->exec();
}

// --- Command buttons ---------------------------------------------------------------------

void TVadokispForm::RunCommand(const ProgrammingCommand& command, const std::string& readFlashFileName)
{
    if (engine_.IsBusy()) {
        if (command.stopWhenBusy)
            engine_.StopFlag = 1;
        return;
    }
    if (command.clearMemo)
        memoResult->clear();
    if (command.job.writesImage) {
        const bool chineseLine = command.job.mission == missions::LpcDownload;
        if (chkbReloadFile->isChecked()) {
            if (!ReloadProgramFile(chineseLine))
                return;
        } else if (!imageLoaded_) {
            memoResult->clear();
            AddLoadFailureLine(chineseLine);
            return;
        }
    }
    // The boot loader takes nothing at 0 (a raw binary lies there): said
    // before the chip is reset.
    if (command.job.mission == missions::StmProgram && engine_.ImageBase != StmFlashBase
        && engine_.ImageBase != StmSramBase) {
        AddResultLine(LanguageLine(LanguageIndex, "程序文件不是0x8000000和0x20000000区域的",
                                   "Program Space Must In either (0x08000000-0x0807FFFF) or (0x20000000-0x2000FFFF)"));
        if (LowerCaseExtension(engine_.FilePath) == ".bin")
            AddResultLine(LanguageLine(
                LanguageIndex,
                "二进制文件(.bin)不含地址：请把程序存为带地址的Intel HEX或S-record文件（例如 srec_cat app.bin -binary "
                "-offset 0x08000000 -o app.hex -intel），或用 brimvo-cli write app.bin --address 0x08000000 写入",
                "A raw binary (.bin) carries no address: save the program as Intel HEX or S-record with its address "
                "(such as srec_cat app.bin -binary -offset 0x08000000 -o app.hex -intel), or write it with "
                "brimvo-cli write app.bin --address 0x08000000"));
        return;
    }
    // The chip's number is taken once it has answered (on the engine's
    // thread), by the file's section with the operator's changes in it;
    // settings that cannot give one are refused before the chip is touched.
    serialNoOrdered_ = command.job.serialNo && fmSerialNo->Settings().cbUseID != 0;
    if (serialNoOrdered_) {
        try {
            SaveSerialNoEdits();
            CheckSerialNoSection(engine_, settingsPath_, LanguageIndex);
        } catch (const SerialNoRefused& refusal) {
            AddResultLine(refusal.what());
            return;
        } catch (const LockWaitStopped&) {
            AddResultLine(SettingsBusyLine());
            return;
        }
    }
    EngineHostRelay::Instance().OrderSerialNo(serialNoOrdered_ ? std::optional(SerialNoOrder{settingsPath_, LanguageIndex})
                                                               : std::nullopt);
    JobInputs inputs = CurrentJobInputs();
    inputs.ReadFlashFileName = readFlashFileName;
    PrepareJob(engine_, command.job, inputs);
    // The settings may name another record file (or none) since the last
    // job; a file that cannot be read now keeps the last one.
    if (const PrivateProfile settings(settingsPath_); settings.ReadError().empty())
        productionRecordPath_ =
            ProductionRecordPath(settingsPath_, settings.ReadString(ProductionRecordSection, ProductionRecordKey, ""));
    if (!productionRecordPath_.empty())
        ForgetChipIdentity(engine_, command.job.mission);
    StartEngineMission(command.job.mission);
    BeginRecord(command);
}

void TVadokispForm::BeginRecord(const ProgrammingCommand& command)
{
    pendingRecord_.reset();
    if (productionRecordPath_.empty())
        return;
    ProductionRecord record;
    record.Time = std::chrono::system_clock::now();
    recordStarted_ = std::chrono::steady_clock::now();
    record.Port = engine_.PortName;
    record.Command = RecordCommandName(command.job.mission);
    recordMission_ = command.job.mission;
    // The choices the mission runs with, named as the command line's options.
    const EngineControls& controls = engine_.Controls;
    if (command.job.setBaud)
        record.Options = {"-b", std::to_string(engine_.Baud)};
    if (command.job.writesImage) {
        record.ImagePath = engine_.FilePath;
        try {
            record.ImageSha256 = FileSha256(engine_.FilePath);
        } catch (const std::runtime_error&) {
            // The file went after it was loaded: the record says so by its
            // missing digest.
        }
        const std::pair<bool, const char*> chosen[] = {
            {controls.cbVerify, "--verify"},          {controls.cbSTMExecAfterFlash, "--go"},
            {controls.cbUseRamIsp, "--ram-loader"},   {controls.cbSTMWriteOption, "--option-bytes"},
            {serialNoOrdered_, "--serial"},           {controls.cbAutoProgram, "--continuous"},
        };
        for (const auto& [on, option] : chosen)
            if (on)
                record.Options.emplace_back(option);
    }
    record.Version = BrimvoVersion;
    pendingRecord_ = std::move(record);
}

void TVadokispForm::KeepRecord(const JobOutcome& outcome)
{
    if (!pendingRecord_)
        return;
    ProductionRecord record = std::move(*pendingRecord_);
    pendingRecord_.reset();
    // A job that never came to a chip is no chip, and neither is a wait for
    // the next chip that no chip came to, nor the failed chip answering again.
    if (outcome.Connect == StepOutcome::NotAsked
        || ((outcome.NoChip || outcome.FailedChipWaited) && engine_.Controls.cbAutoProgram))
        return;
    record.Chip = ChipIdentityOfMission(engine_, outcome, recordMission_);
    if (const auto settled = EngineHostRelay::Instance().SettledSerialNumber();
        settled && settled->Fate != SerialNoFate::Unsent) {
        record.SerialNumber = StampedSerialNumber(engine_, settled->Taken);
        record.SerialNumber->Void = settled->Fate == SerialNoFate::Void;
    }
    record.Steps = RecordStepsOf(outcome);
    record.Done = outcome.Done();
    record.LastLine = memoResult->toPlainText().section(QLatin1Char('\n'), -1).toStdString();
    record.DurationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - recordStarted_).count();
    try {
        ProductionRecordFile file(productionRecordPath_);
        if (const auto problem = file.Append(record))
            AddResultLine(*problem);
    } catch (const std::runtime_error& error) {
        AddResultLine(error.what());
    }
}

JobInputs TVadokispForm::CurrentJobInputs() const
{
    JobInputs inputs;
    inputs.BaudText = BaudText;
    inputs.OptionBytes = tsSTMISP->OptionTextsOfEdits();
    inputs.CrystalText = tsNXPISP->CrystalText();
    return inputs;
}

void TVadokispForm::StartEngineMission(std::string_view mission)
{
    // The engine is idle: a port or LPC speed chosen during the last mission
    // goes over now.
    HandChoiceToEngine();
    if (!ChosenPortName.empty())
        engine_.PortName = ChosenPortName;
    if (!engine_.StartMission(mission))
        throw std::logic_error("the engine did not take the command " + std::string(mission));
}

void TVadokispForm::btnReadStm32InfoClick()
{
    RunCommand(ReadStm32Info);
}

void TVadokispForm::btnSTM32EraseClick()
{
    RunCommand(Stm32Erase);
}

void TVadokispForm::btnStartSTM32ISPClick()
{
    RunCommand(StartStm32Isp);
}

void TVadokispForm::btnReadChipClick()
{
    sd1->setWindowTitle(Q(LanguageLine(LanguageIndex, "选择读出的内容要保存到的文件",
                                       "Select File To Save the FLASH content to Read")));
    sd1->setNameFilter(Q(FileFilterText(LanguageLine(LanguageIndex, "文件格式bin", "File format:bin"), {".bin"})));
    if (sd1->exec() != QDialog::Accepted || sd1->selectedFiles().isEmpty())
        return;
    std::string path = sd1->selectedFiles().constFirst().toStdString();
    if (LowerCaseExtension(path) != ".bin")
        path += ".bin";
    // The name goes to the engine only when it is idle: a running read is
    // writing into the file it was given.
    RunCommand(ReadChip, path);
}

void TVadokispForm::btnBurnIAPClick()
{
    RunCommand(BurnIap);
}

void TVadokispForm::btnConnectIAPClick()
{
    RunCommand(ConnectIap);
}

void TVadokispForm::btnDownThroughIAPClick()
{
    RunCommand(DownThroughIap);
}

void TVadokispForm::btnLPCReadChipClick()
{
    RunCommand(LpcReadChip);
}

void TVadokispForm::btnLPCEraseClick()
{
    RunCommand(LpcErase);
}

void TVadokispForm::btnLPCProgramClick()
{
    RunCommand(LpcProgram);
}

void TVadokispForm::btnTestRamIspClick()
{
    RunCommand(TestRamIsp);
}

// --- Continuous programming --------------------------------------------------------------

void TVadokispForm::Timer1Timer()
{
    std::uint32_t request = NextChipRequest;
    if (!engine_.AutoProgramWord.compare_exchange_strong(request, 0))
        return;
    autoProgramPolls_ = 0;
    WaitThenStartNextChip();
}

// The engine may still be finishing the last chip; the window keeps working
// while it waits (the engine's reports need it), at most 50 polls of 20 ms.
void TVadokispForm::WaitThenStartNextChip()
{
    if (engine_.IsBusy() && autoProgramPolls_ < AutoProgramWaitPolls) {
        ++autoProgramPolls_;
        autoProgramWait_->start(AutoProgramPollMs);
        return;
    }
    // Still busy after the wait: the press only asks the engine to stop.
    if (engine_.IsBusy()) {
        btnStartSTM32ISPClick();
        return;
    }
    RunCommand(engine_.FailedChip ? NextStm32IspAfterFailure : StartStm32Isp);
}

// --- Engine host ---------------------------------------------------------------------------

void TVadokispForm::ShowEngineMessage(const std::string& line)
{
    AddResultLine(line);
}

void TVadokispForm::ShowEngineProgress(std::int32_t progress)
{
    ProgressBar1->setValue(progress);
}

void TVadokispForm::DeleteLastResultLine()
{
    QTextDocument* document = memoResult->document();
    if (document->isEmpty())
        return;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    // With the line break before it, unless it is the only line.
    if (document->blockCount() > 1)
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TVadokispForm::ClearResultLines()
{
    memoResult->clear();
}

EngineControls TVadokispForm::ReadControls()
{
    EngineControls controls =
        EngineControlsOf(CollectSettings(), fmSerialization->Settings(), WriteEnableSuffix, LanguageIndex);
    // Not kept in the settings.
    controls.medUserPassword2EnWrite = tsSTMIAPFree->medUserPassword2EnWrite->text().toStdString();
    return controls;
}

void TVadokispForm::WriteEd1Text(const std::string& text)
{
    tsSTMIAPFree->ed1->setText(Q(text));
}

void TVadokispForm::AppendProgramLog(const std::string& text)
{
    // Runs on the engine's thread: only the log's path, fixed at start, is used.
    AppendProgramLogNow(programLogPath_, text, settingsPath_);
}

void TVadokispForm::Beep(std::uint32_t, std::uint32_t)
{
    QApplication::beep();
}

}  // namespace brimvo
