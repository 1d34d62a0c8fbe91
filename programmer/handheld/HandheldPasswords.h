#pragma once

// The handheld's three passwords ("DECO", "ACCE", "VERI"), sent in a
// parameter block through the disk link. The ISP code protect password
// ("VERI") is also kept by the program: it keys the code cipher of every
// project built while it is set.
//
// Passwords are never logged or shown; every copy made here is wiped when it
// is no longer needed.

#include "HandheldHost.h"

#include <array>
#include <cstdint>
#include <string>

namespace brimvo {

enum class PasswordKind { Decode, Access, IspCodeProtect };

struct PasswordTexts {
    const char* Tag;
    const char* SubjectChinese;
    const char* SubjectEnglish;
    const char* SetChinese;  // after the dialog
    const char* SetEnglish;
    const char* SentChinese;  // after it was written to the handheld
    const char* SentEnglish;
};
const PasswordTexts& TextsFor(PasswordKind kind);
std::string PasswordSubject(PasswordKind kind, int language);

constexpr std::size_t PasswordMaxLength = 20;
constexpr std::size_t PasswordBlockSentBytes = 448;

// The parameter block: 512 bytes of 0xFF with the password's characters (at
// most 20) at its start; the first 448 bytes are sent. Wiped when destroyed.
struct PasswordBlock {
    std::array<std::uint8_t, 512> bytes;

    explicit PasswordBlock(const std::string& password);
    ~PasswordBlock();
    PasswordBlock(const PasswordBlock&) = delete;
    PasswordBlock& operator=(const PasswordBlock&) = delete;
};
static_assert(sizeof(PasswordBlock) == 512);

// Overwrites the characters where they are, then empties the text.
void WipeText(std::string& text);

// "NO" or "no" (exactly) turns code encipherment off: the empty text.
std::string IspCodeProtectPwdFromEntry(const std::string& entry);

// The password operation after the dialog closed with OK. password is the
// dialog's accepted text; it is overwritten with "0" characters. The handheld
// sends no answer to a password: a successful write of the block is what
// counts. For "VERI", ispCodeProtectPwd changes only once that write
// succeeded; a handheld that cannot be opened or written keeps the old one.
void SetHandheldPassword(HandheldHost& host, HandheldSession& session, PasswordKind kind, std::string& password,
                         std::string& ispCodeProtectPwd);

}  // namespace brimvo
