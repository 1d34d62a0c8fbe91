/*
 * Holds the window's texts in both languages as static tables and picks one language's text from
 * them. The caption and hint tables are lists of LanguageText entries found by control name and
 * item. Each table is built once on first use and read through TextFor. The reset-wiring texts are
 * a separate fixed array that WiringItems turns into list items. WindowTitle assembles the title
 * from edition, version and site address, and SystemLanguageIndex chooses the starting language
 * from the locale environment variables.
 */
#include "LanguageTexts.h"

#include <cctype>

namespace brimvo {

// Joined into two menu captions and into the window title below.
const std::string SiteAddress = "www.vadok.example";

namespace {

// Both texts of one item of the reset-wiring list.
struct WiringText {
    const char* Chinese;
    const char* English;
};

// Each entry's position is its item index in the list WiringItems returns. A saved wiring index
// therefore picks the entry at that position, so moving or removing entries changes what stored
// indexes select.
constexpr std::array<WiringText, WiringCount> Wirings = {{
    {"不使用RTS和DTR", "Not Use RTS&DTR"},
    {"DTR的低电平(<-3V)复位,不用RTS", "Reset@DTR Low(<-3V),Not use RTS"},
    {"DTR的低电平复位,RTS低电平进BootLoader", "Reset@DTR Low(<-3V),ISP@RTS Low"},
    {"DTR的低电平复位,RTS高电平进BootLoader", "Reset@DTR Low(<-3V),ISP@RTS High"},
    {"DTR的高电平(>+3V)复位,不用RTS", "Reset@DTR High(>+3V),Not use RTS"},
    {"DTR的高电平复位,RTS低电平进BootLoader", "Reset@DTR High(>+3V),ISP@RTS Low"},
    {"DTR的高电平复位,RTS高电平进BootLoader", "Reset@DTR High(>+3V),ISP@RTS High"},
    {"RTS的低电平(<-3V)复位,不用DTR", "Reset@RTS Low(<-3V),Not use DTR"},
    {"RTS的低电平复位,DTR低电平进BootLoader", "Reset@RTS Low(<-3V),ISP@DTR Low"},
    {"RTS的低电平复位,DTR高电平进BootLoader", "Reset@RTS Low(<-3V),ISP@DTR High"},
    {"RTS的高电平(>+3V)复位,不用DTR", "Reset@RTS High(>+3V),Not use DTR"},
    {"RTS的高电平复位,DTR低电平进BootLoader", "Reset@RTS High(>+3V),ISP@DTR Low"},
    {"RTS的高电平复位,DTR高电平进BootLoader", "Reset@RTS High(>+3V),ISP@DTR High"},
}};

// Builds the caption table for CaptionTexts. Only rgLpcEraseAllBlock has per-item texts, one for
// each of its two radio items; every other entry uses item -1 for the control itself.
std::vector<LanguageText> MakeCaptionTexts()
{
    std::vector<LanguageText> texts = {
        {"N1", -1, "系统", "System"},
        {"menuBeepEnable", -1, "启用声音提示", "Enable Beep"},
        {"MenuUseVadokComm", -1, "与vadokcom串口调试配合", "cooperate with vadokcom"},
        {"N6", -1, "退出", "exit"},
        {"menuHelp", -1, "帮助", "Help"},
        {"menuGetNewVersion", -1, std::string("从") + SiteAddress + std::string("下载新版本"), std::string("GetNewVersionFrom ") + SiteAddress},
        {"menuBBS", -1, "ISP相关帮助(论坛)", "Help For ISP(forum)"},
        {"N10", -1, "关于...", "About..."},
        {"N2", -1, "显示浮动帮助信息", "Hint tips"},
        {"DB91", -1, "显示DB9串口管脚图", "DB9 Serial Port Info"},
        {"menuLoaderHelp", -1, "手持程序下载机使用手册", "Manual For HandHeld Flash Loader"},
        {"menuEnumPort", -1, "搜索串口", "EnumPort"},
        {"menuWeb", -1, SiteAddress + std::string(" 免费软件 脱机/离线编程器"), SiteAddress + std::string(" Free SW,HandHeld ISP Programmer")},
        {"menuFuseSetting", -1, "熔丝/选项等设定", "Fuse/Option Setting"},
        {"menuSerialNo", -1, "自动增量设定", "AutoIncrement Setting"},
        {"menuSerialization", -1, "代码反拷贝设置", "Settings For AntiCopy"},
        {"menuSTM32FSettingOptions", -1, "STM32选项设置", "STM32 OptionBytes Setting"},
        {"menuAvrFuseSetting", -1, "AVR 8位机熔丝设置", "AVR 8bit MCU Fuse Setting"},
        {"menuSTM8SOptionSetting", -1, "STM8S选项设置", "STM8S OptionBytes Setting"},
        {"menuSTM8L10xOptionSetting", -1, "STM8L10x选项设置", "STM8L10x OptionBytes Setting"},
        {"menuSTM8L15xOptionSetting", -1, "STM8L15x选项设置", "STM8L15x OptionBytes Setting"},
        {"menuP89LPC9xxSetting", -1, "P89LPC9xx选项设置", "P89LPC9xx Setting"},
        {"menuPasswordSetting", -1, "设置各种口令", "Set Passwords"},
        {"menuSetAccessPwd", -1, "IAP存取口令", "IAP Access Password"},
        {"menuSetDecodePwd", -1, "IAP加密口令", "IAP Encrypt Password"},
        {"menuSetAuthorInfo", -1, "ISP代码加密口令", "ISP Code Protect Pwd"},
        {"menuSetProgCount", -1, "下载文件编程次数设置", "ProgramCount Setting"},
        {"menuEnUpdateDriverDisk", -1, "允许写驱动U盘,以更新软件", "Enable Update DrvDisk"},
        {"gbFileName", -1, "联机下载时的程序文件：", "Code File For Online ISP:"},
        {"chkbReloadFile", -1, "编程前重装文件", "Auto Reload Before Program"},
        {"tsPocklar", -1, "手持万用编程器", "HandHeld Pocklar"},
        {"tsSTMISP", -1, "STMISP", "STM ISP"},
        {"tsSTMIAPFree", -1, "免费STMIAP", "Free STM IAP"},
        {"tsNXPISP", -1, "LPC2xxxISP", "LPC2xxxISP"},
        {"btnReadStm32Info", -1, "读器件信息(R)", "Read ChipInfo(R)"},
        {"btnStartSTM32ISP", -1, "开始编程(P)", "Start ISP(P)"},
        {"btnSTM32Erase", -1, "清除芯片(Z)", "Erase Chip(Z)"},
        {"btnReadChip", -1, "读FLASH", "ReadFlash"},
        {"cbVerify", -1, "校验", "Verify"},
        {"cbSTMExecAfterFlash", -1, "编程后执行", "Run After ISP complete"},
        {"cbUseRamIsp", -1, "使用RamIsp", "Use RamIsp"},
        {"cbAutoProgram", -1, "连续烧录模式", "Continue Program"},
        {"gbOptionBytes", -1, "选项字节区:", "Option Bytes:"},
        {"lbOptionBytesReadProtect", -1, "读保护:", "RDP:"},
        {"lbOptionBytesWriteProtect", -1, "写保护:", "WRPs:"},
        {"lbOptionBytesUSER", -1, "硬件选项:", "HW Options:"},
        {"lbOptionBytesData", -1, "用户数据0-1", "Data0-1"},
        {"cbSTMWriteOption", -1, "编程到FLASH时写选项字节", "Program OptionBytes when ISP"},
        {"btnSettingGuide", -1, "设定选项字节等", "Setting(OptionBytes...)"},
        {"groupBurnVadokIAP", -1, "初始化烧录VadokIAP到芯片中:", "Program VadokIAP to chip,whit application together:"},
        {"lbAllowIAPPassword", -1, "允许IAP写片的用户密码(最长20字符):", "The VadokIAP Access Key(20 character MAX):"},
        {"btnBurnIAP", -1, "用ISP烧录IAP引导程序和应用程序(I)", "Program VadokIAP use ISP(I)"},
        {"groupUseVadokIAP", -1, "使用VadokIAP:", "use VadokIAP:"},
        {"btnDownThroughIAP", -1, "通过IAP烧录应用程序(P)", "Program Application Through IAP(P)"},
        {"btnConnectIAP", -1, "连接IAP(R)", "Connect IAP(C)"},
        {"btnIAPHelp", -1, "获取使用帮助", "Get help"},
        {"lbLPCCrystal", -1, "LPC2xxx的晶振频率：", "LPC2xxx Crystal Frequency:"},
        {"btnLPCReadChip", -1, "读Lpc器件信息(R)", "Read Chip IDs(R)"},
        {"btnLPCProgram", -1, "开始编程(P)", "Program(P)"},
        {"btnLPCErase", -1, "全擦除Lpc器件(Z)", "Erase Chip(Z)"},
        {"rgLpcEraseAllBlock", 0, "根据需要擦除块", "Erase Block When Need"},
        {"rgLpcEraseAllBlock", 1, "编程前擦除全部块", "Erase All Block+CRP"},
        {"rgLpc1FC", -1, "设置0x1fc加密字：", "Set 0x1fc CRP:"},
        {"cbISPEN_WDT", -1, "使用ISPEN清外狗", "Use ISPEN To Clear ExtWDT"},
        {"btnSetting", -1, "设置", "Settings"},
        {"gbFilesInLoader", -1, "手持机中的文件管理:", "Files In Pocklar:"},
        {"btnFindLoader", -1, "搜索手持机", "Find Loader"},
        {"bitbtnUpdateFirmware", -1, "升级手持机", "Update Loader"},
        {"btnAdvance", -1, "设置下载选项", "Settings"},
        {"bitbtnSelectDevice", -1, "选择芯片型号", "Select Chip Type"},
        {"lbProjectInfo", -1, "工程文件描述:", "ProjectInfo:"},
        {"bitbtnSave4Loader0", -1, "上传到PC", "UpLoadToPC"},
        {"bitbtnOpen2Loader0", -1, "下到手持机", "Download"},
        {"bitbtnClear0", -1, "清除该文件", "ClearFile"},
        {"bitbtnCipherInLoader0", -1, "IAP加密该文件", "EncryptFile"},
        {"btnDownAndProgAndRun", -1, "联机烧录(P)", "Start Isp(P)"},
    };
    // Adds two entries for each of the sixteen slots, named from the slot number, 32 entries in
    // all. For n = 3 these are menuSlot3 and menuitemFile31, the file entry's name being the
    // number followed by 1.
    for (int n = 1; n <= 16; ++n) {
        const std::string number = std::to_string(n);
        texts.push_back({"menuSlot" + number, -1, "位置" + number, "Slot" + number});
        texts.push_back({"menuitemFile" + number + "1", -1, "文件" + number, "File" + number});
    }
    return texts;
}

}  // namespace

const std::vector<LanguageText>& CaptionTexts()
{
    // A function-local static: the table is built on the first call, and every later call returns
    // the same vector.
    static const std::vector<LanguageText> texts = MakeCaptionTexts();
    return texts;
}

const std::vector<LanguageText>& HintTexts()
{
    // An empty string is a present text, so TextFor returns it and it is applied. btnSetting's
    // English hint is std::nullopt instead, which TextFor reports as no text, so that hint is left
    // as it is.
    static const std::vector<LanguageText> texts = {
        {"cbAutoProgram", -1, "如果烧录成功,则自动开始下一片烧录,将使用RamIsp", "if program success,auto start to program next next,will Use RamIsp"},
        {"cbRtsDtrUsage", -1, "选择串口RTS和DTR控制线的用法,相信可以找到适合您硬件接线的选项", "Use RTS&DTR to reset mcu or/and select enter ISP"},
        {"btnReadStm32Info", -1, std::string(), std::string()},
        {"btnStartSTM32ISP", -1, std::string(), std::string()},
        {"cbSTMWriteOption", -1, std::string(), std::string()},
        {"btnSTM32Erase", -1, "擦除全部内容，消除读保护！！！", "Erase Chip,Disable Read Protect!!!"},
        {"lbOptionBytesReadProtect", -1, "设为A5解除读保护，其余值使能读保护,地址0x1FFFF800", "equ A5 disable RDP,others value enable RDP,Add:0x1FFFF800"},
        {"medSTMRDP", -1, "设为A5解除读保护，其余值使能读保护,地址0x1FFFF800", "equ A5 disable RDP,others value enable RDP,Add:0x1FFFF800"},
        {"lbOptionBytesWriteProtect", -1, "顺序为WRP3-WRP0,每bit保护4k字节.", "WRP3-WRP0,one bit protect 4kBytes."},
        {"lbOptionBytesUSER", -1, "bit0软狗(1)硬狗(0),bit1视STOP为RESET(0),bit2视Standby为RESET", "Software IWDG(bit0==1)Hardware IWDG(bit0==0);bit1==0 take STOP as RESET;bit2==0 take STANDY as RESET;Add:0x1FFFF802"},
        {"medSTMUSER", -1, "bit0软狗(1)硬狗(0),bit1视STOP为RESET(0),bit2视Standby为RESET(0),地址为0x1FFFF802", "Software IWDG(bit0==1)Hardware IWDG(bit0==0);bit1==0 take STOP as RESET;bit2==0 take STANDY as RESET;Add:0x1FFFF802"},
        {"lbOptionBytesData", -1, "自由使用,字节地址分别为0x1FFFF804和0x1FFFF806", "Free for User define,Add:0x1FFFF804 0x1FFFF806"},
        {"medSTMDATA0", -1, "字节地址为0x1FFFF804,可自由使用", "Add:0x1FFFF804,Free for User define"},
        {"medSTMDATA1", -1, "字节地址为0x1FFFF806,可自由使用", "Add:0x1FFFF806,Free for User define"},
        {"medSTMWRP0", -1, "0x1FFFF808,保护0K-32K", "0x1FFFF808,protect 0K-32K"},
        {"medSTMWRP1", -1, "0x1FFFF80A,保护32K-64K", "0x1FFFF80A,protect 32K-64K"},
        {"medSTMWRP2", -1, "0x1FFFF80C,保护64K-96K", "0x1FFFF80C,protect 64K-96K"},
        {"medSTMWRP3", -1, "0x1FFFF80E,保护96K-128K/512K", "0x1FFFF80E,protect 96K-128K/512K"},
        {"menuFuseSetting", -1, "设定下载文件使用的选项、熔丝等", "Fuse/Options Settings,any file to download will use those setting"},
        {"btnAdvance", -1, "各种用于将要下载的文件的设置", "Settings For File to be download"},
        {"btnSetting", -1, "各种用于将要下载的文件的设置", std::nullopt},
        {"menuSerialNo", -1, "设定下载文件使用的自动增量序列号", "Setting for AutoIncrement"},
        {"menuSerialization", -1, "根据MCU的序列号修改代码文件，以防止非法解密后拷贝", "use SerialNo of MCU to Serialize the Code,to prevent Crack and Copy"},
        {"btnFindLoader", -1, "察看是否有手持万用在线编程器接到计算机？", "Seek for HandHeld Flash Loader connected to PC"},
        {"bitbtnUpdateFirmware", -1, "如果你有厂家提供的升级包(.vkp格式文件)，可下载到手持机，获得最新的软件功能!!!", "Update Firmware of Flash Loader, Get Addon Function!!!"},
        {"bitbtnSelectDevice", -1, "选择下载的文件对应烧录的芯片型号", "Select what chip the file will program to..."},
        {"lbProjectInfo", -1, "输入生成的工程文件的描述,工程文件为.ppf后缀,路径与代码文件相同", "input Project description here,will put into .ppf file"},
        {"menuPasswordSetting", -1, "设置的口令将用于STM32F的IAP下载", "Set passwords use for STM32F IAP"},
        {"bitbtnSave4Loader0", -1, "将手持万用在线编程器的代码文件上载到PC机，以便保存。", "Save code files In FlashLoader to PC"},
        {"bitbtnOpen2Loader0", -1, "下载代码文件到手持机，进行ISP和IAP", "Open Code Files to download to FlashLoader"},
        {"bitbtnClear0", -1, "清除手持万用在线编程器中的这个文件", "Erase a file In FlashLoader"},
        {"bitbtnCipherInLoader0", -1, "加密手持万用在线编程器中该文件，以便进行IAP", "Encrypt This File,Must do it to begin IAP"},
        {"btnDownAndProgAndRun", -1, "联机烧录,方便研发、调试", "Start Isp,For R&D"},
    };
    return texts;
}

// Returns the stored optional itself, so a supported language can still yield no text when the
// entry has none. Any language other than 0 and 1 yields none.
std::optional<std::string> TextFor(const LanguageText& entry, int language)
{
    if (language == 0)
        return entry.Chinese;
    if (language == 1)
        return entry.English;
    return std::nullopt;
}

std::vector<std::string> WiringItems(int language)
{
    std::vector<std::string> items;
    // Any language other than 0 and 1 yields an empty list. Otherwise the list always has
    // WiringCount items, in the array's order.
    if (language != 0 && language != 1)
        return items;
    for (const WiringText& wiring : Wirings)
        items.emplace_back(language == 0 ? wiring.Chinese : wiring.English);
    return items;
}

std::string WindowTitle(const std::string& edition, int language)
{
    // Unlike TextFor and WiringItems, every language other than 0 gets the English subtitle, so an
    // unsupported index still produces a full title.
    const std::string subtitle = language == 0 ? "STM32与LPC2000串口编程器" : "STM32 and LPC2000 serial programmer";
    // Joined as the fixed name, edition, " V", version, "--", subtitle, "--" and site address; an
    // empty edition leaves the name directly before " V".
    return "Brimvo" + edition + " V" + BrimvoVersion + "--" + subtitle + "--" + SiteAddress;
}

int SystemLanguageIndex(const char* lcAll, const char* lcMessages, const char* lang)
{
    // The first variable that is set decides, as for the C library.
    for (const char* value : {lcAll, lcMessages, lang}) {
        // A null or empty variable counts as unset and passes the decision on. When none is set,
        // the result is 1.
        if (value == nullptr || *value == '\0')
            continue;
        std::string locale = value;
        // Lower-cased first, so zh_CN, ZH_CN and zh_cn all match.
        for (char& ch : locale)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // A prefix test: the locale must start with zh_cn and either end there or continue with
        // '.' or '@'. zh_CN.UTF-8 and zh_CN@x give 0; zh_TW.UTF-8 and zh_cnx give 1. The size
        // check comes first, so locale[5] is read only when it exists.
        const bool chinesePrc = locale.rfind("zh_cn", 0) == 0 && (locale.size() == 5 || locale[5] == '.' || locale[5] == '@');
        // Returns on the first set variable even when it is not Chinese. LC_ALL=en_US with
        // LANG=zh_CN.UTF-8 gives 1.
        return chinesePrc ? 0 : 1;
    }
    return 1;
}

}  // namespace brimvo
