#pragma once

// A simulated handheld offline programmer as its raw disk shows it: sector 0
// with id, keyed signature, device type, result text and the two write
// markers; the command place at byte 0xC000; the handheld's own sector store
// behind ReadToBuffer and WriteToBuffer; the write-enable challenge; stored
// passwords; and CipherFile / StartIsp, during which the disk goes away for a
// while. Both check the slot's project as the device would, with code of
// their own, so the programmer's output meets a consumer that does not share
// its code: the CRC, the code deciphered with the "VERI" password (or the
// handheld's own cipher for a project it enciphered) against CodeDigest,
// and the programming-count block against the handheld's limit password and
// id. CipherFile then enciphers the slot with the handheld's own cipher
// ("Brimvocf"); StartIsp programs a chip and counts it down. The result text
// in sector 0 says what happened; the same outcome gives the same text each
// time ("OK ISP" for every chip programmed).
//
// Faults can be injected through the settings. All members are safe to call
// from several threads (the FUSE server runs on its own).

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace handheldsim {

using Sector = std::array<std::uint8_t, 512>;

constexpr std::uint64_t HandheldDiskSize = 0x7D82000;
constexpr std::uint64_t CommandPlace = 0xC000;
constexpr std::uint32_t WriteEnabledMarker = 0x48482899;

struct HandheldSettings {
    std::array<std::uint8_t, 12> Id = {0x4E, 0x21, 0x07, 0x33, 0x19, 0x80, 0xA5, 0x5A, 0x00, 0x42, 0xC3, 0x17};
    std::string DeviceTypeName = "Uni417";
    // Shared with the programmer's firmware counterpart.
    std::array<std::uint8_t, 20> SignatureConstant = {'P', 'o', 'c', 'k', 'l', 'a', 'r', ' ', 'd', 'i',
                                                      's', 'k', ' ', 's', 'e', 'a', 'l', '0', '1', 0};
    std::array<std::uint8_t, 16> UserWriteConstant = {'P', 'o', 'c', 'k', 'l', 'a', 'r', 'U',
                                                      's', 'e', 'r', 'W', 'r', 'i', 't', 'e'};
    std::array<std::uint8_t, 16> DriveWriteConstant = {'P', 'o', 'c', 'k', 'l', 'a', 'r', 'D',
                                                       'r', 'i', 'v', 'e', 'D', 'i', 's', 'k'};
    std::uint64_t DiskSize = HandheldDiskSize;
    bool Removable = true;
    // The programming-count limit password set on the handheld itself (hex
    // digits, key D); empty when none is set.
    std::string LimitPassword;
    // The first 20 characters key the programming-count digests.
    std::string CountKeyText = "Pocklar count limit ";
    // How long the disk is gone after CipherFile or StartIsp.
    std::chrono::milliseconds AwayTime{200};

    // Faults.
    bool UserMarkerSet = false;
    bool DriveMarkerSet = false;
    bool IgnoreAnswers = false;
    bool BadSignature = false;
    bool NeverComesBack = false;
    // The n-th raw read or write (counted from 1) fails with EIO; 0: never.
    int FailReadAt = 0;
    int FailWriteAt = 0;
    // Bytes 64-127 carry no terminator (a device-type text that runs on).
    bool UnterminatedDeviceType = false;
    // Passwords are ignored: not taken, and nothing tells the programmer.
    bool RefusePasswords = false;
};

class Handheld {
public:
    explicit Handheld(HandheldSettings settings = {});

    // Raw disk access; offset and length whole 512-byte sectors. 0 or -errno.
    int Read(std::uint64_t offset, std::uint8_t* out, std::size_t length);
    int Write(std::uint64_t offset, const std::uint8_t* in, std::size_t length);

    // False while the disk is away after CipherFile or StartIsp.
    bool Present();
    std::uint64_t DiskSize();
    bool Removable() const { return settings_.Removable; }

    // Ends an absence at once (tests that look at the device while it is away).
    void ComeBack();
    // The n-th raw write from now takes the disk away (it fails) until ComeBack.
    void VanishAtWrite(int n);
    // From the n-th raw write from now on the handheld stops answering, as
    // one whose firmware hangs: that write and every read and write after it
    // wait until Answer().
    void HangAtWrite(int n);
    void Answer();
    // A read or write is waiting for Answer().
    bool Hanging();
    // The limit password typed on the handheld (key D).
    void SetLimitPassword(const std::string& password);

    // Another device takes this one's place.
    void ChangeId(const std::array<std::uint8_t, 12>& id);
    void ChangeDiskSize(std::uint64_t size);

    // What the handheld holds, for tests and by-hand inspection.
    Sector StoreSector(std::uint32_t sector);
    void PutStoreSector(std::uint32_t sector, const Sector& data);
    std::string Password(const std::string& tag);
    bool UserMarker();
    bool DriveMarker();
    std::string SectorText();
    int RawWrites();
    int ChipsProgrammed();
    // The plain code of the last chip programmed.
    std::vector<std::uint8_t> LastProgrammedCode();

    // Sector of project slot i in the handheld's own store.
    std::uint32_t SlotBase(std::uint32_t slot) const;
    // Sector of firmware-update slot k.
    std::uint32_t UpdateBase(std::uint32_t k) const;

private:
    Sector Sector0() const;
    Sector CommandReply();
    void RunCommand(const Sector& record);
    void WriteEnable(std::uint32_t phase, const std::uint8_t* parameters);
    // Passwords.cpp.
    void TakePassword(const std::string& tag, const std::uint8_t* parameters);
    void GoAway();
    // Holds the calling read or write while the handheld does not answer.
    void WaitWhileHung(std::unique_lock<std::mutex>& lock);
    void Encipher(std::uint32_t slot);
    void ProgramChip(std::uint32_t slot);
    struct SlotProject;
    SlotProject LoadProject(std::uint32_t slot);
    void StoreProject(const SlotProject& project);
    std::string CheckProject(SlotProject& project, bool programming);
    // A command's outcome.
    void SetSectorText(const std::string& text);

    std::mutex mutex_;
    HandheldSettings settings_;
    std::map<std::uint32_t, Sector> store_;
    Sector lastRecord_{};
    std::array<std::uint8_t, 64> challenge_{};
    std::uint32_t challengeSeed_ = 1;
    int readHalf_ = -1;
    std::uint32_t readSector_ = 0;
    bool pendingHalf_ = false;
    std::uint32_t pendingSector_ = 0;
    Sector pendingData_{};
    std::map<std::string, std::string> passwords_;
    std::array<std::uint8_t, 64> sectorText_{};
    std::chrono::steady_clock::time_point backAt_{};
    bool away_ = false;
    int reads_ = 0;
    int writes_ = 0;
    int chipsProgrammed_ = 0;
    int vanishAtWrite_ = 0;
    int hangAtWrite_ = 0;
    bool hung_ = false;
    int waiting_ = 0;
    std::condition_variable answered_;
    std::vector<std::uint8_t> lastProgrammed_;
};

}  // namespace handheldsim
