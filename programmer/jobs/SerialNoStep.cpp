#include "SerialNoStep.h"

#include "EngineFields.h"
#include "EngineText.h"
#include "PrivateProfile.h"
#include "SettingsFileLock.h"

namespace brimvo {

namespace {

std::string Text(int language, const std::string& chinese, const std::string& english)
{
    return language == 0 ? chinese : english;
}

// A file that could not be read whole is never written back.
void RefuseUnreadable(const PrivateProfile& profile, int language)
{
    if (!profile.ReadError().empty())
        throw SerialNoRefused(Text(language, "自动增量：设置文件无法读取：", "AutoIncrement: the settings file cannot be read: ")
                              + profile.ReadError());
}

// The settings file's lock, or a refusal that says why not.
void Lock(std::optional<SettingsFileLock>& lock, const std::string& path, int language)
{
    try {
        lock.emplace(path);
    } catch (const std::exception& error) {
        throw SerialNoRefused(Text(language, "自动增量：设置文件无法加锁：", "AutoIncrement: the settings file cannot be locked: ")
                              + error.what());
    }
}

void SaveSection(PrivateProfile& profile, const SerialNoSettings& settings, int language)
{
    try {
        WriteSerialNoSettings(profile, settings);
        profile.Save();
    } catch (const std::exception& error) {
        throw SerialNoRefused(Text(language, "自动增量未能存入设置文件: ", "AutoIncrement not saved to the settings file: ")
                              + error.what());
    }
}

void RefuseUnusable(const SerialNoSettings& settings, int language)
{
    if (const std::string edit = UnreadableSerialNoEdit(settings); !edit.empty())
        throw SerialNoRefused(UnusableSerialNoText(edit, language));
}

// Every byte of the number inside the loaded image: a number cut short or
// left out would be counted on all the same.
void RefuseOutsideImage(const SerialNoRecordFields& f, const EngineFields& engine, int language)
{
    if ((f.flags & SerialNoInEeprom) != 0)
        throw SerialNoRefused(Text(language, "自动增量：号码设在EEPROM中，本次烧录不写EEPROM",
                                   "AutoIncrement: the number is set to EEPROM, which this run does not write"));
    const std::uint64_t last = std::uint64_t{f.address} + f.length - 1;
    if (f.length == 0 || f.address < engine.ImageStart || last > engine.ImageEnd) {
        throw SerialNoRefused(
            Text(language, "自动增量：号码的地址0x", "AutoIncrement: the number at 0x") + HexWordText(f.address)
            + Text(language, "（" + std::to_string(f.length) + "字节）不在程序文件0x",
                   " (" + std::to_string(f.length) + " bytes) does not lie inside the program file 0x")
            + HexWordText(engine.ImageStart) + "-0x" + HexWordText(engine.ImageEnd));
    }
}

}  // namespace

SerialNoSettings MergeSerialNoSection(const PrivateProfile& file, SerialNoSettings front, const std::string& savedValue)
{
    if (front.medInit == savedValue && file.KeyExists(SerialNoSection, "medInit"))
        front.medInit = file.ReadString(SerialNoSection, "medInit", front.medInit);
    return front;
}

TakenSerialNo TakeSerialNo(EngineFields& engine, const std::string& settingsPath, const SerialNoSettings& front,
                           const std::string& savedValue, int language)
{
    std::optional<SettingsFileLock> lock;
    Lock(lock, settingsPath, language);
    PrivateProfile profile(settingsPath);
    RefuseUnreadable(profile, language);
    SerialNoSettings settings = MergeSerialNoSection(profile, front, savedValue);
    settings.cbUseID = 1;
    RefuseUnusable(settings, language);
    const SerialNoRecordBytes record = BuildSerialNoRecord(settings);
    RefuseOutsideImage(SerialNoFields(record), engine, language);

    TakenSerialNo taken;
    taken.SettingsPath = settingsPath;
    taken.Text = settings.medInit;
    taken.Number = SerialNoValueText(record);
    taken.NextText = StepSerialNo(record).text;
    taken.Saved = settings;
    taken.Saved.cbUseID = front.cbUseID;
    taken.Saved.medInit = taken.NextText;
    // Saved before the image is stamped: a number never reaches a chip
    // unless the file has moved past it.
    SaveSection(profile, taken.Saved, language);
    const LoadedImage image{engine.FirmwareImage, engine.ImageBase, engine.ImageStart, engine.ImageEnd};
    taken.StampLine = StampSerialNo(record, image, taken.Text, language).value_or(std::string());
    return taken;
}

std::optional<std::string> SettleSerialNo(const TakenSerialNo& taken, const JobOutcome& outcome, int language,
                                          SerialNoSettings& settled)
{
    settled = taken.Saved;
    if (outcome.SerialNoCounted)
        return std::nullopt;
    try {
        std::optional<SettingsFileLock> lock;
        Lock(lock, taken.SettingsPath, language);
        PrivateProfile profile(taken.SettingsPath);
        RefuseUnreadable(profile, language);
        settled = ReadSerialNoSettings(profile);
        if (settled.medInit != taken.NextText) {
            return Text(language, "自动增量：号码" + taken.Text + "未使用，已跳过（其间已有后续号码被取用）",
                        "AutoIncrement: number " + taken.Text + " not used and skipped (a later one was taken meanwhile)");
        }
        settled.medInit = taken.Text;
        SaveSection(profile, settled, language);
        return Text(language, "自动增量：号码" + taken.Text + "未使用，已退回", "AutoIncrement: number " + taken.Text
                                                                             + " not used, given back");
    } catch (const std::exception& error) {
        return Text(language, "自动增量：号码" + taken.Text + "未使用，已跳过：", "AutoIncrement: number " + taken.Text
                                                                                 + " not used and skipped: ")
               + error.what();
    }
}

SerialNoSettings StepSavedSerialNo(const std::string& settingsPath, const SerialNoSettings& front,
                                   const std::string& savedValue, int language)
{
    std::optional<SettingsFileLock> lock;
    Lock(lock, settingsPath, language);
    PrivateProfile profile(settingsPath);
    RefuseUnreadable(profile, language);
    SerialNoSettings settings = MergeSerialNoSection(profile, front, savedValue);
    RefuseUnusable(settings, language);
    settings.medInit = StepSerialNo(BuildSerialNoRecord(settings)).text;
    SaveSection(profile, settings, language);
    return settings;
}

void SaveSerialNoSection(const std::string& settingsPath, const SerialNoSettings& settings, int language)
{
    std::optional<SettingsFileLock> lock;
    Lock(lock, settingsPath, language);
    PrivateProfile profile(settingsPath);
    RefuseUnreadable(profile, language);
    SaveSection(profile, settings, language);
}

}  // namespace brimvo
