/*
 * Gives the shared Stm8OptionDialog the STM8L10x design: four option rows, OPT1 to OPT4, with
 * their captions in Chinese and English.
 */
#include "TfmSTM8L10xOB.h"

namespace brimvo {

namespace {

// Each row names an edit, gives its label text and names a description widget whose captions sit
// in the second list under that same name.
const Stm8DialogDesign Design = {
    Stm8Family::STM8L10x,
    "STM8L10x Option Bytes:",
    {
        {"medSTMRDP", "OPT1-ReadOutProtect:", "memoRDPdes"},
        {"medSTM8SUBC", "OPT2-UserBootCodeSize:", "lbUBCDes"},
        {"medOpt3", "OPT3-DATA Size:", "lbDATASIZEDes"},
        {"medOpt4", "OPT4-IDWG Options:", "lbOpt4Des"},
    },
    {
        {"gbOptionByteS", "STM8L10x 选项设定:", "Option Bytes:"},
        {"btnRDP2AA", "设成AA,使能读保护", "Set to 0xAA,Enable ReadOutProtection"},
        {"btnRDP200", "设成00,关闭读保护", "Set to 0x00,Disable ReadOutProtection"},
        {"memoRDPdes", "当RDP值等于0xAA时，阻止读出Flash存储器内容。\n任何其它的值允许Flash内的内容被读出。",
         "When RDP==0xAA, the read access to Flash memory is disallowed.\n"
         "Any value other than 0xAA allow read  the code in Flash."},
        {"lbUBCDes", "(4802)设置FLASH写保护区(UseBootLoader)的大小",
         "(4802)Set Size of FLASH WriteProtect Area(for UseBootLoader)"},
        {"lbDATASIZEDes", "(4803)设置EEPROM区大小", "(4803)Set Size for EEPROM area"},
        {"lbOpt4Des", "(4808)设定独立看门狗的特性", "(4808)IDWG Settings"},
    },
};

}  // namespace

TfmSTM8L10xOB::TfmSTM8L10xOB(const std::string& settingsPath, QFileDialog* od1, QWidget* parent)
    : Stm8OptionDialog(Design, settingsPath, od1, parent)
{
    // Set after the base constructor has built the dialog from Design; settingsPath and od1 go to
    // the base unchanged.
    setObjectName(QStringLiteral("fmSTM8L10xOB"));
}

}  // namespace brimvo
