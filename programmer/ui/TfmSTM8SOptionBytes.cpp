/*
 * Gives the shared Stm8OptionDialog the STM8S design, nine option rows (OPT0 to OPT7 plus OPTBL)
 * captioned in Chinese and English, then lengthens the window title the base constructor leaves.
 */
#include "TfmSTM8SOptionBytes.h"

#include "LanguageTexts.h"

namespace brimvo {

namespace {

// Rows pair an edit name with its label text and the name of its description widget. The caption
// list also holds lbTMUDes, which no row names as its description.
const Stm8DialogDesign Design = {
    Stm8Family::STM8S,
    "Option Bytes Setting For STM8 -- ",  // and the maker's web address
    {
        {"medSTMRDP", "OPT0-ReadOutProtect:", "memoRDPdes"},
        {"medSTM8SUBC", "OPT1-UseBootCode:", "lbUBCDes"},
        {"medOpt2", "OPT2-AltFuncRemap:", "lbAFRDes"},
        {"medOpt3", "OPT3-MiscOptions:", "lbOpt3Des"},
        {"medOpt4", "OPT4-CLK Options:", "lbOpt4Des"},
        {"medOpt5", "OPT5-HSE Startup:", "lbOpt5Des"},
        {"medOpt6", "OPT6-TMU:", "lbOpt6Des"},
        {"medOpt7", "OPT7-FlashWaitStates:", "lbOpt7Des"},
        {"medOptBL", "OPTBL-BootLoaderEnable:", "lbOptBLDes"},
    },
    {
        {"gbOptionByteS", "STM8 选项设定:", "OptionBytes For STM8:"},
        {"btnRDP2AA", "设成AA,阻止读出", "Set to 0xAA,Disable ReadOut"},
        {"btnRDP200", "设成00,允许读出", "Set to 0x00,Enable ReadOut"},
        {"memoRDPdes", "当RDP值等于0xAA时，阻止读出Flash存储器内容。\n任何其它的值允许Flash内的内容被读出。",
         "When RDP==0xAA, the read access to Flash memory is disallowed.\n"
         "Any value other than 0xAA allow read  the code in Flash."},
        {"lbUBCDes", "设置FLASH写保护区(UseBootLoader)的大小", "Set Size of FLASH WriteProtect Area(for UseBootLoader)"},
        {"lbAFRDes", "选择IO的第二功能", "Select Alternate function of IO"},
        {"lbOpt3Des", "设定HSITRIM、看门狗的特性", "HSITRIM, WatchDog Settings"},
        {"lbOpt4Des", "设定时钟振荡器的特性", "Clk Settings"},
        {"lbOpt5Des", "设定HSE的稳定时间", "HSE stabilization time"},
        {"lbOpt6Des", "0x05: TMU禁止,其他值TMU使能", "0x05:TMU disabled, other TMU enable"},
        {"lbOpt7Des", "设定Flash WaitStates", "Flash WaitStates Configuration"},
        {"lbOptBLDes", "为0x55时，复位进入ROM内置BootLoader", "Value 0x55 Boot the MCU to BootLoader inside ROM"},
        {"lbTMUDes", "用来解除读保护的HEX字符串", "HEX digit For TMU"},
    },
};

}  // namespace

TfmSTM8SOptionBytes::TfmSTM8SOptionBytes(const std::string& settingsPath, QFileDialog* od1, QWidget* parent)
    : Stm8OptionDialog(Design, settingsPath, od1, parent)
{
    setObjectName(QStringLiteral("fmSTM8SOptionBytes"));
    // windowTitle() here returns the title already set by the base constructor, so the SiteAddress
    // text is added to its end rather than replacing it.
    setWindowTitle(windowTitle() + QString::fromStdString(SiteAddress));
}

}  // namespace brimvo
