#pragma once

// The main window's keys of the settings file: what they hold, their
// defaults, and the order in which the window writes them when it closes.

#include <array>
#include <string>

namespace brimvo {

class PrivateProfile;

// The option-byte text that means "never set": the edits then keep their
// own texts (A5 for RDP, FF for the rest) instead of being cut from it.
inline constexpr const char* OptionBytesUnset = "C3CECBCBBDCDCAAC";
// The password the IAP loader is burnt with until the user sets another.
inline constexpr const char* DefaultIapPassword = "zz.tarnvolk.qe";

// One value per key, named after the key; integers as stored (check boxes 0/1,
// item indexes, -1 for "none").
struct MainFormSettings {
    // Comm
    int Port = 0;
    int PortBps = 4;
    // FileSetting
    int language = -1;
    int chkbReloadFile = 1;
    int N2Checked = 1;
    std::string FileName;
    int PageControl1Index = 0;
    // LPCSetting
    std::string OscFreq = "20000";
    int LastSuccessBps = 9600;
    int rgLpcEraseAllBlock = 1;
    int rgLpc1FC = 0;
    int cbISPEN_WDT = 0;
    // STMSetting
    int cbSTMExecAfterFlash = 1;
    int cbVerify = 1;
    int cbRtsDtrUsageItemIndex = 6;  // key "cbRtsDtrUsage->ItemIndex"
    int MenuUseVadokComm = 0;
    int menuBeepEnable = 0;
    int menuUseRamIsp = 0;
    int cbAutoProgram = 0;
    int cbSTMWriteOption = 0;
    std::string STMOptionBytes = OptionBytesUnset;
    // LoaderSetting
    std::string edDeviceType;
    std::string edProjectInfo = "_";
    // STMIAPSetting
    std::string edUserPassword2EnWrite = DefaultIapPassword;
};

MainFormSettings ReadMainFormSettings(const PrivateProfile& profile);
// Sections Comm, FileSetting, LPCSetting, STMSetting, LoaderSetting,
// STMIAPSetting, each in the window's order of keys.
void WriteMainFormSettings(PrivateProfile& profile, const MainFormSettings& settings);

// The texts of the eight option-byte edits in the order of the key: RDP,
// WRP3, WRP2, WRP1, WRP0, USER, DATA1, DATA0.
using OptionByteTexts = std::array<std::string, 8>;
// Consecutive two-character pieces; a short text leaves the last edits empty.
// OptionBytesUnset gives the edits' own texts.
OptionByteTexts SplitOptionBytes(const std::string& text);
std::string JoinOptionBytes(const OptionByteTexts& texts);

// Window geometry kept per screen resolution (keys end in the dpi number).
struct WindowGeometry {
    int ClientHeight = 0;
    int ClientWidth = 0;
    int Left = 0;
    int Top = 0;
};
inline constexpr int WindowStateNormal = 0;
inline constexpr int WindowStateMinimised = 1;
inline constexpr int WindowStateMaximised = 2;

// Missing keys keep the current values.
WindowGeometry ReadWindowGeometry(const PrivateProfile& profile, int dpi, const WindowGeometry& current);
int ReadWindowState(const PrivateProfile& profile);
// Section FormWindow: WindowState, WindowXDPI, WindowYDPI, then the normal
// geometry under the horizontal dpi.
void WriteWindowGeometry(PrivateProfile& profile, int state, int xDpi, int yDpi, const WindowGeometry& normal);

// The saved values that apply only inside a range: -1 when the saved value
// does not apply.
int SavedPortIndex(int saved, int portCount);      // 0 < saved < portCount
int SavedBaudIndex(int saved, int baudItemCount);  // 0 <= saved < count
int SavedPageIndex(int saved, int pageCount);      // 0 <= saved < count

}  // namespace brimvo
