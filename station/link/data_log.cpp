#include "data_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "rc4.h"
#include "station_folders.h"

namespace ostrevan {

namespace {

constexpr std::size_t kInitialPixelBufferSize = 259200;

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TwoDigits(int a, int b, int c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", a % 100, b % 100, c % 100);
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool Append(const std::string& path, const std::string& text)
{
    const File file(std::fopen(path.c_str(), "ab"));
    if (!file)
        return false;
    std::fwrite(text.data(), 1, text.size(), file.get());
    return true;
}

bool WriteAll(std::FILE* file, std::span<const std::uint8_t> bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

// The folders are read once per use, so that a batch started meanwhile on
// another thread cannot split one image's check from its path.
bool CDataLog::IsUsable(const Folders& folders)
{
    return folders.save.starts_with('/') && IsFolder(folders.save) && IsFolder(folders.save + "/" + folders.batch);
}

CDataLog::CDataLog() : m_Pixels(kInitialPixelBufferSize, 0) {}

CDataLog::~CDataLog()
{
    FreeBuffers();
}

void CDataLog::SetSaveOptions(SAVE_OPTIONS& options)
{
    if (!IsFolder(options.savePath))
        options.savePath.clear();
    if (!IsFolder(options.rgbSavePath))
        options.rgbSavePath.clear();
    std::lock_guard lock(m_Mutex);
    m_SaveWave = options.saveWave;
    m_SaveCisImg = options.saveCisImg;
    m_SaveSerialInfo = options.saveSerialInfo;
    if (options.saveWave > 0 || options.saveCisImg > 0)
        m_AnySave = true;
    m_Folders.save = options.savePath;
    m_Folders.rgb = options.rgbSavePath;
}

void CDataLog::SetImageFileKey(const Rc4Key& key)
{
    std::lock_guard lock(m_Mutex);
    m_ImageFileKey = key;
}

void CDataLog::SetLogFiles(std::string errLogPath, std::string snLogPath)
{
    std::lock_guard lock(m_Mutex);
    m_ErrLogPath = std::move(errLogPath);
    m_SnLogPath = std::move(snLogPath);
}

void CDataLog::SetErrorTextCallback(ErrorTextCallback callback)
{
    std::lock_guard lock(m_Mutex);
    m_OnErrorText = std::move(callback);
}

CDataLog::Folders CDataLog::CurrentFolders() const
{
    std::lock_guard lock(m_Mutex);
    return m_Folders;
}

bool CDataLog::CheckSaveFolder() const
{
    return IsUsable(CurrentFolders());
}

bool CDataLog::MakeBatchFolder()
{
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    ::localtime_r(&now, &localTime);
    return MakeBatchFolder(localTime);
}

bool CDataLog::MakeBatchFolder(const std::tm& localTime)
{
    const std::string day = DayFolderName(localTime);
    const std::string batch = day + "/" + TwoDigits(localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::unique_lock lock(m_Mutex);
    // Without an absolute save folder the batch would land at the root or
    // wherever the program was started.
    if (!m_Folders.save.starts_with('/')) {
        const ErrorTextCallback onErrorText = m_OnErrorText;
        const std::string save = m_Folders.save;
        lock.unlock();
        if (onErrorText)
            onErrorText("数据保存路径无效，无法创建批次文件夹！路径：" + save);
        return false;
    }
    // Results are not checked here: CheckSaveFolder tells before each write.
    MakeFolderTree(m_Folders.save + "/" + day);
    MakeFolderTree(m_Folders.save + "/" + batch);
    m_Folders.batch = batch;
    return true;
}

std::string CDataLog::BatchPath() const
{
    const Folders folders = CurrentFolders();
    return folders.save + "/" + folders.batch;
}

bool CDataLog::WriteMp8Image(int noteIndex, std::span<const std::uint8_t, kBitmapInfoSize> info,
                             std::span<const std::uint8_t> pixels, std::uint32_t frameType)
{
    Rc4Key key{};
    Folders folders;
    {
        std::lock_guard lock(m_Mutex);
        if ((frameType != kFullImageY && frameType != kFullImageU) || m_SaveCisImg == 0)
            return true;
        key = m_ImageFileKey;
        folders = m_Folders;
    }
    if (!IsUsable(folders))
        return false;
    const auto geometry = Mp8GeometryOf(info);
    if (!geometry || pixels.size() < geometry->pixelCount)
        return false;
    const std::string name = (frameType == kFullImageY ? "Image_Y_all" : "Image_U_all") + std::to_string(noteIndex);
    const std::string path = folders.save + "/" + folders.batch + "/" + name + ".mp8";

    std::lock_guard lock(m_ImageMutex);
    const auto imageSize = static_cast<std::size_t>(geometry->imageSize);
    if (imageSize > m_Pixels.size())
        m_Pixels.assign(imageSize, 0);
    // The padding after width x height bytes keeps what the buffer held.
    std::copy_n(pixels.begin(), geometry->pixelCount, m_Pixels.begin());
    BuildMp8Header(m_Header, info, static_cast<std::uint32_t>(imageSize));

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    Rc4Crypt(m_CipheredHeader.data(), key, m_Header.data(), m_Header.size());
    Rc4Crypt(m_Pixels.data(), key, m_Pixels.data(), imageSize);
    const bool written = WriteAll(file, m_CipheredHeader) && WriteAll(file, std::span(m_Pixels).first(imageSize));
    return std::fclose(file) == 0 && written;
}

void CDataLog::AppendErrLog(const std::string& text)
{
    std::string path;
    ErrorTextCallback onErrorText;
    {
        std::lock_guard lock(m_Mutex);
        path = m_ErrLogPath;
        onErrorText = m_OnErrorText;
    }
    if (!Append(path, text) && onErrorText)
        onErrorText("错误保存日志打开失败！路径：" + path);
}

void CDataLog::AppendSnLog(const std::string& text)
{
    std::string path;
    {
        std::lock_guard lock(m_Mutex);
        path = m_SnLogPath;
    }
    if (!Append(path, text + "\n"))
        AppendErrLog("SN码保存日志打开失败！路径：" + path + "\n");
}

void CDataLog::FreeBuffers()
{
    {
        std::lock_guard lock(m_ImageMutex);
        std::vector<std::uint8_t>().swap(m_Pixels);
    }
    std::lock_guard lock(m_Mutex);
    m_Folders = {};
}

int CDataLog::SaveWave() const
{
    std::lock_guard lock(m_Mutex);
    return m_SaveWave;
}

int CDataLog::SaveSerialInfo() const
{
    std::lock_guard lock(m_Mutex);
    return m_SaveSerialInfo;
}

bool CDataLog::AnySave() const
{
    std::lock_guard lock(m_Mutex);
    return m_AnySave;
}

}  // namespace ostrevan
