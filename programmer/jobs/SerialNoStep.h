#pragma once

// The serial-number step of a programming run, one for the window and the
// command line alike. A number is taken at the moment it is stamped into
// the image, under the settings file's lock (SettingsFileLock), and the
// next one is saved at once, before the chip is touched: two chips never
// carry the same number, whatever other processes stamp from the same file
// and whenever one of them is killed. A run that did not count the number
// gives it back when nobody took a later one meanwhile; otherwise it is
// skipped, and that is said.
//
// The section is re-read under the lock: the file's current number wins
// over the one the front holds, unless the operator typed another since the
// front last read or wrote the file (savedValue).

#include "JobOutcome.h"
#include "SerialNumbers.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace brimvo {

struct EngineFields;
class PrivateProfile;

// Why no number was taken; nothing was stamped and the file is as it was.
class SerialNoRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number stamped into the image and counted on in the settings file.
struct TakenSerialNo {
    std::string SettingsPath;
    std::string Text;      // the stamped number, as medInit shows it
    std::string Number;    // the same as a step writes it ("0x00000100"), for records
    std::string NextText;  // the number the file holds now
    SerialNoSettings Saved;  // the section as written
    std::string StampLine;   // "AutoIncrement:..." for the result list
};

// The front's section with the file's number in it, unless the front's
// number differs from savedValue (the operator typed it).
SerialNoSettings MergeSerialNoSection(const PrivateProfile& file, SerialNoSettings front,
                                      const std::string& savedValue);

// Under the lock: merges, checks that every byte of the number lies inside
// the loaded image (and not in EEPROM, which no run writes), saves the next
// number, then stamps this one. Throws SerialNoRefused with the line to show.
TakenSerialNo TakeSerialNo(EngineFields& engine, const std::string& settingsPath, const SerialNoSettings& front,
                           const std::string& savedValue, int language);

// After the run: nothing when the chip holds the number; else the number is
// given back (the file held the next one still) or skipped. Returns the
// line that says which, and in settled the section as the file holds it.
std::optional<std::string> SettleSerialNo(const TakenSerialNo& taken, const JobOutcome& outcome, int language,
                                          SerialNoSettings& settled);

// Steps the number without a chip (the dialog's demonstration, the
// handheld's run), under the lock as above; the new section is saved and
// returned. Throws SerialNoRefused.
SerialNoSettings StepSavedSerialNo(const std::string& settingsPath, const SerialNoSettings& front,
                                   const std::string& savedValue, int language);

// Writes the section as the front holds it (the dialog closed with changes).
// Throws SerialNoRefused.
void SaveSerialNoSection(const std::string& settingsPath, const SerialNoSettings& settings, int language);

}  // namespace brimvo
