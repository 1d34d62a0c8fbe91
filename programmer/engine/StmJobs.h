#pragma once

// The STM32 jobs run after the boot-loader connect: programming an image into
// flash or SRAM, and reading the whole flash into a file.

#include "ChipLink.h"
#include "EngineFields.h"
#include "StmBootLoader.h"

#include <cstdint>
#include <functional>

namespace brimvo {

// A progress line follows once more than this many bytes went by (every
// job that writes or reads the chip in blocks).
inline constexpr std::uint32_t ProgressStep = 1024;

// The loaded range lies inside the part of the buffer a file can fill, so
// that no block read from the buffer can run past its end.
bool ImageRangeValid(const EngineFields& fields);
// A flash image must end inside the chip's flash (FlashKB; unknown while
// read-protected): false, with the line shown, when it does not.
bool ImageFitsFlash(ChipLink& link, EngineFields& fields);
// True, with the line shown and the outcome marked, when a stop was asked
// for: the mission ends before its next block or step.
bool StopAtBlock(ChipLink& link, EngineFields& fields);
// Asks the host for the chip's serial number (EngineHost::TakeSerialNo),
// once the chip has answered and its size is checked; false, with the
// outcome saying why, when the chip must be left as it is.
bool TakeChipSerialNo(ChipLink& link, EngineFields& fields);
// The line that opens the write of a flash image (also the loader link's).
void ShowWriteStartLine(ChipLink& link, const EngineFields& fields);

class StmJobs {
public:
    // ramIspProgram programs a flash image through the RAM loader (the
    // loader link's RamIspProgram); StmProgram hands flash images to it
    // when Controls.cbUseRamIsp is on.
    StmJobs(ChipLink& link, EngineFields& fields, StmBootLoader& bootLoader, std::function<int()> ramIspProgram);

    // Programs the image into flash or SRAM after the connect. 0 done, the
    // negative code of a failed unprotect or reconnect, or -1 with a line shown.
    int StmProgram();
    // Connects and reads the whole flash into ReadFlashFileName. 0 written,
    // -1 failed (line shown).
    int StmReadFlashToFile();

private:
    int ProgramFlashImage();
    int WriteFlashImage();
    int ProgramSramImage();
    int WriteImageBlocks(std::uint32_t first, std::uint32_t blockSize, bool flash, std::uint32_t origin,
                         std::uint32_t& address);
    int WriteImageBlock(std::uint32_t address, std::uint32_t blockSize, bool flash);
    void ShowWriteEndLine(std::uint32_t bytes);
    void ShowGoResult(bool started, std::uint32_t address);

    ChipLink& link_;
    EngineFields& fields_;
    StmBootLoader& bootLoader_;
    std::function<int()> ramIspProgram_;
};

}  // namespace brimvo
