/*
 * Gives the shared Stm8OptionDialog the STM8L15x design: six option rows, OPT0 to OPT5, with their
 * captions in Chinese and English.
 */
#include "TfmSTM8L15xOB.h"

namespace brimvo {

namespace {

// Each row's third field names a description widget captioned in the second list. Unlike the
// STM8L10x table, OPT0 here is read-out protection, and the 0xAA button is the one captioned as
// disabling it.
const Stm8DialogDesign Design = {
    Stm8Family::STM8L15x,
    "STM8L15xOptionBytes",
    {
        {"medSTMRDP", "OPT0-ReadOutProtect:", "memoRDPdes"},
        {"medSTM8SUBC", "OPT1-UserBootCodeSize:", "lbUBCDes"},
        {"medOpt2", "OPT2-PCODE Size:", "lbPCODESIZEDes"},
        {"medOpt3", "OPT3-IDWG Options:", "lbOpt3Des"},
        {"medOpt4", "OPT4-OscCnt Options:", "lbOpt4Des"},
        {"medOpt5", "OPT5-BOR Options:", "lbOpt5Des"},
    },
    {
        {"gbOptionByteS", "STM8L15x 选项设定:", "OptionBytes For STM8L15x:"},
        {"btnRDP2AA", "设成AA,关闭读保护", "Set to 0xAA,Disable ReadOutProtection"},
        {"btnRDP200", "设成00,使能读保护", "Set to 0x00,Enable ReadOutProtection"},
        {"memoRDPdes", "当RDP值等于0xAA时，允许读出Flash存储器内容。\n任何其它的值阻止Flash内的内容被读出。",
         "When RDP==0xAA, the read access to Flash memory is allowed.\n"
         "Any value other than 0xAA disallow read  the code in Flash."},
        {"lbUBCDes", "(4802)设置FLASH写保护区(UseBootLoader)的大小",
         "(4802)Set Size of FLASH WriteProtect Area(for UseBootLoader)"},
        {"lbPCODESIZEDes", "(4807)私有代码保护区大小", "(4807)Set Size for proprietary code area"},
        {"lbOpt3Des", "(4808)设定独立看门狗的特性", "(4808)IDWG Settings"},
        {"lbOpt4Des", "(4809)设定时钟振荡器的稳定时间", "(4809)HSE/LSE stabilization time"},
        {"lbOpt5Des", "(480A)设定BOR", "(480A)BOR setting"},
    },
};

}  // namespace

TfmSTM8L15xOB::TfmSTM8L15xOB(const std::string& settingsPath, QFileDialog* od1, QWidget* parent)
    : Stm8OptionDialog(Design, settingsPath, od1, parent)
{
    // Set after the base constructor, which receives Design, settingsPath and od1 unchanged.
    setObjectName(QStringLiteral("fmSTM8L15xOB"));
}

}  // namespace brimvo
