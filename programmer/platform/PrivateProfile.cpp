#include "PrivateProfile.h"

#include "SettingsFileLock.h"

#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

struct PrivateProfile::Data {
    // Keys may repeat in a hand-edited file; like the Windows routines we
    // read the first and replace them all when writing.
    CSimpleIniA ini{false, true, false};
};

namespace {

constexpr const char* Utf8Signature = "\xEF\xBB\xBF";

std::string ErrnoText()
{
    return std::strerror(errno);
}

bool IsBlankOrComment(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == ';' || line[first] == '#';
}

// Splits off the comment and blank lines that end the text. The INI reader
// ties a comment to the entry after it, so these would otherwise be lost.
std::string TakeTrailingComments(std::string& text)
{
    std::size_t keep = text.size();
    std::size_t lastComment = std::string::npos;   // end of the last comment line
    std::size_t firstComment = std::string::npos;  // start of the first one
    while (keep > 0) {
        const std::size_t lineEnd = text[keep - 1] == '\n' ? keep - 1 : keep;
        const std::size_t newline = lineEnd == 0 ? std::string::npos : text.rfind('\n', lineEnd - 1);
        const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
        const std::string line = text.substr(begin, lineEnd - begin);
        if (!IsBlankOrComment(line))
            break;
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            if (lastComment == std::string::npos)
                lastComment = lineEnd;
            firstComment = begin;
        }
        keep = begin;
    }
    if (firstComment == std::string::npos)
        return {};
    std::string tail;
    for (char c : text.substr(firstComment, lastComment - firstComment))
        if (c != '\r')
            tail += c;
    text.resize(keep);
    return tail + "\n";
}

bool ParseInteger(const std::string& text, int& value)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    unsigned base = 10;
    if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && text[pos] == '$') {
        base = 16;
        pos += 1;
    }
    if (pos == text.size())
        return false;
    unsigned long long magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16) {
        // Eight hexadecimal digits may spell a negative number, as 0xFFFFFFFF does -1.
        const auto bits = static_cast<std::uint32_t>(magnitude);
        const auto asInt = static_cast<std::int32_t>(bits);
        value = negative ? static_cast<int>(0u - static_cast<unsigned>(asInt)) : asInt;
        return true;
    }
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    if (static_cast<long long>(magnitude) > limit)
        return false;
    value = static_cast<int>(negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
    return true;
}

// False with an error text when the file exists but cannot be read; a
// missing file reads as empty.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        error = "cannot read " + path + ": " + ErrnoText();
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "cannot read " + path + ": not a regular file";
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + ErrnoText();
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

void WriteAll(int fd, const std::string& text, const std::string& path)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write " + path + ": " + ErrnoText());
        done += static_cast<std::size_t>(n);
    }
}

void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A file system that cannot sync a folder (EINVAL) has nothing to sync.
    if (fd < 0 || (fsync(fd) != 0 && errno != EINVAL)) {
        const std::string reason = ErrnoText();
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot sync the folder of " + path + ": " + reason);
    }
    ::close(fd);
}

}  // namespace

PrivateProfile::PrivateProfile(std::string path) : path_(std::move(path)), data_(std::make_unique<Data>())
{
    data_->ini.SetSpaces(false);
    std::string text;
    if (!ReadWholeFile(path_, text, readError_))
        return;
    if (text.compare(0, 3, Utf8Signature) == 0)
        text.erase(0, 3);
    trailingComments_ = TakeTrailingComments(text);
    if (data_->ini.LoadData(text.data(), text.size()) < 0)
        readError_ = "cannot parse " + path_;
}

PrivateProfile::~PrivateProfile() = default;

std::string PrivateProfile::ReadString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const
{
    const char* value = data_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return value ? std::string(value) : defaultValue;
}

int PrivateProfile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const char* text = data_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    int value = 0;
    if (text == nullptr || !ParseInteger(text, value))
        return defaultValue;
    return value;
}

bool PrivateProfile::KeyExists(const std::string& section, const std::string& key) const
{
    return data_->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

void PrivateProfile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // A line break would start a new entry when the file is read again.
    std::string oneLine = value;
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (data_->ini.SetValue(section.c_str(), key.c_str(), oneLine.c_str(), nullptr, true) < 0)
        throw std::runtime_error("cannot store " + section + "/" + key);
}

void PrivateProfile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void PrivateProfile::Save() const
{
    if (!readError_.empty())
        throw std::runtime_error(readError_ + "; not overwritten");
    std::string text;
    if (data_->ini.Save(text, false) < 0)
        throw std::runtime_error("cannot format " + path_);
    if (!trailingComments_.empty()) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        text += text.empty() ? trailingComments_ : "\n\n" + trailingComments_;
    }

    // A symbolic link stays as it is: the file it leads to is replaced.
    const std::string target = ResolvedSettingsPath(path_);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    std::string temporary = target + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot create a file beside " + target + ": " + ErrnoText());
    temporary = name.data();
    try {
        // A new file may hold a password: its owner's only. An existing one
        // keeps its mode, owner and group (others may share it on purpose);
        // a member of its group who may write it keeps at least the group.
        if (!exists && fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            throw std::runtime_error("cannot set the mode of " + temporary + ": " + ErrnoText());
        if (exists && !ShareLikeSettingsFile(fd, target))
            throw std::runtime_error("cannot give " + temporary + " the group and mode of " + target + ": "
                                     + ErrnoText());
        WriteAll(fd, text, temporary);
        if (fsync(fd) != 0)
            throw std::runtime_error("cannot write " + temporary + ": " + ErrnoText());
    } catch (...) {
        ::close(fd);
        unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const std::string reason = ErrnoText();
        unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary + ": " + reason);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = ErrnoText();
        unlink(temporary.c_str());
        throw std::runtime_error("cannot replace " + target + ": " + reason);
    }
    // The rename itself lasts only once the folder is on the disk.
    SyncFolderOf(target);
}

bool CreateProfileIfMissing(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

}  // namespace brimvo
