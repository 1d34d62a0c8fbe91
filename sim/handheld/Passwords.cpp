// The handheld's side of "WritePwd" with the tags "DECO", "ACCE" and "VERI":
// a password is taken only while writing is enabled and only from a
// well-formed block (at most 20 characters, 0xFF after them up to byte 447).
// Nothing is answered: the command place reads back as the record written.

#include "Handheld.h"

#include <algorithm>

namespace handheldsim {

void Handheld::TakePassword(const std::string& tag, const std::uint8_t* parameters)
{
    constexpr std::size_t MaxLength = 20;
    constexpr std::size_t BlockBytes = 448;
    if (tag != "DECO" && tag != "ACCE" && tag != "VERI")
        return;
    if (!settings_.UserMarkerSet || settings_.RefusePasswords)
        return;
    const std::size_t length =
        static_cast<std::size_t>(std::find(parameters, parameters + MaxLength, 0xFF) - parameters);
    if (!std::all_of(parameters + length, parameters + BlockBytes, [](std::uint8_t b) { return b == 0xFF; }))
        return;
    passwords_[tag] = std::string(reinterpret_cast<const char*>(parameters), length);
}

}  // namespace handheldsim
