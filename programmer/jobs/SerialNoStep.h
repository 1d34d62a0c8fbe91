#pragma once

// The life of a chip's serial number, one rule at each step, for the window
// and the command line alike:
//
// - Taken (TakeSerialNo): under the settings file's lock, once the chip has
//   answered the connect and its size is checked, before anything is erased
//   (the engine asks its host). The number must fit its bytes; the file is
//   moved on to the next number (medInit alone is written) before the
//   number is stamped into the image, so no other process can take it.
// - Sent: the engine marks JobOutcome::SerialNoSent before the first block
//   that holds a byte of the number goes to the chip. From then on the
//   number is never given back.
// - Used: the chip is done. Void: sent, and the chip failed or was stopped
//   (or the host gave up waiting for the engine); said in a line and in the
//   record, and never given out again.
// - Given back (GiveBackSerialNo): only a number taken and never sent, and
//   only when the file still holds the number after it (nobody took a later
//   one); otherwise it is skipped, and that is said.
//
// Nothing here ever writes a number from an older copy of the file: every
// change reads the file under the lock and writes only its own keys.

#include "JobOutcome.h"
#include "SerialNumbers.h"
#include "SettingsFileLock.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimvo {

struct EngineFields;
class PrivateProfile;

// Why no number was taken; nothing was stamped and the file is as it was.
// (A wait for the lock that was stopped throws LockWaitStopped instead.)
class SerialNoRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number stamped into the image and counted on in the settings file.
struct TakenSerialNo {
    std::string SettingsPath;
    std::string Text;          // the stamped number, as medInit held it
    std::string Number;        // the same as a step writes it ("0x00000100"), for records
    std::string NextText;      // the number the take left in the file
    SerialNoSettings Section;  // the file's section it was taken by (medInit: Text)
    std::vector<std::string> Lines;  // to show: the stamp, a range nearly used up
    std::uint64_t Order = 0;   // later takes of this process have higher orders
};

// Under the lock: reads the file's section, checks that the number fits its
// bytes and lies whole inside the loaded image (not in EEPROM, which no run
// writes), saves the next number, then stamps this one into the engine's
// image and sets the engine's SerialNoBytes. Throws SerialNoRefused with the line to show, LockWaitStopped.
TakenSerialNo TakeSerialNo(EngineFields& engine, const std::string& settingsPath, int language,
                           const LockWait& wait = {});

// The take's checks on the file's section as it stands, and that its lock
// file can be had (not waiting for it), without taking a number: a run
// refuses bad settings before it touches any chip. Throws SerialNoRefused.
void CheckSerialNoSection(const EngineFields& engine, const std::string& settingsPath, int language);

enum class SerialNoFate {
    Used,    // on a chip that is done
    Void,    // may be on a chip that failed or was stopped
    Unsent,  // never reached the chip: to be given back
};
// missionEnded false: the host stopped waiting for a mission that may still
// be writing.
SerialNoFate FateOf(const JobOutcome& outcome, bool missionEnded);

// The line after a chip that is done: the number the file moved on to, or
// on a run of several ports the number this chip got.
std::string UsedSerialNoLine(const TakenSerialNo& taken, bool severalPorts, int language);
// The line that says the number is void, naming what the chip came to.
std::string VoidSerialNoLine(const TakenSerialNo& taken, const JobOutcome& outcome, int language);

// Gives an unsent number back (or skips it) and returns the line that says
// which. Never throws: a file that cannot be changed skips the number.
std::string GiveBackSerialNo(const TakenSerialNo& taken, int language, const LockWait& wait = {});

// Steps the file's number without a chip (the dialog's demonstration, the
// handheld's run) under the lock, by the file's own section; returns the
// section as the file holds it now. Throws SerialNoRefused, LockWaitStopped.
SerialNoSettings StepSavedSerialNo(const std::string& settingsPath, int language, const LockWait& wait = {});

// Writes into profile the keys whose values differ between before and after
// (what the operator changed in the dialog), over what profile holds, and
// the keys profile lacks.
void WriteSerialNoChanges(PrivateProfile& profile, const SerialNoSettings& before, const SerialNoSettings& after);

// The same for the settings file under the lock; returns the section as the
// file holds it now. Throws SerialNoRefused, LockWaitStopped.
SerialNoSettings SaveSerialNoChanges(const std::string& settingsPath, const SerialNoSettings& before,
                                     const SerialNoSettings& after, int language, const LockWait& wait = {});

}  // namespace brimvo
