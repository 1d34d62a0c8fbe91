#pragma once

// Enciphers a project's code for one handheld: the key mixes the ISP code
// protect password, the handheld's 12-byte id and a built-in key text. The
// handheld deciphers it; the programmer never does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvo {

constexpr std::size_t IspCodeProtectPwdMaxLength = 20;

// The first 24 characters of the key phrase handhelds are made with; the
// setting CipherKeyText replaces it for handhelds made with another.
inline constexpr char DefaultCipherKeyText[] = "kp.drumvolte.ux_ReedBanK";
inline constexpr std::size_t CipherKeyTextLength = 24;

// The id text right-padded with "0" to 24 characters, each character that is
// no hex digit read as "0", the first 24 as 12 bytes.
std::array<std::uint8_t, 12> HandheldIdBytes(const std::string& idText);

// Mode from the first password character: its value for "0"-"9", else 0.
int CodeCipherMode(const std::string& password);

// Changes code[0 .. length) in place. ispCodeProtectPwd is cut to its first 20
// characters (in the caller's field); an empty password changes nothing.
// keyText: at least CipherKeyTextLength characters (the first 24 are used).
void EncipherCodeForChip(std::string& ispCodeProtectPwd, const std::string& idText,
                         std::uint8_t* code, std::size_t length,
                         const std::string& keyText = DefaultCipherKeyText);

}  // namespace brimvo
