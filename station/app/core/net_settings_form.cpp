/*
 * Converts the network settings block to and from the settings page's control texts, and loads it
 * from a local INI file. TextsFromSettings cuts the fixed 32-byte FSN and EAP fields at the
 * offsets in kFsnA, kFsnB and kEapParts and formats the addresses, port and MAC. SettingsFromTexts
 * checks the texts in page order on a copy of base, returns the first failing field's message, and
 * writes out only when every check passes. Text passes through AnsiToWide and WideToAnsi between
 * the UTF-8 controls and the block's 8-bit fields.
 */
#include "net_settings_form.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "code_page.h"
#include "ip_address.h"
#include "private_profile.h"

namespace ostrevan {

namespace {

// Where the parts of the FSN and EAP numbers stand in their 32-byte fields.
struct TextPart {
    std::size_t offset;
    std::size_t length;
};
// Together kFsnA and kFsnB cover bytes 0-23 of the field, and the five EAP parts (4+4+4+2+10) also
// cover bytes 0-23.
constexpr TextPart kFsnA{0, 11};
constexpr TextPart kFsnB{11, 13};
constexpr std::array<TextPart, 5> kEapParts{{{0, 4}, {4, 4}, {8, 4}, {12, 2}, {14, 10}}};

// Allowed lengths of the EAP parts and their messages.
struct PartRule {
    std::size_t maxChars;
    const char* message;
};
// Limits count UTF-8 characters (Utf8Length), each one above the byte width of the matching
// kEapParts slot; entries are in the same order as kEapParts and NetSettingsTexts::eap.
constexpr std::array<PartRule, 5> kEapRules{{
    {5, "EAP编号地区号输入不符合要求！"},
    {5, "EAP编号支行号输入不符合要求！"},
    {5, "EAP编号网点号输入不符合要求！"},
    {3, "EAP编号厂家编号输入不符合要求！"},
    {11, "EAP编号机器编号输入不符合要求！"},
}};

std::string PartText(const std::array<char, 32>& field, TextPart part)
{
    // The slot's bytes go to the conversion as they are, including any NUL padding inside the
    // slot's length.
    return AnsiToWide(std::string_view(field.data() + part.offset, part.length));
}

std::string AddressText(const std::array<std::uint8_t, 4>& address)
{
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}

// The text as NUL-padded 8-bit text; false when it has no such form.
bool ToField(const std::string& text, std::array<char, 32>& field)
{
    // Callers zero the field first, with fill(0) or a value-initialised block, so bytes the
    // conversion does not write are NUL.
    return WideToAnsi(text, std::span<char>(field)) >= 0;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Six pairs of hexadecimal digits joined by "-", nothing else.
bool ParseMac(const std::string& text, std::array<std::uint8_t, 6>& mac)
{
    // Six pairs and five dashes make 17 characters, e.g. "0A-1b-2C-3D-4E-5F"; lower-case digits
    // are accepted.
    if (text.size() != 17)
        return false;
    std::array<std::uint8_t, 6> parsed{};
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t at = k * 3;
        // The dash check is skipped for the sixth pair, whose at + 2 would be 17, past the end.
        if (!IsHex(text[at]) || !IsHex(text[at + 1]) || (k < 5 && text[at + 2] != '-'))
            return false;
        // Both characters have been checked as hexadecimal digits, so stoi is given only valid
        // input.
        parsed[k] = static_cast<std::uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
    }
    // Parsing into a local leaves mac unchanged when any pair fails.
    mac = parsed;
    return true;
}

// A decimal port number 0-65535, blanks around it allowed.
bool ParsePort(const std::string& text, std::uint16_t& port)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    // Only spaces are trimmed. Empty or all-space text fails at npos. Capping the digits at 5
    // keeps value at most 99999, so it cannot overflow before the range check; "70000" passes the
    // length test and fails on range.
    if (first == std::string::npos || last - first + 1 > 5)
        return false;
    unsigned value = 0;
    for (std::size_t k = first; k <= last; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[k] - '0');
    }
    if (value > 0xFFFF)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// "%d.%d.%d.%d" with each number kept as one byte; parts not read stay 0.
std::array<std::uint8_t, 4> LooseAddress(const std::string& text)
{
    int parts[4] = {0, 0, 0, 0};
    // sscanf stops at the first mismatch. The cast keeps the low byte, so 256 becomes 0 and -1
    // becomes 255.
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    return {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
            static_cast<std::uint8_t>(parts[2]), static_cast<std::uint8_t>(parts[3])};
}

int ProtocolFromText(const std::string& text)
{
    static constexpr std::array<std::string_view, kProtocolCount> kFirst{"生", "招", "工", "建"};
    // Matches by the leading character, in kFirst order, so the index is the protocol's
    // radio-button position.
    for (int k = 0; k < kProtocolCount; ++k)
        if (text.starts_with(kFirst[static_cast<std::size_t>(k)]))
            return k;
    // Unrecognised or empty text gives protocol 0, not kNoProtocol.
    return 0;
}

}  // namespace

