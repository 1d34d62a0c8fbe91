#pragma once

// The programmer's side of the link to its own loaders: the RAM loader,
// which the ST boot loader puts into SRAM, and the IAP loader burnt at the
// start of flash. A client of its own over the engine's link.

#include "ChipLink.h"
#include "EngineFields.h"
#include "StmBootLoader.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brimvo {


// The write-enable answer: SHA-1 of the 28 bytes of chip information at the
// start of buffer (64 bytes), the password cut or blank-padded to 20 bytes
// and the 7-byte suffix (cut or blank-padded likewise); the standard digest
// replaces buffer bytes 0-19.
void WriteEnableDigest(std::uint8_t* buffer, std::string_view password, std::string_view suffix);

// The IAP loader's 4096-byte flash region: the loader, then 0xFF.
void CopyIapLoaderRegion(std::uint8_t* destination);

class LoaderLink {
public:
    LoaderLink(ChipLink& link, EngineFields& fields, StmBootLoader& bootLoader)
        : link_(link), fields_(fields), bootLoader_(bootLoader)
    {
    }

    // RAM loader commands.
    int RamLoaderGetRandom(std::uint8_t* output);
    // block: 128 data bytes; their check goes into bytes 128-131.
    int RamLoaderWriteBlock(std::uint32_t address, std::uint8_t* block);
    int RamLoaderWriteOptions(const std::array<std::uint8_t, 16>& optionBytes);
    int RamLoaderCheckDigest(std::uint32_t address, std::uint16_t blocks, const std::uint8_t* digest);
    int RamLoaderResetGo();

    // 0 connected; -1 failed or stopped; -100 port not opened.
    int RamLoaderConnect(std::int32_t jobBaud, int attempts);
    // 0 connected; -1 failed or stopped; -2 no answer at the job baud; -100.
    int LoaderConnect(std::int32_t jobBaud);
    // 0 the chip went away; -1 limit reached or stopped.
    int WaitForNextChip(std::uint32_t limit);
    // Continuous programming, the chip that failed before has answered the
    // boot loader's connect again: asks for it to be taken away, shows the
    // time waited since it failed, and waits for as long as it answers.
    // 0 gone; -1 stopped.
    int WaitForFailedChipToGo();

    // The whole job through the RAM loader, after the boot-loader connect.
    int RamIspProgram();
    // The whole job through the IAP loader, after LoaderConnect.
    int IapDownload();
    // After the boot-loader connect, with the IAP loader's region at the
    // start of the image: stamps it for this chip (unprotecting a
    // read-protected chip first) and puts the write-enable answer into ed1.
    // 0, or the negative code of a failed unprotect or reconnect.
    int StampIapLoader();

private:
    bool Handshake();
    bool SendCommand(std::uint8_t code, const std::array<std::uint8_t, 7>& parameters);
    bool SendFrame(const std::uint8_t* data, std::uint32_t count);
    // 0 'w', -1 nothing within the time, -2 another byte.
    int ReadAcknowledge(std::uint32_t timeoutMs);
    // 'w' and a frame of count bytes: 0, -1 short, -2 not 'w' or not decodable.
    int ReadReply(std::uint8_t* output, std::uint32_t count, std::uint32_t timeoutMs);
    bool StopConnecting(std::string_view chinese, std::string_view english);
    int ConfirmAtJobBaud(std::int32_t jobBaud);
    void ShowFailedChipWait(bool replace);
    void ReportSilentAtJobBaud(std::int32_t jobBaud);
    int WriteRamLoader();
    // How one block went: 0, or the job's negative result and whether its
    // failure line is shown.
    struct BlockResult {
        int result = 0;
        bool showFailure = true;
    };
    // The image's 128-byte blocks from ImageStart to ImageEnd, each through
    // send, with the progress lines; blank blocks are left out when skipBlank.
    int WriteBlocks(bool skipBlank, BlockResult (LoaderLink::*send)(std::uint32_t, std::uint8_t*));
    BlockResult RamLoaderBlock(std::uint32_t address, std::uint8_t* block);
    BlockResult IapBlock(std::uint32_t address, std::uint8_t* block);
    int CheckDigest();
    void ShowBlockFailure(std::uint32_t address);
    void ShowProgress(std::uint32_t address);
    void ShowWriteDone();
    void ShowRange(std::string_view chinese, std::string_view english);
    void FinishJob();
    int IapEnableWrite();
    int IapCheckRange();
    int IapWriteProtect();
    int IapRestart();

    ChipLink& link_;
    EngineFields& fields_;
    StmBootLoader& bootLoader_;
    std::uint32_t counter_ = 0;
};

}  // namespace brimvo
