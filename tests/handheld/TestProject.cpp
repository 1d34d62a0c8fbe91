#include "TestProject.h"

#include "CodeCipher.h"
#include "Helpers.h"
#include "Sha1Kit.h"

#include <cstring>

namespace handheldtest {

namespace {

void Digest(const std::vector<const std::uint8_t*>& blocks, std::uint8_t* out20)
{
    brimvo::Sha1Context context;
    brimvo::Sha1Init(context);
    for (const std::uint8_t* block : blocks)
        brimvo::Sha1Transform(context, block);
    brimvo::Sha1Final(context, out20);
}

}  // namespace

TestProject BuildProject(const Bytes& plainCode, std::string password, const std::string& idText,
                         std::uint32_t countLimit)
{
    TestProject project;
    project.header.assign(0x3000, 0);
    Bytes& h = project.header;
    std::memcpy(h.data(), "Brimvopf", 8);
    brimvo::WriteU32LE(h.data() + 16, 0x08000000);
    brimvo::WriteU32LE(h.data() + 20, static_cast<std::uint32_t>(plainCode.size()));
    brimvo::WriteU32LE(h.data() + 28, 256);

    std::vector<const std::uint8_t*> blocks;
    for (std::size_t offset = 128; offset < plainCode.size(); offset += 64)
        blocks.push_back(plainCode.data() + offset);
    blocks.push_back(plainCode.data());
    blocks.push_back(plainCode.data() + 64);
    Digest(blocks, h.data() + 96);

    project.code = plainCode;
    brimvo::EncipherCodeForChip(password, idText, project.code.data(), project.code.size());
    brimvo::WriteU32LE(h.data() + 24, brimvo::Crc32(project.code.data(), project.code.size()));

    brimvo::WriteU32LE(h.data() + 384, countLimit);
    for (int i = 0; i < 20; ++i)
        h[448 + i] = static_cast<std::uint8_t>(0x30 + i);  // stands for the password proof
    std::uint8_t countBlock[64] = {};
    brimvo::WriteU32LE(countBlock, countLimit);
    std::memcpy(countBlock + 32, h.data() + 448, 20);
    Digest({countBlock}, h.data() + 416);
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
