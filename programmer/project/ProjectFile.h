#pragma once

// Reading projects back: a project file chosen for download, a slot's header
// and code read from the handheld, the file name an upload is saved under,
// and the text that describes a slot. Nothing read is trusted: lengths are
// checked before any byte is used and texts are cut at their field's end.

#include "ProjectHeader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brimvo {

// A project's header and its code in a buffer of MaxCodeLength bytes (0xFF
// after the code), as downloads and uploads hold it.
struct ProjectImage {
    ProjectHeader Header;
    ProjectHeaderBytes HeaderBytes{};
    std::vector<std::uint8_t> Code = std::vector<std::uint8_t>(MaxCodeLength, 0xFF);
};

enum class ProjectCheck {
    Good,
    NotAProject,  // neither magic
    BadLength,    // CodeLength above MaxCodeLength, or the file's size is not header + CodeLength
    BadCrc,
    BadDigest,    // a "Brimvopf" project whose code does not give its CodeDigest
};

// A project file's bytes, for download: magic, size and CRC must hold
// before anything is written. The digest is not checked (a code enciphered
// for the handheld cannot give it).
ProjectCheck ReadProjectFileBytes(std::span<const std::uint8_t> bytes, ProjectImage& project);

// The header of a slot: magic and CodeLength, before its code is read.
ProjectCheck CheckSlotHeader(const ProjectHeader& header);
// The slot's code read into project.Code: CRC, and the digest of a
// "Brimvopf" project.
ProjectCheck CheckSlotCode(const ProjectImage& project);

// The name an uploaded slot is saved under: NameHead when FormatVersion is
// 256, else "Save" and the slot index; extension ".pcf" for an enciphered
// project, ".ppf" otherwise. Nothing when the name could leave the folder
// (it holds "/" or is "." or ".."), or is empty.
std::optional<std::string> UploadFileName(const ProjectHeader& header, std::uint32_t slot);

// The slot's description from its header copy (bytes 0-127) and information
// copy (bytes 128-383): 0, or -1 for an empty slot.
int DescribeSlot(const std::uint8_t* headerCopy128, const std::uint8_t* infoCopy256, int language,
                 std::string& text);

// Whole regular files, read only (a pipe or device is never opened); nothing
// when it cannot be read or is larger than limit bytes.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit);

}  // namespace brimvo
