#include "frame_codec.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "fixed_text.h"
#include "ip_address.h"

namespace ostrevan {

namespace {

std::atomic<std::int32_t> g_CaptureSelector{-1};

enum class Layout { None, Copy, DottedAddresses, Settings, ByteRun, Unknown };

struct PayloadRule {
    Layout layout;
    std::size_t size;  // bytes copied for Layout::Copy; 0 = the header's length
};

PayloadRule RuleFor(std::uint16_t code)
{
    switch (code) {
    case 0x0101: case 0x0313: case 0x0321: case 0x0702: case 0x0703: case 0x0707:
    case 0x0901: case 0x0D01: case 0x0F01: case 0x0F05: case 0x0F06: case 0x0F07:
        return {Layout::None, 0};
    case 0x0300: case 0x0316: case 0x0317:
        return {Layout::Copy, 4};
    case 0x0311: case 0x0312:
        return {Layout::Copy, sizeof(CIS_PARAMETERS)};
    case 0x0320: case 0x0F02:
        return {Layout::Copy, 4};
    case 0x0501:
        return {Layout::DottedAddresses, 12};
    case 0x0502:
        return {Layout::Copy, sizeof(DATA_REQUEST)};
    case 0x0504: case 0x0913: case 0x0917: case 0x0918: case 0x091A:
    case 0x0921: case 0x0922: case 0x0923: case 0x0D00: case 0x070B:
        return {Layout::Copy, 0};
    case 0x0701:
        return {Layout::Copy, 128};
    case 0x0704:
        return {Layout::Copy, 12};
    case 0x0708:
        return {Layout::Settings, sizeof(MACHINE_SETTINGS)};
    case 0x0D02:
        return {Layout::ByteRun, 8};
    case 0x0F00:
        return {Layout::Copy, sizeof(POTENTIOMETER_BLOCK)};
    default:
        return {Layout::Unknown, 0};
    }
}

// Three dotted texts in 16-byte fields become three addresses, bytes in text
// order; a text that is no address gives all ones, as the machine expects
// for "none".
void LayOutAddresses(const std::uint8_t* source, std::uint8_t* out)
{
    for (int i = 0; i < 3; ++i) {
        const auto* field = reinterpret_cast<const char*>(source + 16 * i);
        std::array<std::uint8_t, 4> address{};
        if (ParseIpAddress(address, FixedText({field, 16})) != 0)
            address.fill(0xFF);
        std::memcpy(out + 4 * i, address.data(), 4);
    }
}

}  // namespace

void SetCaptureSelector(std::int32_t selector) { g_CaptureSelector = selector; }

std::int32_t CaptureSelector() { return g_CaptureSelector; }

int BuildCommandFrame(const void* source, std::span<std::uint8_t> output, const FRAME_HEADER& header)
{
    if (output.size() < sizeof(FRAME_HEADER))
        return -1;
    FRAME_HEADER written = header;
    written.magic = kFrameMagic;
    std::memcpy(output.data(), &written, sizeof written);

    const PayloadRule rule = RuleFor(header.code);
    if (rule.layout == Layout::Unknown)
        return -1;
    if (rule.layout == Layout::None)
        return 0;

    const auto* from = static_cast<const std::uint8_t*>(source);
    std::uint8_t* payload = output.data() + sizeof(FRAME_HEADER);
    const std::size_t room = output.size() - sizeof(FRAME_HEADER);
    std::size_t size = rule.size == 0 ? header.length : rule.size;
    const bool isCisBlock = header.code == 0x0311 || header.code == 0x0312;
    const std::int32_t selector = CaptureSelector();
    if (isCisBlock && selector >= 0)
        size += sizeof selector;
    if (from == nullptr)
        return -1;
    if (rule.layout == Layout::ByteRun) {
        const auto& run = *static_cast<const BYTE_RUN_SOURCE*>(source);
        if (run.length > 0 && run.address == nullptr)
            return -1;
        size += run.length;
    }
    if (size > room)
        return -1;

    switch (rule.layout) {
    case Layout::Copy:
        if (isCisBlock) {
            std::memcpy(payload, from, sizeof(CIS_PARAMETERS));
            if (selector >= 0)
                std::memcpy(payload + sizeof(CIS_PARAMETERS), &selector, sizeof selector);
        } else {
            std::memcpy(payload, from, size);
        }
        break;
    case Layout::DottedAddresses:
        LayOutAddresses(from, payload);
        break;
    case Layout::Settings:
        std::memcpy(payload + kMd5Size, from + kMd5Size, kSettingsBodySize);
        Md5Digest(std::span<std::uint8_t, kMd5Size>(payload, kMd5Size), payload + kMd5Size,
                  kSettingsBodySize);
        break;
    case Layout::ByteRun: {
        const auto& run = *static_cast<const BYTE_RUN_SOURCE*>(source);
        std::memcpy(payload, &run.word0, 4);
        std::memcpy(payload + 4, &run.word1, 4);
        if (run.length > 0)
            std::memcpy(payload + 8, run.address, run.length);
        break;
    }
    case Layout::None:
    case Layout::Unknown:
        break;
    }
    return 0;
}

}  // namespace ostrevan
