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
    const char* SentChinese;  // after the handheld took it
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

// Sends the block under tag and reads the handheld's answer: 0 when it took
// the password (the reply echoes the command and carries the tag in its
// first data bytes), -1 when a transfer failed, -2 when it did not take it.
int SendPassword(RawDisk& disk, std::uint32_t tag, const PasswordBlock& block);

// The password operation after the dialog closed with OK. password is the
// dialog's accepted text; it is overwritten with "0" characters. For "VERI",
// ispCodeProtectPwd changes only once the handheld has taken the password.
void SetHandheldPassword(HandheldHost& host, HandheldSession& session, PasswordKind kind, std::string& password,
                         std::string& ispCodeProtectPwd);

}  // namespace brimvo
