#pragma once

// What a mission came to, step by step, as data: the hosts take their
// decisions from it (the command line's exit status, whether a serial number
// goes back, whether the window starts the next chip), never from the
// wording of a result line. The engine empties it when a mission starts.

#include <cstdint>
#include <initializer_list>

namespace brimvo {

enum class StepOutcome : std::uint8_t {
    NotAsked,  // the job did not ask for the step, or never came to it
    Done,
    Failed,
};

struct JobOutcome {
    StepOutcome Connect = StepOutcome::NotAsked;
    StepOutcome Erase = StepOutcome::NotAsked;
    StepOutcome Write = StepOutcome::NotAsked;  // the whole image written
    StepOutcome Verify = StepOutcome::NotAsked;  // read back or digest compared
    StepOutcome OptionBytes = StepOutcome::NotAsked;
    StepOutcome Go = StepOutcome::NotAsked;
    // A block holding a byte of the stamped serial number went to the chip
    // (or may have): the number is never given back.
    bool SerialNoSent = false;
    // No serial number could be taken for the chip: it was left as it was.
    bool SerialNoRefused = false;
    // Nothing answered the connect (the chip is missing or powered off).
    bool NoChip = false;
    // A stop request ended the mission.
    bool Stopped = false;
    // Continuous programming: the chip that failed before answered again
    // and was only waited out; nothing was done to it, it is no new chip.
    bool FailedChipWaited = false;
    // The mission did all it was asked to and said so.
    bool Completed = false;

    bool AnyStepFailed() const
    {
        for (const StepOutcome step : {Connect, Erase, Write, Verify, OptionBytes, Go})
            if (step == StepOutcome::Failed)
                return true;
        return false;
    }

    // The chip got everything asked for.
    bool Done() const { return Completed && !AnyStepFailed() && !Stopped; }
};

inline StepOutcome StepOf(bool ok)
{
    return ok ? StepOutcome::Done : StepOutcome::Failed;
}

}  // namespace brimvo
