/*
 * Hands out serial numbers from the settings file's AutoIncrement section to chips being
 * programmed, and settles each number afterwards. Each routine that saves the file holds the
 * settings file's lock over its read and its save, and reports a problem by throwing
 * SerialNoRefused. Taking a number checks that the section is usable, that the number lies in the
 * loaded flash image and that the range is not used up. The next number is saved before the image
 * is stamped. FateOf then decides whether the number was used, never sent or void.
 * GiveBackSerialNo returns an unsent number only while no later one has been taken.
 */
#include "SerialNoStep.h"

#include "EngineFields.h"
#include "EngineText.h"
#include "PrivateProfile.h"

#include <atomic>
#include <optional>

namespace brimvo {

namespace {

// Fewer numbers left than this after a take are said, so that the line can
// set a new range before it runs out.
constexpr std::uint64_t NearlyUsedUp = 100;

// Counts the takes in this process across all threads. Each take's Order is its place in this
// count, starting at 1.
std::atomic<std::uint64_t> takesSoFar{0};

std::string Text(int language, const std::string& chinese, const std::string& english)
{
    // Language 0 gives the Chinese text; any other value gives English.
    return language == 0 ? chinese : english;
}

// A file that could not be read whole is never written back.
void RefuseUnreadable(const PrivateProfile& profile, int language)
{
    // Every path that goes on to save the file calls this before reading the section.
    if (!profile.ReadError().empty())
        throw SerialNoRefused(Text(language, "自动增量：设置文件无法读取：", "AutoIncrement: the settings file cannot be read: ")
                              + profile.ReadError());
}

// The settings file's lock, or a refusal that says why not; a stopped wait
// goes on as LockWaitStopped.
void Lock(std::optional<SettingsFileLock>& lock, const std::string& path, int language, const LockWait& wait)
{
    try {
        // emplace builds the lock inside the caller's optional, so the lock stays held until that
        // optional leaves the caller's scope. A stopped wait passes through unchanged; any other
        // failure becomes a refusal that names its reason.
        lock.emplace(path, wait);
    } catch (const LockWaitStopped&) {
        throw;
    } catch (const std::exception& error) {
        throw SerialNoRefused(Text(language, "自动增量：设置文件无法加锁：", "AutoIncrement: the settings file cannot be locked: ")
                              + error.what());
    }
}

void Save(PrivateProfile& profile, int language)
{
    try {
        profile.Save();
    } catch (const std::exception& error) {
        throw SerialNoRefused(Text(language, "自动增量未能存入设置文件: ", "AutoIncrement not saved to the settings file: ")
                              + error.what());
    }
}

void SaveNumber(PrivateProfile& profile, const std::string& text, int language)
{
    profile.WriteString(SerialNoSection, "medInit", text);
    Save(profile, language);
}

void RefuseUnusable(const SerialNoSettings& settings, int language)
{
    if (const std::string edit = UnreadableSerialNoEdit(settings); !edit.empty())
        throw SerialNoRefused(UnusableSerialNoText(edit, language));
    // This runs only after the edits are known to be readable, because the record is built from
    // them.
    if (SerialNoFields(BuildSerialNoRecord(settings)).step == 0)
        throw SerialNoRefused(Text(language, "自动增量：步长为0，每个芯片都会得到同一个号码",
                                   "AutoIncrement: the step is 0: every chip would get the same number"));
}

// A number that does not fit its bytes would be stamped cut short, the
// same as an earlier one.
SerialNoRange RefuseUsedUp(const SerialNoSettings& settings, int language)
{
    const SerialNoRange range = SerialNoRangeOf(settings);
    // The check is on the current number itself, so once the last number of a range has been
    // taken, the next chip is refused here, as NearlyUsedUpLine announced.
    if (!range.fits)
        throw SerialNoRefused(Text(language,
                                   "自动增量：号码范围已用完：" + settings.medInit + "超出" + settings.medLength
                                       + "字节（最大" + range.largestText + "），请在自动增量设定中设置新的号码",
                                   "AutoIncrement: the range is used up: " + settings.medInit + " does not fit "
                                       + settings.medLength + " bytes (the largest is " + range.largestText
                                       + "); set a new number in Setting AutoIncrement"));
    return range;
}

std::optional<std::string> NearlyUsedUpLine(const TakenSerialNo& taken, const SerialNoRange& range, int language)
{
    // left counts the numbers still to come after this one. A value of 0 means this was the last,
    // 1 to 99 gives a warning, and 100 or more adds no line.
    if (range.left == 0)
        return Text(language, "自动增量：" + taken.Text + "是号码范围的最后一个号码，下一个芯片将被拒绝",
                    "AutoIncrement: " + taken.Text + " is the last number of the range; the next chip is refused");
    if (range.left < NearlyUsedUp)
        return Text(language, "自动增量：号码范围仅剩" + std::to_string(range.left) + "个号码（最大" + range.largestText + "）",
                    "AutoIncrement: only " + std::to_string(range.left) + " numbers left in the range (the largest is "
                        + range.largestText + ")");
    return std::nullopt;
}

// Every byte of the number inside the loaded image: a number cut short or
// left out would be counted on all the same.
void RefuseOutsideImage(const SerialNoRecordFields& f, const EngineFields& engine, int language)
{
    if ((f.flags & SerialNoInEeprom) != 0)
        throw SerialNoRefused(Text(language, "自动增量：号码设在EEPROM中，本次烧录不写EEPROM",
                                   "AutoIncrement: the number is set to EEPROM, which this run does not write"));
    // The sum is done in 64 bits so an address near the top of the 32-bit space cannot wrap. For
    // example, address 0x08001000 with length 4 needs ImageEnd to be at least 0x08001003.
    const std::uint64_t last = std::uint64_t{f.address} + f.length - 1;
    if (f.length == 0 || f.address < engine.ImageStart || last > engine.ImageEnd) {
        throw SerialNoRefused(
            Text(language, "自动增量：号码的地址0x", "AutoIncrement: the number at 0x") + HexWordText(f.address)
            + Text(language, "（" + std::to_string(f.length) + "字节）不在程序文件0x",
                   " (" + std::to_string(f.length) + " bytes) does not lie inside the program file 0x")
            + HexWordText(engine.ImageStart) + "-0x" + HexWordText(engine.ImageEnd));
    }
}

// What a chip that voids its number came to, for the line.
std::string VoidCause(const JobOutcome& outcome, int language)
{
    const struct {
        StepOutcome step;
        const char* chinese;
        const char* english;
    } steps[] = {
        {outcome.Connect, "连接", "connect"},   {outcome.Erase, "擦除", "erase"},
        {outcome.Write, "写入", "write"},       {outcome.Verify, "校验", "verify"},
        {outcome.OptionBytes, "写选项字节", "option bytes"}, {outcome.Go, "运行", "go"},
    };
    // A stop leaves the step it ended as failed: the stop is what happened.
    if (outcome.Stopped)
        return Text(language, "芯片被停止", "the chip was stopped");
    // The first failed step in the job's order names the cause. When no step failed, for example
    // because the mission did not end, the general text is used.
    for (const auto& s : steps)
        if (s.step == StepOutcome::Failed)
            return Text(language, std::string("芯片在") + s.chinese + "失败", std::string("the chip failed at ") + s.english);
    return Text(language, "芯片未完成", "the chip is not done");
}

// The file's section, by which a number is taken; throws SerialNoRefused
// when none can be.
SerialNoSettings UsableSection(const PrivateProfile& profile, const EngineFields& engine, int language)
{
    RefuseUnreadable(profile, language);
    SerialNoSettings settings = ReadSerialNoSettings(profile);
    // cbUseID is forced on so the checks judge the section as it would be used, whatever the
    // stored checkbox says.
    settings.cbUseID = 1;
    RefuseUnusable(settings, language);
    // The image check runs before the range check, so a number outside the image is reported even
    // when its range is also used up.
    RefuseOutsideImage(SerialNoFields(BuildSerialNoRecord(settings)), engine, language);
    RefuseUsedUp(settings, language);
    return settings;
}

}  // namespace

void CheckSerialNoSection(const EngineFields& engine, const std::string& settingsPath, int language)
{
    // A lock file that cannot be made refuses the job now, not once the chip
    // has answered; a lock another holds is no refusal, and not waited for.
    try {
        std::optional<SettingsFileLock> lock;
        Lock(lock, settingsPath, language, LockWait{[] { return true; }, {}});
    } catch (const LockWaitStopped&) {
    }
    // The section is then checked without holding the lock, so this only foretells the result;
    // TakeSerialNo checks again under the lock.
    UsableSection(PrivateProfile(settingsPath), engine, language);
}

TakenSerialNo TakeSerialNo(EngineFields& engine, const std::string& settingsPath, int language, const LockWait& wait)
{
    std::optional<SettingsFileLock> lock;
    // The lock is held from here until the return, over the read, the save of the next number and
    // the stamp, so ports and processes sharing the file never take the same number.
    Lock(lock, settingsPath, language, wait);
    PrivateProfile profile(settingsPath);
    const SerialNoSettings settings = UsableSection(profile, engine, language);
    const SerialNoRecordBytes record = BuildSerialNoRecord(settings);
    const SerialNoRange range = SerialNoRangeOf(settings);

    TakenSerialNo taken;
    taken.SettingsPath = settingsPath;
    taken.Text = settings.medInit;
    // Text keeps medInit as the settings show it. Number is derived from the built record and is
    // the form the lines after programming show.
    taken.Number = SerialNoValueText(record);
    taken.NextText = range.nextText;
    taken.Section = settings;
    // Saved before the image is stamped: a number never reaches a chip
    // unless the file has moved past it.
    SaveNumber(profile, taken.NextText, language);
    // Order is counted only after the save succeeds, so a take that was refused or could not be
    // saved gets no place in the count.
    taken.Order = ++takesSoFar;
    const SerialNoRecordFields where = SerialNoFields(record);
    // This is the inclusive range of bytes the number fills: address 0x08001000 with length 4
    // gives 0x08001000 to 0x08001003.
    engine.SerialNoBytes = std::pair(where.address, where.address + where.length - 1);
    const LoadedImage image{engine.FirmwareImage, engine.ImageBase, engine.ImageStart, engine.ImageEnd};
    // The stamp's line, when StampSerialNo gives one, comes before the warning that the range is
    // nearly used up.
    if (auto stamp = StampSerialNo(record, image, taken.Text, language))
        taken.Lines.push_back(*stamp);
    if (auto line = NearlyUsedUpLine(taken, range, language))
        taken.Lines.push_back(*line);
    return taken;
}

SerialNoFate FateOf(const JobOutcome& outcome, bool missionEnded)
{
    // A mission that did not end counts as void whatever SerialNoSent says. Only an ended mission
    // that never sent the number gives Unsent.
    if (!missionEnded)
        return SerialNoFate::Void;
    if (!outcome.SerialNoSent)
        return SerialNoFate::Unsent;
    return outcome.Done() ? SerialNoFate::Used : SerialNoFate::Void;
}

std::string UsedSerialNoLine(const TakenSerialNo& taken, bool severalPorts, int language)
{
    // With one port, the line shows the next number the settings now hold; with several ports, it
    // shows this chip's own number instead.
    if (!severalPorts)
        return SteppedSerialNoLine(taken.NextText, language);
    return Text(language, "烧录成功，本芯片的号码：", "ISP Ok,Serial No of this chip:") + taken.Number;
}

std::string VoidSerialNoLine(const TakenSerialNo& taken, const JobOutcome& outcome, int language)
{
    // VoidCause is called once with 0 and once with 1, so each text carries the cause in its own
    // language.
    return Text(language, "自动增量：号码" + taken.Number + "作废（号码已发往芯片，" + VoidCause(outcome, 0) + "），不再使用",
                "AutoIncrement: number " + taken.Number + " void (sent to the chip, then " + VoidCause(outcome, 1)
                    + "); it is never given out again");
}

std::string GiveBackSerialNo(const TakenSerialNo& taken, int language, const LockWait& wait)
{
    try {
        std::optional<SettingsFileLock> lock;
        Lock(lock, taken.SettingsPath, language, wait);
        PrivateProfile profile(taken.SettingsPath);
        RefuseUnreadable(profile, language);
        // The number is given back only while the file still holds the number this take saved. If
        // medInit has moved on, writing taken.Text back would let the later numbers be handed out
        // a second time.
        if (ReadSerialNoSettings(profile).medInit != taken.NextText) {
            return Text(language, "自动增量：号码" + taken.Text + "未使用，已跳过（其间已有后续号码被取用）",
                        "AutoIncrement: number " + taken.Text + " not used and skipped (a later one was taken meanwhile)");
        }
        SaveNumber(profile, taken.Text, language);
        return Text(language, "自动增量：号码" + taken.Text + "未使用，已退回",
                    "AutoIncrement: number " + taken.Text + " not used, given back");
    } catch (const std::exception& error) {
        return Text(language, "自动增量：号码" + taken.Text + "未使用，已跳过：",
                    "AutoIncrement: number " + taken.Text + " not used and skipped: ")
               + error.what();
    }
}

// Moves the saved number one step on without stamping any image. The checks run on a copy with
// cbUseID set, so the returned settings keep the stored checkbox while their medInit holds the
// next number.
SerialNoSettings StepSavedSerialNo(const std::string& settingsPath, int language, const LockWait& wait)
{
    std::optional<SettingsFileLock> lock;
    Lock(lock, settingsPath, language, wait);
    PrivateProfile profile(settingsPath);
    RefuseUnreadable(profile, language);
    SerialNoSettings settings = ReadSerialNoSettings(profile);
    SerialNoSettings used = settings;
    used.cbUseID = 1;
    RefuseUnusable(used, language);
    settings.medInit = RefuseUsedUp(used, language).nextText;
    SaveNumber(profile, settings.medInit, language);
    return settings;
}

// Writes only the keys this side changed or the file lacks, so a key that someone else edited
// after before was read stays as they left it.
void WriteSerialNoChanges(PrivateProfile& profile, const SerialNoSettings& before, const SerialNoSettings& after)
{
    // A key the file lacks is written as well: a section is complete once
    // the window has written it.
    const auto text = [&](const char* key, const std::string& was, const std::string& now) {
        if (now != was || !profile.KeyExists(SerialNoSection, key))
            profile.WriteString(SerialNoSection, key, now);
    };
    const auto number = [&](const char* key, int was, int now) {
        if (now != was || !profile.KeyExists(SerialNoSection, key))
            profile.WriteInteger(SerialNoSection, key, now);
    };
    // The checkbox is compared as 0 or 1, so any nonzero stored value counts as the same setting.
    number("cbUseID", before.cbUseID != 0, after.cbUseID != 0);
    text("medAddress", before.medAddress, after.medAddress);
    text("medLength", before.medLength, after.medLength);
    text("medInit", before.medInit, after.medInit);
    text("medIncLen", before.medIncLen, after.medIncLen);
    number("rgEndian", before.rgEndian, after.rgEndian);
    number("rgSnInFlashOrEeprom", before.rgSnInFlashOrEeprom, after.rgSnInFlashOrEeprom);
    number("cbSerialNoFormat", before.cbSerialNoFormat, after.cbSerialNoFormat);
}

SerialNoSettings SaveSerialNoChanges(const std::string& settingsPath, const SerialNoSettings& before,
                                     const SerialNoSettings& after, int language, const LockWait& wait)
{
    std::optional<SettingsFileLock> lock;
    Lock(lock, settingsPath, language, wait);
    PrivateProfile profile(settingsPath);
    RefuseUnreadable(profile, language);
    WriteSerialNoChanges(profile, before, after);
    Save(profile, language);
    // The settings are read back from the saved profile, so the caller sees the file as it now
    // stands, other people's edits included.
    return ReadSerialNoSettings(profile);
}

}  // namespace brimvo
