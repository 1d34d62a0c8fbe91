#pragma once

// The serialisation step of a programming job: the user's library (the
// serialisation dialog's file) gets the image and the chip's identity and
// may change the image for this one chip.

#include "ChipLink.h"
#include "EngineFields.h"

#include <cstdint>
#include <vector>

namespace brimvo {

// Fills SerialIdBuffer with ChipUid, calls the library named in
// Controls.edBrimvoDllFileName and shows one line ending in success or
// failure; programming goes on whatever it answers.
void CallSerialisation(ChipLink& link, EngineFields& fields);

// The serialisation step of one chip, when the switch is on: the library is
// called as this is made, and the image it changed is given back as it was
// loaded when this goes, so that changes made for one chip never carry into
// the next one.
class SerialisationForChip {
public:
    SerialisationForChip(ChipLink& link, EngineFields& fields);
    ~SerialisationForChip();
    SerialisationForChip(const SerialisationForChip&) = delete;
    SerialisationForChip& operator=(const SerialisationForChip&) = delete;

private:
    EngineFields& fields_;
    std::vector<std::uint8_t> loaded_;
};

}  // namespace brimvo
