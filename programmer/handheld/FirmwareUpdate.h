#pragma once

// Writing a firmware update file into one of the handheld's update slots,
// and lifting the write protection of its drive disk.

#include "HandheldHost.h"
#include "UpdateFile.h"

#include <cstdint>

namespace brimvo {

// Menu item "Slot<k+1>", once SearchAndEnableWrite (with the not-found
// line) has found the handheld and the operator has chosen path. The result
// list is cleared first; a name that does not end in ".vkp" exactly is
// refused with a line. The file is read and checked whole before the
// handheld is written; the slot's header sector is blanked first and written
// last, so that a slot whose code did not arrive whole shows no update.
// Every write is checked; a failure ends with the download-error line.
// True when the file was written: the window then lists the slots again.
bool UpdateHandheldSlot(HandheldHost& host, HandheldSession& session, std::uint32_t k, const std::string& path);

// Writes file into update slot k of the handheld found; 0, or -1 when the
// device could not be opened or a write failed.
int WriteUpdateSlot(DiskSystem& disks, const TDiskInfo& info, const HandheldGeometry& geometry, std::uint32_t k,
                    const UpdateFile& file);

// The refusal line for a file that cannot be used.
std::string UpdateFileRefusedLine(int language, UpdateFileError::Reason reason);

// "Enable Updata DrvDisk"; without a handheld it says nothing.
void EnableUpdateDriverDisk(HandheldHost& host, HandheldSession& session);

}  // namespace brimvo
