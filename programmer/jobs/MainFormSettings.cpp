/*
 * Reads and writes the main window's kept settings in the private profile and converts stored
 * values for the window. The read and write functions use the same section and key names. Each
 * read falls back to the value already in the struct or passed in, so absent keys keep their
 * defaults. The option bytes are stored as one text and split into eight two-character pieces, and
 * window geometry is stored per DPI. The Saved*Index helpers turn stored list indexes into -1 when
 * they no longer fit the list.
 */
#include "MainFormSettings.h"

#include "PrivateProfile.h"

namespace brimvo {

namespace {

constexpr const char* Comm = "Comm";
constexpr const char* FileSetting = "FileSetting";
constexpr const char* LPCSetting = "LPCSetting";
constexpr const char* STMSetting = "STMSetting";
constexpr const char* LoaderSetting = "LoaderSetting";
constexpr const char* STMIAPSetting = "STMIAPSetting";
constexpr const char* FormWindow = "FormWindow";
// Used as the key text as it stands, arrow included, by both the read and the write below.
constexpr const char* WiringKey = "cbRtsDtrUsage->ItemIndex";

// Returned by SplitOptionBytes in place of splitting when the stored text equals OptionBytesUnset.
const OptionByteTexts DesignOptionBytes = {"A5", "FF", "FF", "FF", "FF", "FF", "FF", "FF"};

}  // namespace

// Each key falls back to the field's value in a freshly constructed MainFormSettings, so a missing
// key keeps that default.
MainFormSettings ReadMainFormSettings(const PrivateProfile& p)
{
    MainFormSettings s;
    s.Port = p.ReadInteger(Comm, "Port", s.Port);
    s.PortBps = p.ReadInteger(Comm, "PortBps", s.PortBps);
    s.language = p.ReadInteger(FileSetting, "language", s.language);
    s.chkbReloadFile = p.ReadInteger(FileSetting, "chkbReloadFile", s.chkbReloadFile);
    s.N2Checked = p.ReadInteger(FileSetting, "N2Checked", s.N2Checked);
    s.FileName = p.ReadString(FileSetting, "FileName", s.FileName);
    s.PageControl1Index = p.ReadInteger(FileSetting, "PageControl1Index", s.PageControl1Index);
    s.OscFreq = p.ReadString(LPCSetting, "OscFreq", s.OscFreq);
    s.LastSuccessBps = p.ReadInteger(LPCSetting, "LastSuccessBps", s.LastSuccessBps);
    s.rgLpcEraseAllBlock = p.ReadInteger(LPCSetting, "rgLpcEraseAllBlock", s.rgLpcEraseAllBlock);
    s.rgLpc1FC = p.ReadInteger(LPCSetting, "rgLpc1FC", s.rgLpc1FC);
    s.cbISPEN_WDT = p.ReadInteger(LPCSetting, "cbISPEN_WDT", s.cbISPEN_WDT);
    s.cbSTMExecAfterFlash = p.ReadInteger(STMSetting, "cbSTMExecAfterFlash", s.cbSTMExecAfterFlash);
    s.cbVerify = p.ReadInteger(STMSetting, "cbVerify", s.cbVerify);
    s.cbRtsDtrUsageItemIndex = p.ReadInteger(STMSetting, WiringKey, s.cbRtsDtrUsageItemIndex);
    s.MenuUseVadokComm = p.ReadInteger(STMSetting, "MenuUseVadokComm", s.MenuUseVadokComm);
    s.menuBeepEnable = p.ReadInteger(STMSetting, "menuBeepEnable", s.menuBeepEnable);
    s.menuUseRamIsp = p.ReadInteger(STMSetting, "menuUseRamIsp", s.menuUseRamIsp);
    s.cbAutoProgram = p.ReadInteger(STMSetting, "cbAutoProgram", s.cbAutoProgram);
    s.cbSTMWriteOption = p.ReadInteger(STMSetting, "cbSTMWriteOption", s.cbSTMWriteOption);
    s.STMOptionBytes = p.ReadString(STMSetting, "STMOptionBytes", s.STMOptionBytes);
    s.edDeviceType = p.ReadString(LoaderSetting, "edDeviceType", s.edDeviceType);
    s.edProjectInfo = p.ReadString(LoaderSetting, "edProjectInfo", s.edProjectInfo);
    s.edUserPassword2EnWrite = p.ReadString(STMIAPSetting, "edUserPassword2EnWrite", s.edUserPassword2EnWrite);
    return s;
}

// Writes the same 24 keys that ReadMainFormSettings reads, so each value written here comes back
// on the next read; only the order differs.
void WriteMainFormSettings(PrivateProfile& p, const MainFormSettings& s)
{
    p.WriteInteger(Comm, "Port", s.Port);
    p.WriteInteger(Comm, "PortBps", s.PortBps);
    p.WriteInteger(FileSetting, "chkbReloadFile", s.chkbReloadFile);
    p.WriteString(FileSetting, "FileName", s.FileName);
    p.WriteInteger(FileSetting, "PageControl1Index", s.PageControl1Index);
    p.WriteInteger(FileSetting, "N2Checked", s.N2Checked);
    p.WriteInteger(FileSetting, "language", s.language);
    p.WriteInteger(LPCSetting, "LastSuccessBps", s.LastSuccessBps);
    p.WriteString(LPCSetting, "OscFreq", s.OscFreq);
    p.WriteInteger(LPCSetting, "rgLpcEraseAllBlock", s.rgLpcEraseAllBlock);
    p.WriteInteger(LPCSetting, "rgLpc1FC", s.rgLpc1FC);
    p.WriteInteger(LPCSetting, "cbISPEN_WDT", s.cbISPEN_WDT);
    p.WriteInteger(STMSetting, "cbSTMExecAfterFlash", s.cbSTMExecAfterFlash);
    p.WriteInteger(STMSetting, "cbVerify", s.cbVerify);
    p.WriteInteger(STMSetting, WiringKey, s.cbRtsDtrUsageItemIndex);
    p.WriteInteger(STMSetting, "MenuUseVadokComm", s.MenuUseVadokComm);
    p.WriteInteger(STMSetting, "menuBeepEnable", s.menuBeepEnable);
    p.WriteInteger(STMSetting, "menuUseRamIsp", s.menuUseRamIsp);
    p.WriteInteger(STMSetting, "cbAutoProgram", s.cbAutoProgram);
    p.WriteInteger(STMSetting, "cbSTMWriteOption", s.cbSTMWriteOption);
    p.WriteString(STMSetting, "STMOptionBytes", s.STMOptionBytes);
    p.WriteString(LoaderSetting, "edDeviceType", s.edDeviceType);
    p.WriteString(LoaderSetting, "edProjectInfo", s.edProjectInfo);
    p.WriteString(STMIAPSetting, "edUserPassword2EnWrite", s.edUserPassword2EnWrite);
}

OptionByteTexts SplitOptionBytes(const std::string& text)
{
    if (text == OptionBytesUnset)
        return DesignOptionBytes;
    OptionByteTexts pieces;
    // Takes two characters per piece from the start. "A5FF" gives A5, FF and six empty pieces. An
    // odd length leaves a one-character last piece, and characters past the sixteenth are ignored.
    for (std::size_t k = 0; k < pieces.size() && 2 * k < text.size(); ++k)
        pieces[k] = text.substr(2 * k, 2);
    return pieces;
}

// The inverse of SplitOptionBytes only while every piece has two characters. Pieces A and B5 join
// to AB5, which splits back as AB and 5.
std::string JoinOptionBytes(const OptionByteTexts& texts)
{
    std::string joined;
    for (const std::string& piece : texts)
        joined += piece;
    return joined;
}

WindowGeometry ReadWindowGeometry(const PrivateProfile& p, int dpi, const WindowGeometry& current)
{
    // The DPI is part of every key, so geometry saved at 96 DPI (WindowLeft96) is not found at
    // 144. A missing key keeps the matching field of current.
    const std::string suffix = std::to_string(dpi);
    WindowGeometry g;
    g.ClientHeight = p.ReadInteger(FormWindow, "WindowClientHeight" + suffix, current.ClientHeight);
    g.ClientWidth = p.ReadInteger(FormWindow, "WindowClientWidth" + suffix, current.ClientWidth);
    g.Left = p.ReadInteger(FormWindow, "WindowLeft" + suffix, current.Left);
    g.Top = p.ReadInteger(FormWindow, "WindowTop" + suffix, current.Top);
    return g;
}

int ReadWindowState(const PrivateProfile& p)
{
    return p.ReadInteger(FormWindow, "WindowState", WindowStateNormal);
}

void WriteWindowGeometry(PrivateProfile& p, int state, int xDpi, int yDpi, const WindowGeometry& normal)
{
    // The suffix comes from the horizontal DPI only, so a reader must pass the x DPI to
    // ReadWindowGeometry. State and both DPIs are written without a suffix.
    const std::string suffix = std::to_string(xDpi);
    p.WriteInteger(FormWindow, "WindowState", state);
    p.WriteInteger(FormWindow, "WindowXDPI", xDpi);
    p.WriteInteger(FormWindow, "WindowYDPI", yDpi);
    p.WriteInteger(FormWindow, "WindowClientHeight" + suffix, normal.ClientHeight);
    p.WriteInteger(FormWindow, "WindowClientWidth" + suffix, normal.ClientWidth);
    p.WriteInteger(FormWindow, "WindowLeft" + suffix, normal.Left);
    p.WriteInteger(FormWindow, "WindowTop" + suffix, normal.Top);
}

int SavedPortIndex(int saved, int portCount)
{
    // Only 1 to portCount - 1 are kept. With three ports, 2 stays 2, while 0 and 3 both give -1.
    return saved > 0 && saved < portCount ? saved : -1;
}

int SavedBaudIndex(int saved, int baudItemCount)
{
    // Unlike the port index, 0 is accepted. With five items, 4 stays 4, while 5 and -1 give -1;
    // SavedPageIndex below applies the same range to pages.
    return saved >= 0 && saved < baudItemCount ? saved : -1;
}

int SavedPageIndex(int saved, int pageCount)
{
    return saved >= 0 && saved < pageCount ? saved : -1;
}

}  // namespace brimvo
