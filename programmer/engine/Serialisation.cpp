#include "Serialisation.h"

#include "AntiCopyDll.h"

#include <algorithm>

namespace brimvo {

namespace {

// The identity length the library is told; the buffer itself is longer.
constexpr std::int32_t kSerialIdConstant = 256;

}  // namespace

// Hands the image and the chip's identity to the user's library, which may
// change the image; programming goes on whatever it answers.
void CallSerialisation(ChipLink& link, EngineFields& fields)
{
    const std::string& library = fields.Controls.edBrimvoDllFileName;
    fields.SerialIdBuffer.fill(0);
    std::copy(fields.ChipUid.begin(), fields.ChipUid.end(), fields.SerialIdBuffer.begin());
    const std::int32_t result = CallAntiCopyDll(library, fields.FirmwareImage.data(), fields.ImageLength, fields.ImageStart,
                                                fields.SerialIdBuffer.data(), kSerialIdConstant);
    const bool ok = result >= 0;
    link.ShowLine("调用" + library + "进行反拷贝" + (ok ? "成功" : "失败"),
                  "Invoke " + library + " todo AntiCopy " + (ok ? "Ok" : "Fail"));
}

SerialisationForChip::SerialisationForChip(ChipLink& link, EngineFields& fields) : fields_(fields)
{
    if (!fields.Controls.cbEnableSerialization)
        return;
    loaded_.assign(fields.FirmwareImage.begin(), fields.FirmwareImage.end());
    CallSerialisation(link, fields);
}

SerialisationForChip::~SerialisationForChip()
{
    if (!loaded_.empty())
        std::copy(loaded_.begin(), loaded_.end(), fields_.FirmwareImage.begin());
}

}  // namespace brimvo
