#pragma once

// What the station keeps of a running batch on disk: the save options and
// folders, the dated folder of each batch, full CIS images as enciphered
// .mp8 files, and the error and serial-number text logs.
//
// The dispatcher thread writes images and log lines while the window's
// thread changes the options and starts batches, so the folder texts are
// guarded; the image buffers belong to whichever thread writes an image.

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "cipher_keys.h"
#include "save_options.h"
#include "mp8_image.h"

namespace ostrevan {

class CDataLog {
public:
    using ErrorTextCallback = std::function<void(const std::string&)>;

    CDataLog();
    ~CDataLog();
    CDataLog(const CDataLog&) = delete;
    CDataLog& operator=(const CDataLog&) = delete;

    // Takes the flags and each folder that names an existing folder; a
    // folder that does not is emptied, in options too.
    void SetSaveOptions(SAVE_OPTIONS& options);
    // The key .mp8 files are enciphered with (the ImageFileKey setting).
    void SetImageFileKey(const Rc4Key& key);
    // The two text logs and where a log that cannot be opened is reported.
    void SetLogFiles(std::string errLogPath, std::string snLogPath);
    void SetErrorTextCallback(ErrorTextCallback callback);

    // The save folder is an absolute path to a folder, and the current batch
    // folder in it is a folder.
    bool CheckSaveFolder() const;
    // Makes <save>/<yymmdd>/<hhmmss> for the local time now and keeps
    // yymmdd/hhmmss as the current batch folder. An empty or relative save
    // folder is refused: false, told to the error-text callback, and the
    // batch folder stays as it was.
    bool MakeBatchFolder();
    bool MakeBatchFolder(const std::tm& localTime);
    // "<save folder>/<batch folder>".
    std::string BatchPath() const;

    // Writes the full image of a note as Image_Y_all<index>.mp8 (type
    // 0x0B0D) or Image_U_all<index>.mp8 (0x0B0E) into the batch folder.
    // Other types, or images not to be saved: true, nothing written. False
    // when the folders are missing, the info header describes no image this
    // program writes, pixels holds fewer than width x height bytes, or the
    // file cannot be written.
    bool WriteMp8Image(int noteIndex, std::span<const std::uint8_t, kBitmapInfoSize> info,
                       std::span<const std::uint8_t> pixels, std::uint32_t frameType);

    // Appends text as it is to the error log.
    void AppendErrLog(const std::string& text);
    // Appends text and a line end to the serial-number log.
    void AppendSnLog(const std::string& text);

    void FreeBuffers();

    int SaveWave() const;
    int SaveSerialInfo() const;
    bool AnySave() const;

private:
    struct Folders {
        std::string save;
        std::string rgb;
        std::string batch;
    };
    Folders CurrentFolders() const;
    static bool IsUsable(const Folders& folders);

    mutable std::mutex m_Mutex;  // guards everything down to m_OnErrorText
    int m_SaveWave = 0;
    int m_SaveCisImg = 0;
    bool m_AnySave = false;  // set once either save flag is above 0, never cleared
    int m_SaveSerialInfo = 0;
    Folders m_Folders;
    Rc4Key m_ImageFileKey = DefaultImageFileKey;
    std::string m_ErrLogPath;
    std::string m_SnLogPath;
    ErrorTextCallback m_OnErrorText;

    std::mutex m_ImageMutex;  // guards the buffers while an image is written
    std::vector<std::uint8_t> m_Pixels;
    std::array<std::uint8_t, kMp8HeaderSize> m_Header{};
    std::array<std::uint8_t, kMp8HeaderSize> m_CipheredHeader{};
};

}  // namespace ostrevan
