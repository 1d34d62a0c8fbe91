#include "PortOpenReport.h"

namespace brimvo {

void ShowPortOpenError(ChipLink& link, const EngineFields& fields)
{
    link.ShowLine("无法打开串口" + fields.PortName + ". " + fields.PortErrorText,
                  "Error Open" + fields.PortName + ". " + fields.PortErrorText);
    // What the system said, with the remedy, on a line of its own.
    if (fields.PortFailure.Cause != PortOpenCause::None)
        link.ShowLine(PortOpenFailureText(fields.PortFailure, 0), PortOpenFailureText(fields.PortFailure, 1));
}

}  // namespace brimvo
