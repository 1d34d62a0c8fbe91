/*
 * Turns one named section of the scheme INI file into the machine's settings body, and lists the
 * scheme names from its Index section. ParseScheme first writes the fixed header bytes, then walks
 * kSchemeFields in table order: each key's text is parsed as a decimal, written at its offset by
 * Store, and the stored value is tested by Passes. The body is filled in place, so fields before a
 * failing one remain written when false is returned.
 */
#include "scheme_parser.h"

#include <algorithm>
#include <string_view>

#include "private_profile.h"

namespace ostrevan {

namespace {

// How many bytes a field occupies in the body: one, or four written least significant byte first.
enum class Width { Byte, Word32 };

enum class Check { None, ZeroOrOne, AtMost9, AtMost4Unsigned, From20To50 };

// One table row: where and how wide the value is stored, which key holds it, its read length, its
// range and its error text.
struct SchemeField {
    std::size_t offset;
    Width width;
    std::string_view key;
    std::size_t chars;  // buffer length, terminator included
    Check check;
    // Empty for every None entry; None always passes, so these texts are never shown.
    std::string_view messagePart;
};

// In the order the keys are read; the first failing check ends the parse.
constexpr SchemeField kSchemeFields[] = {
    {36, Width::Byte, "LED使能", 2, Check::ZeroOrOne, "LED使能参数不对"},
    {37, Width::Byte, "LED内显类型", 4, Check::None, ""},
    {38, Width::Byte, "LED外显类型", 4, Check::None, ""},
    {39, Width::Byte, "LED内显亮度", 2, Check::AtMost9, "LED内显亮度不对"},
    {40, Width::Byte, "LED外显亮度", 2, Check::AtMost9, "LED外显亮度不对"},
    {44, Width::Byte, "蜂鸣器使能", 2, Check::ZeroOrOne, "蜂鸣器使能参数不对"},
    {45, Width::Byte, "蜂鸣器音量", 4, Check::None, ""},
    {52, Width::Word32, "按键类型", 4, Check::AtMost4Unsigned, "按键类型参数不对"},
    {56, Width::Byte, "开机预置100张使能", 2, Check::ZeroOrOne, "开机预置100张使能不对"},
    {57, Width::Byte, "冠字号黑名单开关使能", 2, Check::ZeroOrOne, "冠字号黑名单开关使能不对"},
    {58, Width::Byte, "假币计数使能", 2, Check::ZeroOrOne, "假币计数使能不对"},
    {59, Width::Byte, "多国货币使能", 2, Check::ZeroOrOne, "多国货币使能不对"},
    {60, Width::Byte, "图像100鉴伪开关", 2, Check::ZeroOrOne, "图像100鉴伪开关不对"},
    {61, Width::Byte, "图像50鉴伪开关", 2, Check::ZeroOrOne, "图像50鉴伪开关不对"},
    {62, Width::Byte, "第5套1元开关", 2, Check::ZeroOrOne, "第5套1元开关不对"},
    {63, Width::Byte, "主控胶带纸背景学习开关", 2, Check::ZeroOrOne, "主控胶带纸背景学习开关不对"},
    {64, Width::Byte, "第4套开关", 2, Check::ZeroOrOne, "第4套开关不对"},
    {65, Width::Byte, "光变油墨学习开始", 2, Check::ZeroOrOne, "光变油墨学习开始参数不对"},
    {66, Width::Byte, "过检开关", 2, Check::ZeroOrOne, "过检开关不对"},
    {88, Width::Byte, "边磁阈值", 2, Check::AtMost9, "边磁阈值不对"},
    {89, Width::Byte, "红外对管阈值", 2, Check::AtMost9, "红外对管阈值不对"},
    {90, Width::Byte, "中紫外阈值", 2, Check::AtMost9, "中紫外阈值不对"},
    {91, Width::Byte, "左右紫外阈值", 2, Check::AtMost9, "左右紫外阈值不对"},
    {92, Width::Byte, "破损检测阈值", 2, Check::AtMost9, "破损检测阈值不对"},
    {93, Width::Byte, "胶带纸阈值", 2, Check::AtMost9, "胶带纸阈值不对"},
    {104, Width::Byte, "图像鉴伪全局灵敏度等级", 2, Check::AtMost9, "图像鉴伪全局灵敏度等级不对"},
    {105, Width::Byte, "图像鉴伪F00灵敏度等级", 2, Check::AtMost9, "图像鉴伪F00灵敏度等级不对"},
    {106, Width::Byte, "图像鉴伪F10灵敏度等级", 2, Check::AtMost9, "图像鉴伪F10灵敏度等级不对"},
    {107, Width::Byte, "图像鉴伪F20灵敏度等级", 2, Check::AtMost9, "图像鉴伪F20灵敏度等级不对"},
    {108, Width::Byte, "图像鉴伪F30灵敏度等级", 2, Check::AtMost9, "图像鉴伪F30灵敏度等级不对"},
    {109, Width::Byte, "图像鉴伪B00灵敏度等级", 2, Check::AtMost9, "图像鉴伪B00灵敏度等级不对"},
    {110, Width::Byte, "图像鉴伪B10灵敏度等级", 2, Check::AtMost9, "图像鉴伪B10灵敏度等级不对"},
    {111, Width::Byte, "图像鉴伪B20灵敏度等级", 2, Check::AtMost9, "图像鉴伪B20灵敏度等级不对"},
    {112, Width::Byte, "图像鉴伪B30灵敏度等级", 2, Check::AtMost9, "图像鉴伪B30灵敏度等级不对"},
    // One key fills three bytes.
    {113, Width::Byte, "光变05版100灵敏度等级", 2, Check::AtMost9, "光变05版100灵敏度等级不对"},
    {114, Width::Byte, "光变05版100灵敏度等级", 2, Check::AtMost9, "光变05版100灵敏度等级不对"},
    {115, Width::Byte, "光变05版100灵敏度等级", 2, Check::AtMost9, "光变05版100灵敏度等级不对"},
    {120, Width::Byte, "刹车时间（20-50）", 3, Check::From20To50, "刹车时间不对"},
    {121, Width::Byte, "液晶背光关闭时间", 4, Check::None, ""},
    {122, Width::Byte, "启动光耦灵敏度", 4, Check::None, ""},
    {123, Width::Byte, "接钞光耦灵敏度", 4, Check::None, ""},
};

// The tag "Kvx1" as a little-endian word, the country text in GBK.
constexpr std::uint32_t kSchemeTag = 0x4B767831;
// The five bytes of kCountryGbk, terminator included, fill body bytes 16 to 20.
constexpr std::size_t kCountryAt = 16;
constexpr std::uint8_t kCountryGbk[] = {0xD6, 0xD0, 0xB9, 0xFA, 0x00};

// Stores value as the field holds it and returns what the field then holds.
std::uint32_t Store(std::span<std::uint8_t> body, const SchemeField& field, int value)
{
    // The int is reinterpreted as unsigned first, so a negative parse such as -1 becomes
    // 0xFFFFFFFF and fails AtMost4Unsigned instead of passing as a small number.
    const auto word = static_cast<std::uint32_t>(value);
    // A byte field keeps only the low 8 bits and the check sees that byte, so -1 is stored as 255
    // and fails AtMost9.
    if (field.width == Width::Byte) {
        body[field.offset] = static_cast<std::uint8_t>(word);
        return body[field.offset];
    }
    for (std::size_t i = 0; i < 4; ++i)
        body[field.offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return word;
}

bool Passes(Check check, std::uint32_t stored)
{
    switch (check) {
    case Check::None:
        return true;
    case Check::ZeroOrOne:
        return stored <= 1;
    case Check::AtMost9:
        return stored <= 9;
    case Check::AtMost4Unsigned:
        return stored <= 4;
    case Check::From20To50:
        return stored >= 20 && stored <= 50;
    }
    return false;
}

}  // namespace

bool ReadSchemeNames(const std::string& schemePath, int& count, std::vector<std::string>& names)
{
    // An empty path returns before count is touched; any other path assigns count, even when false
    // follows for a count of zero or below.
    if (schemePath.empty())
        return false;
    const PrivateProfile profile = PrivateProfile::Load(schemePath);
    // The count is capped at kMaxSchemeCount, so a count of 20000 yields 9999 names.
    count = std::min(ParseDecimal(profile.ReadString("Index", "方案个数", "0", 10)), kMaxSchemeCount);
    if (count <= 0)
        return false;
    // Keys are numbered from 1, and names are appended without clearing the vector, so a caller
    // reusing it gets the old names first.
    for (int i = 1; i <= count; ++i)
        names.push_back(profile.ReadString("Index", "方案名称" + std::to_string(i), "", 256));
    return true;
}

bool ParseScheme(const CONFIG_PATHS& paths, std::span<std::uint8_t, kSettingsBodySize> body,
                 const std::string& schemeName, const SchemeMessageSink& showMessage)
{
    if (paths.schemeFile.empty())
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        body[i] = static_cast<std::uint8_t>(kSchemeTag >> (8 * i));
    std::fill_n(body.begin() + 4, 4, std::uint8_t{0});
    std::copy(std::begin(kCountryGbk), std::end(kCountryGbk), body.begin() + kCountryAt);

    const PrivateProfile profile = PrivateProfile::Load(paths.schemeFile);
    for (const SchemeField& field : kSchemeFields) {
        const int value = ParseDecimal(profile.ReadString(schemeName, field.key, "", field.chars));
        // Store runs before the check, so a failing value is already in the body when false
        // returns.
        if (!Passes(field.check, Store(body, field, value))) {
            // Without a sink the failure is silent; the caller only sees false.
            if (showMessage)
                showMessage("配置文件有误(" + std::string(field.messagePart) + ")，请联系技术支持！");
            return false;
        }
    }
    return true;
}

}  // namespace ostrevan
