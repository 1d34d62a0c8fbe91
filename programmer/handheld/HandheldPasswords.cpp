/*
 * Sends one of the three handheld passwords and keeps the ISP code protect password once it is on
 * the device. SetHandheldPassword cuts the dialog's text to 20 characters, builds the 0xFF-padded
 * block, overwrites the dialog's copy, then searches, enables writing and writes the block under
 * the kind's tag. The copies live in a text wiped by WipeOnExit and a PasswordBlock wiped by its
 * destructor, so each return path clears them.
 */
#include "HandheldPasswords.h"

#include "Helpers.h"

#include <algorithm>
#include <cstring>

#include <strings.h>

namespace brimvo {

namespace {

constexpr PasswordTexts Decode = {"DECO",
                                  "代码加密口令",
                                  "Encrypt Password",
                                  "当前代码加密口令已设置",
                                  "Current Code Encrypt Password Setting Ok!!!",
                                  "代码加密口令下载完成",
                                  "Code Encrypt Password Download Ok!!!"};
constexpr PasswordTexts Access = {"ACCE",
                                  "芯片存取口令",
                                  "Access Password",
                                  "当前芯片存取口令已设置",
                                  "Current Chip Access Password Setting Ok!!!",
                                  "芯片存取口令下载完成",
                                  "Chip Access Password Download Ok!!!"};
constexpr PasswordTexts IspCodeProtect = {"VERI",
                                          "ISP代码加密口令",
                                          "ISP Code Protect Pwd",
                                          "当前ISP代码加密口令已设置",
                                          "Current ISP Code Protect Pwd Setting Ok!!!",
                                          "ISP代码加密口令下载到RV417完成",
                                          "ISP Code Protect Pwd Download to RV417 Ok!!!"};

// Wipes a text when it goes out of scope, whichever way.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : text_(text) {}
    ~WipeOnExit() { WipeText(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& text_;
};

}  // namespace

// Any value that is neither Decode nor Access falls through to the ISP code protect texts.
const PasswordTexts& TextsFor(PasswordKind kind)
{
    switch (kind) {
    case PasswordKind::Decode:
        return Decode;
    case PasswordKind::Access:
        return Access;
    case PasswordKind::IspCodeProtect:
        break;
    }
    return IspCodeProtect;
}

std::string PasswordSubject(PasswordKind kind, int language)
{
    const PasswordTexts& texts = TextsFor(kind);
    return LanguageLine(language, texts.SubjectChinese, texts.SubjectEnglish);
}

PasswordBlock::PasswordBlock(const std::string& password)
{
    bytes.fill(0xFF);
    // Copies at most PasswordMaxLength bytes with no terminator: a 5-character password leaves
    // bytes 5 to 511 at 0xFF.
    std::memcpy(bytes.data(), password.data(), std::min(password.size(), PasswordMaxLength));
}

// explicit_bzero rather than memset, so the wipe is not dropped as a store to memory about to be
// released.
PasswordBlock::~PasswordBlock()
{
    ::explicit_bzero(bytes.data(), bytes.size());
}

void WipeText(std::string& text)
{
    if (!text.empty())
        ::explicit_bzero(text.data(), text.size());
    text.clear();
}

std::string IspCodeProtectPwdFromEntry(const std::string& entry)
{
    // Only these two exact spellings; "No" stays a password.
    if (entry == "NO" || entry == "no")
        return {};
    return entry;
}

void SetHandheldPassword(HandheldHost& host, HandheldSession& session, PasswordKind kind, std::string& password,
                         std::string& ispCodeProtectPwd)
{
    const PasswordTexts& texts = TextsFor(kind);
    const int language = host.Language();
    // The characters past 20 are wiped before resize shortens the text, so none of them stay
    // behind unwiped.
    if (password.size() > PasswordMaxLength) {
        ::explicit_bzero(password.data() + PasswordMaxLength, password.size() - PasswordMaxLength);
        password.resize(PasswordMaxLength);
    }
    // For VERI, "NO" or "no" becomes the empty text: the block sent is all 0xFF and the kept
    // password becomes empty.
    std::string entry = kind == PasswordKind::IspCodeProtect ? IspCodeProtectPwdFromEntry(password) : password;
    WipeOnExit wipeEntry(entry);
    const PasswordBlock block(entry);
    // The dialog's copy is of no further use.
    std::fill(password.begin(), password.end(), '0');

    host.AddLine(LanguageLine(language, texts.SetChinese, texts.SetEnglish));
    if (!SearchAndEnableWrite(host, session, true))
        return;
    // The search closed its device; the block goes through a second, exclusive open that rechecks
    // it is the same handheld.
    std::unique_ptr<RawDisk> disk = OpenHandheld(session.Disks, session.Info);
    if (!disk || WritePwd(*disk, PasswordTag(texts.Tag), block.bytes.data()) != 0) {
        host.AddLine(
            LanguageLine(language, "口令下载出错,无法写入手持机", "Password Download Error,cannot write to Pocklar!!!"));
        return;
    }
    disk.reset();
    if (kind == PasswordKind::IspCodeProtect) {
        // The old kept password is wiped in place before the assignment replaces it.
        WipeText(ispCodeProtectPwd);
        ispCodeProtectPwd = entry;
    }
    // Only the two languages have this line.
    if (language == 0 || language == 1)
        host.AddLine(LanguageLine(language, texts.SentChinese, texts.SentEnglish));
}

}  // namespace brimvo