NetSettingsTexts TextsFromSettings(const NET_SETTINGS& settings)
{
    NetSettingsTexts texts;
    texts.fsnA = PartText(settings.fsnNumber, kFsnA);
    texts.fsnB = PartText(settings.fsnNumber, kFsnB);
    for (std::size_t k = 0; k < kEapParts.size(); ++k)
        texts.eap[k] = PartText(settings.eapNumber, kEapParts[k]);
    // A stored protocol outside 0-3 shows as no radio button checked.
    texts.protocol = settings.protocol < kProtocolCount ? static_cast<int>(settings.protocol) : kNoProtocol;
    texts.machineIp = AddressText(settings.machineIp);
    texts.machineMask = AddressText(settings.machineMask);
    texts.machineGateway = AddressText(settings.machineGateway);
    texts.serverIp = AddressText(settings.serverIp);
    texts.serverPort = std::to_string(settings.serverPort);
    char mac[20];
    // Upper-case pairs joined by dashes, the 17-character form ParseMac reads back.
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", settings.mac[0], settings.mac[1],
                  settings.mac[2], settings.mac[3], settings.mac[4], settings.mac[5]);
    texts.mac = mac;
    return texts;
}

std::optional<std::string> SettingsFromTexts(const NET_SETTINGS& base, const NetSettingsTexts& texts,
                                             NET_SETTINGS& out)
{
    // All writes go to this copy, so out is untouched on every early return.
    NET_SETTINGS block = base;

    const std::size_t fsnBChars = Utf8Length(texts.fsnB);
    block.fsnNumber.fill(0);
    // Only fsnB's length is checked, but both parts are joined before conversion, so a conversion
    // failure in fsnA is also reported with fsnB's message.
    if (fsnBChars < 1 || fsnBChars > 14 || !ToField(texts.fsnA + texts.fsnB, block.fsnNumber))
        return "FSN编号B输入不符合要求！";

    std::string eap;
    // The parts are joined with no separators, each limited by its own rule; the first part out of
    // range supplies the message.
    for (std::size_t k = 0; k < kEapRules.size(); ++k) {
        const std::size_t chars = Utf8Length(texts.eap[k]);
        if (chars < 1 || chars > kEapRules[k].maxChars)
            return kEapRules[k].message;
        eap += texts.eap[k];
    }
    block.eapNumber.fill(0);
    if (!ToField(eap, block.eapNumber))
        return kEapRules.back().message;

    if (texts.protocol < 0 || texts.protocol >= kProtocolCount)
        return "请选择协议!";
    block.protocol = static_cast<std::uint32_t>(texts.protocol);

    struct AddressField {
        const std::string& text;
        std::array<std::uint8_t, 4>& bytes;
        const char* message;
    };
    const AddressField addresses[] = {
        {texts.machineIp, block.machineIp, "点钞机IP输入不符合要求！"},
        {texts.machineMask, block.machineMask, "点钞机子网掩码输入不符合要求！"},
        {texts.machineGateway, block.machineGateway, "点钞机网关输入不符合要求！"},
        {texts.serverIp, block.serverIp, "服务器IP输入不符合要求！"},
    };
    for (const AddressField& field : addresses)
        if (ParseIpAddress(std::span<std::uint8_t, 4>(field.bytes), field.text) != 0)
            return field.message;
    // The second server-address field always mirrors the first.
    block.serverIpAgain = block.serverIp;

    if (!ParsePort(texts.serverPort, block.serverPort))
        return "服务器端口号输入不符合要求！";
    if (!ParseMac(texts.mac, block.mac))
        return "MAC地址输入不符合要求！";

    out = block;
    return std::nullopt;
}

NET_SETTINGS SettingsFromLocalConfig(const std::string& path, const NET_SETTINGS& current)
{
    constexpr std::size_t kAddressChars = 16;
    constexpr std::size_t kNumberChars = 32;
    const PrivateProfile file = PrivateProfile::Load(path);
    NET_SETTINGS block{};
    block.machineIp = LooseAddress(file.ReadString("IP设置", "点钞机IP", "1.1.1.1", kAddressChars));
    block.machineMask = LooseAddress(file.ReadString("IP设置", "点钞机子网掩码", "1.1.1.1", kAddressChars));
    block.machineGateway = LooseAddress(file.ReadString("IP设置", "点钞机网关", "1.1.1.1", kAddressChars));
    block.serverIp = LooseAddress(file.ReadString("IP设置", "服务器IP", "1.1.1.1", kAddressChars));
    // The cast keeps the low 16 bits, so 65536 becomes 0.
    block.serverPort = static_cast<std::uint16_t>(file.ReadInt("IP设置", "服务器端口号", 1111));
    block.protocol = static_cast<std::uint32_t>(ProtocolFromText(file.ReadString("协议", "网络传输协议", "", kNumberChars)));
    ToField(file.ReadString("机具编号", "FSN编号", "11111/1111/1111111111111", kNumberChars), block.fsnNumber);
    ToField(file.ReadString("机具编号", "EAP编号", "111111111111111111111111", kNumberChars), block.eapNumber);
    // The file has no MAC entry, so the address the page already holds is kept.
    block.mac = current.mac;
    return block;
}

std::string ExportPathWithExtension(const std::string& path)
{
    // The test is case-sensitive and needs no dot: "report.XLS" becomes "report.XLS.xls", and
    // "reportxls" stays as it is.
    return path.ends_with("xls") ? path : path + ".xls";
}

}  // namespace ostrevan
