/*
 * Gives the machine its start-up contents and builds the blocks derived from them. The constructor
 * fills each block with a fixed pattern. SealedSettings and BlacklistBlock compute their MD5
 * digests each time they are called, so a changed setting or list is always sealed anew.
 * CaptureImage serves the fitted CIS sensor, or a ramp pattern when there is none.
 */
#include "machine_state.h"

#include <cstring>
#include <span>

#include "md5.h"

namespace machinesim {

using namespace ostrevan;

MachineState::MachineState() : versionBlock(kVersionBlockSize)
{
    // Body byte i is (i * 7 + 3) mod 256; for example byte 40 is 283 mod 256 = 27.
    for (std::size_t i = 0; i < settings.body.size(); ++i)
        settings.body[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t i = 0; i < state.values.size(); ++i)
        state.values[i] = static_cast<std::uint32_t>(1000 + i);
    for (int i = 0; i < kPotentiometerChannels; ++i) {
        // Every channel starts in state 2, the state a tuned channel reports once its tuningReads
        // are used up.
        state.potentiometers.channels[static_cast<std::size_t>(i)].state = 2;
        state.potentiometers.values[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(100 + i);
    }
    const std::array<std::uint8_t, 4> ip{127, 0, 0, 1};
    netSettings.machineIp = ip;
    netSettings.machineMask = {255, 0, 0, 0};
    netSettings.serverIp = ip;
    netSettings.serverIpAgain = ip;
    netSettings.serverPort = 9000;
    netSettings.mac = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    std::memcpy(netSettings.fsnNumber.data(), "ABC260000K2026001234", 20);
    std::memcpy(netSettings.eapNumber.data(), "01020304050000000001", 20);
    for (std::size_t i = 0; i < versionBlock.size(); ++i)
        versionBlock[i] = static_cast<std::uint8_t>(i % 251);
    const std::array<std::uint32_t, ostrevan::kAdaptiveLearningSize / 4> adaptiveWords = {
        0, 0, 0, 0, 12, 15, 9, 0xA3A2A1A0, 0xA7A6A5A4};
    // This fills all of adaptiveLearning with the words above, in host byte order.
    std::memcpy(adaptiveLearning.data(), adaptiveWords.data(), adaptiveLearning.size());
    deviceStatus.words[DEVICE_STATUS::kCisMaker] = 1;
    deviceStatus.words[DEVICE_STATUS::kLearningCisMaker] = 1;
}

MACHINE_SETTINGS SealedSettings(const MachineState& machine)
{
    // The state is copied so that the digest, computed over the body only, never changes the
    // shared MachineState.
    MACHINE_SETTINGS block = machine.settings;
    Md5Digest(block.digest, block.body.data(), block.body.size());
    return block;
}

Bytes BlacklistBlock(const std::vector<std::string>& list)
{
    Bytes block(sizeof(SERIAL_LIST_HEAD) + kSerialEntrySize * list.size(), 0);
    SERIAL_LIST_HEAD head;
    head.count = static_cast<std::uint32_t>(list.size());
    // The size counts every byte after the first kMd5Size bytes, which the digest later fills.
    head.size = static_cast<std::uint32_t>(block.size() - kMd5Size);
    std::memcpy(block.data(), &head, sizeof head);
    for (std::size_t i = 0; i < list.size(); ++i)
        std::memcpy(block.data() + sizeof head + kSerialEntrySize * i, list[i].data(),
                    std::min(list[i].size(), kSerialEntrySize - 1));
    // The digest overwrites the first kMd5Size bytes of the block and covers the head's count and
    // size and every entry.
    Md5Digest(std::span<std::uint8_t, kMd5Size>(block.data(), kMd5Size), block.data() + kMd5Size,
              block.size() - kMd5Size);
    return block;
}

Bytes CaptureImage(MachineState& machine)
{
    if (machine.cisSensor)
        return CaptureCis(*machine.cisSensor, machine.cisParameters, machine.captureSelector);
    Bytes image(machine.captureSize);
    // Without a sensor, byte i is (words[4096] + selector + i) mod 256; a selector of -1 shifts
    // the ramp down by one.
    const std::uint32_t seed = machine.cisParameters.words[4096] + static_cast<std::uint32_t>(machine.captureSelector);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(seed + i);
    return image;
}

}  // namespace machinesim
