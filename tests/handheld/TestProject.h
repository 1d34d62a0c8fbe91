#pragma once

// A project (0x3000-byte header and code) laid out by hand, enough of it for
// the handheld to check, and its download into a slot through the disk link
// without the slot service.

#include "DiskLink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace handheldtest {

using Bytes = std::vector<std::uint8_t>;

struct TestProject {
    Bytes header;  // 0x3000 bytes
    Bytes code;    // as stored, enciphered when a password is given
};

// plainCode: a multiple of 128 bytes. The code is enciphered for idText with
// password (empty: plain); countLimit 0xFFFFFFFF is unlimited; the count
// block is bound to idText and limitPassword.
TestProject BuildProject(const Bytes& plainCode, std::string password, const std::string& idText,
                         std::uint32_t countLimit = 0xFFFFFFFF, const std::string& limitPassword = "");

// Writes header and code sectors into slot; 0, or -1 on the first failure.
int DownloadProject(brimvo::RawDisk& disk, const brimvo::HandheldGeometry& geometry, std::uint32_t slot,
                    const TestProject& project);

// The 448-byte password block: the characters, 0xFF after them.
Bytes PasswordBlock(const std::string& password);

}  // namespace handheldtest
