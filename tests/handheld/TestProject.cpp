#include "TestProject.h"

#include "CodeCipher.h"
#include "Helpers.h"
#include "ProjectDigests.h"

#include <cstring>

namespace handheldtest {

TestProject BuildProject(const Bytes& plainCode, std::string password, const std::string& idText,
                         std::uint32_t countLimit, const std::string& limitPassword)
{
    TestProject project;
    project.header.assign(0x3000, 0);
    Bytes& h = project.header;
    std::memcpy(h.data(), "Brimvopf", 8);
    brimvo::WriteU32LE(h.data() + 16, 0x08000000);
    brimvo::WriteU32LE(h.data() + 20, static_cast<std::uint32_t>(plainCode.size()));
    brimvo::WriteU32LE(h.data() + 28, 256);

    const brimvo::Digest20 digest = brimvo::CodeDigest(plainCode, static_cast<std::uint32_t>(plainCode.size()));
    std::memcpy(h.data() + 96, digest.data(), digest.size());

    project.code = plainCode;
    brimvo::EncipherCodeForChip(password, idText, project.code.data(), project.code.size());
    brimvo::WriteU32LE(h.data() + 24, brimvo::Crc32(project.code.data(), project.code.size()));

    const brimvo::CountBlock count =
        brimvo::BuildCountBlock(countLimit, brimvo::LimitPasswordBytes(limitPassword), brimvo::HandheldIdBytes(idText),
                                digest, brimvo::DefaultCountKeyText);
    brimvo::WriteU32LE(h.data() + 384, count.CountLimit);
    std::memcpy(h.data() + 416, count.CountCheck.data(), 20);
    std::memcpy(h.data() + 448, count.PasswordProof.data(), 20);
    std::memcpy(h.data() + 480, count.CodeProof.data(), 20);
    return project;
}

int DownloadProject(brimvo::RawDisk& disk, const brimvo::HandheldGeometry& geometry, std::uint32_t slot,
                    const TestProject& project)
{
    const std::uint32_t base = brimvo::SlotBase(geometry, slot);
    for (std::uint32_t k = 0; k < 24; ++k)
        if (brimvo::WriteToBuffer(disk, project.header.data() + 512 * k, base + 1024 + k) != 0)
            return -1;
    Bytes code = project.code;
    code.resize((code.size() / 512 + 1) * 512, 0xFF);
    for (std::uint32_t i = 0; i < code.size() / 512; ++i)
        if (brimvo::WriteToBuffer(disk, code.data() + 512 * i, base + i) != 0)
            return -1;
    return 0;
}

Bytes PasswordBlock(const std::string& password)
{
    Bytes block(448, 0xFF);
    std::memcpy(block.data(), password.data(), password.size());
    return block;
}

}  // namespace handheldtest
