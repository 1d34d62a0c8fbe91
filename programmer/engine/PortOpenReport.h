#pragma once

// The lines that tell the user why the port of a mission did not open.

#include "ChipLink.h"
#include "EngineFields.h"

namespace brimvo {

// The port's error line ("Error Open" + port + PortErrorText), then, when
// the port itself would not open, its cause with the remedy (PortFailure).
void ShowPortOpenError(ChipLink& link, const EngineFields& fields);

}  // namespace brimvo
