#pragma once

// A settings file in the Windows INI format, read and written with the usual
// private-profile rules: section and key names compare without regard to
// case, a missing key or a value that is no integer gives the caller's
// default, and comments and keys this program does not know are kept.
//
// The file is read once when the object is made and written whole by Save,
// through a temporary file in the same folder that then replaces it, so that
// a crash or a full disk never leaves half a file. A new file may hold a
// password: it is made readable by its owner only; an existing file keeps
// its owner and mode, and a symbolic link stays a link to the file written.
// Whoever reads a file to write it back holds its SettingsFileLock.

#include <memory>
#include <string>

namespace brimvo {

class PrivateProfile {
public:
    // Reads the file when it exists; a missing file reads as empty.
    explicit PrivateProfile(std::string path);
    ~PrivateProfile();
    PrivateProfile(const PrivateProfile&) = delete;
    PrivateProfile& operator=(const PrivateProfile&) = delete;

    const std::string& Path() const { return path_; }
    // Why the existing file could not be read; empty when it was read (or
    // was missing). Such a file is never overwritten by Save.
    const std::string& ReadError() const { return readError_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal (or 0x / $ hexadecimal) integer with an optional sign that fits
    // 32 bits; anything else gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    bool KeyExists(const std::string& section, const std::string& key) const;

    // New sections and keys go after the existing ones, in the order written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // Writes the whole file. Throws std::runtime_error with the
    // reason when it cannot; the old file is then left as it was.
    void Save() const;

private:
    struct Data;
    std::string path_;
    std::string readError_;
    std::string trailingComments_;
    std::unique_ptr<Data> data_;
};

// Creates an empty file (mode 0600) when none exists. False when it neither
// exists nor could be made.
bool CreateProfileIfMissing(const std::string& path);

}  // namespace brimvo
