#pragma once

// The serialisation step of a programming job: the user's library (the
// serialisation dialog's file) gets the image and the chip's identity and
// may change the image for this one chip.

#include "ChipLink.h"
#include "EngineFields.h"

namespace brimvo {

// Fills SerialIdBuffer with ChipUid, calls the library named in
// Controls.edBrimvoDllFileName and shows one line ending in success or
// failure; programming goes on whatever it answers.
void CallSerialisation(ChipLink& link, EngineFields& fields);

}  // namespace brimvo
