/*
 * Holds the table behind the device popup: groups in menu order, each with a '/'-separated path
 * and its devices, each given a family and, where stated, a visibility. The table is built once,
 * on the first call, and a reference to it is handed out.
 */
#include "DeviceTree.h"

namespace brimvo {

const std::vector<DeviceGroup>& DeviceMenuGroups()
{
    using F = ProjectFamily;
    // Short aliases keep the table rows compact; rows without a third value take DeviceLeaf's
    // default visibility.
    constexpr Visibility Hidden = Visibility::Hidden;
    constexpr EmptyItem EndsWithEmptyItem = EmptyItem::AtTheEnd;
    // Order matters. "ST" comes before "ST/STM32F101", so its devices are added before that
    // sub-menu and appear above it. Groups with an empty list become empty sub-menus, and the
    // group marked EndsWithEmptyItem gets a blank item after its two devices.
    static const std::vector<DeviceGroup> groups = {
    {"ST",
     {
        {"STM32W108", F::Plain}, {"STM8S103xx", F::Stm8S}, {"STM8S105xx", F::Stm8S}, {"STM8S207xx", F::Stm8S},
        {"STM8S208xx", F::Stm8S}, {"STM8S903xx", F::Stm8S}, {"STM8L101xx", F::Stm8L10}, {"STM8L15xxx", F::Stm8L15},
        {"ST7FOXA0", F::Plain}, {"ST7FOXF1", F::Plain}, {"ST7FOXK1", F::Plain}, {"ST7FOXK2", F::Plain}
     }},
    {"ST/STM32F101",
     {
        {"STM32F101T4", F::Stm32F}, {"STM32F101C4", F::Stm32F}, {"STM32F101R4", F::Stm32F},
        {"STM32F101T6", F::Stm32F}, {"STM32F101C6", F::Stm32F}, {"STM32F101R6", F::Stm32F},
        {"STM32F101T8", F::Stm32F}, {"STM32F101C8", F::Stm32F}, {"STM32F101R8", F::Stm32F},
        {"STM32F101V8", F::Stm32F}, {"STM32F101CB", F::Stm32F}, {"STM32F101RB", F::Stm32F},
        {"STM32F101VB", F::Stm32F}, {"STM32F101RC", F::Stm32F}, {"STM32F101VC", F::Stm32F},
        {"STM32F101ZC", F::Stm32F}, {"STM32F101RD", F::Stm32F}, {"STM32F101VD", F::Stm32F},
        {"STM32F101ZD", F::Stm32F}, {"STM32F101RE", F::Stm32F}, {"STM32F101VE", F::Stm32F},
        {"STM32F101ZE", F::Stm32F}
     }},
    {"ST/STM32F102",
     {
        {"STM32F102C4", F::Stm32F}, {"STM32F102R4", F::Stm32F}, {"STM32F102C6", F::Stm32F},
        {"STM32F102R6", F::Stm32F}, {"STM32F102C8", F::Stm32F}, {"STM32F102R8", F::Stm32F},
        {"STM32F102CB", F::Stm32F}, {"STM32F102RB", F::Stm32F}
     }},
    {"ST/STM32F103",
     {
        {"STM32F103T4", F::Stm32F}, {"STM32F103C4", F::Stm32F}, {"STM32F103R4", F::Stm32F},
        {"STM32F103T6", F::Stm32F}, {"STM32F103C6", F::Stm32F}, {"STM32F103R6", F::Stm32F},
        {"STM32F103T8", F::Stm32F}, {"STM32F103C8", F::Stm32F}, {"STM32F103R8", F::Stm32F},
        {"STM32F103V8", F::Stm32F}, {"STM32F103CB", F::Stm32F}, {"STM32F103RB", F::Stm32F},
        {"STM32F103VB", F::Stm32F}, {"STM32F103RC", F::Stm32F}, {"STM32F103VC", F::Stm32F},
        {"STM32F103ZC", F::Stm32F}, {"STM32F103RD", F::Stm32F}, {"STM32F103VD", F::Stm32F},
        {"STM32F103ZD", F::Stm32F}, {"STM32F103RE", F::Stm32F}, {"STM32F103VE", F::Stm32F},
        {"STM32F103ZE", F::Stm32F}
     }},
    {"ST/STM32F105",
     {
        {"STM32F105xxxx", F::Stm32F}
     }},
    {"ST/STM32F107",
     {
        {"STM32F107xxxx", F::Stm32F}
     }},
    {"MicroChip/PIC12F",
     {
        {"PIC12F508", F::Plain}, {"PIC12F509", F::Plain}, {"PIC12F629", F::Plain}, {"PIC12F675", F::Plain}
     }},
    {"MicroChip/PIC16F",
     {
        {"PIC16F630", F::Plain}, {"PIC16F676", F::Plain}, {"PIC16F913", F::Plain}, {"PIC16F914", F::Plain},
        {"PIC16F916", F::Plain}, {"PIC16F917", F::Plain}, {"PIC16F946", F::Plain}, {"PIC16F54", F::Plain},
        {"PIC16F72", F::Plain}, {"PIC16F884", F::Plain}
     }},
    {"MicroChip/PIC18F/PIC18Fxx2_xx8",
     {
        {"PIC18F242", F::Pic18}, {"PIC18F248", F::Pic18}, {"PIC18F252", F::Pic18}, {"PIC18F258", F::Pic18},
        {"PIC18F442", F::Pic18}, {"PIC18F448", F::Pic18}, {"PIC18F452", F::Pic18}, {"PIC18F458", F::Pic18}
     }},
    {"MicroChip/PIC18F/PIC18F2xxx_4xxx",
     {
        {"PIC18F2221", F::Pic18}, {"PIC18F2321", F::Pic18}, {"PIC18F4221", F::Pic18}, {"PIC18F4321", F::Pic18},
        {"PIC18F2450", F::Pic18}, {"PIC18F4450", F::Pic18}, {"PIC18F2410", F::Pic18}, {"PIC18F2510", F::Pic18},
        {"PIC18F4410", F::Pic18}, {"PIC18F4510", F::Pic18}, {"PIC18F2420", F::Pic18}, {"PIC18F2520", F::Pic18},
        {"PIC18F4420", F::Pic18}, {"PIC18F4520", F::Pic18}, {"PIC18F2423", F::Pic18}, {"PIC18F2523", F::Pic18},
        {"PIC18F4423", F::Pic18}, {"PIC18F4523", F::Pic18}, {"PIC18F2480", F::Pic18}, {"PIC18F2580", F::Pic18},
        {"PIC18F4480", F::Pic18}, {"PIC18F4580", F::Pic18}, {"PIC18F2455", F::Pic18}, {"PIC18F2550", F::Pic18},
        {"PIC18F4455", F::Pic18}, {"PIC18F4550", F::Pic18}, {"PIC18F2458", F::Pic18}, {"PIC18F2553", F::Pic18},
        {"PIC18F4458", F::Pic18}, {"PIC18F4553", F::Pic18}, {"PIC18F2515", F::Pic18}, {"PIC18F2610", F::Pic18},
        {"PIC18F4515", F::Pic18}, {"PIC18F4610", F::Pic18}, {"PIC18F2525", F::Pic18}, {"PIC18F2620", F::Pic18},
        {"PIC18F4525", F::Pic18}, {"PIC18F4620", F::Pic18}, {"PIC18F2585", F::Pic18}, {"PIC18F2680", F::Pic18},
        {"PIC18F4585", F::Pic18}, {"PIC18F4680", F::Pic18}, {"PIC18F2682", F::Pic18}, {"PIC18F2685", F::Pic18},
        {"PIC18F4682", F::Pic18}, {"PIC18F4685", F::Pic18}
     }},
    {"MicroChip/PIC24F", {}},
    {"MicroChip/dsPIC", {}},
    {"MicroChip/PIC32F", {}},
    {"Atmel/ATtiny",
     {
        {"ATtiny13V", F::At}, {"ATtiny2313", F::At}, {"ATtiny24", F::At}, {"ATtiny44", F::At}, {"ATtiny84", F::At},
        {"ATtiny26", F::At}, {"ATtiny25", F::At}, {"ATtiny45", F::At}, {"ATtiny85", F::At}, {"ATtiny261", F::At},
        {"ATtiny461", F::At}, {"ATtiny861", F::At}
     }},
    {"Atmel/ATmega",
     {
        {"ATmega48", F::At}, {"ATmega88", F::At}, {"ATmega168", F::At}, {"ATmega8", F::At}, {"ATmega8L", F::At},
        {"ATmega16", F::At}, {"ATmega16L", F::At}, {"ATmega162", F::At}, {"ATmega169", F::At}, {"ATmega32", F::At},
        {"ATmega64", F::At}, {"ATmega128", F::At}, {"ATmega164P", F::At, Hidden}, {"ATmega324P", F::At, Hidden},
        {"ATmega644P", F::At, Hidden}, {"ATmega640", F::At}, {"ATmega1280", F::At}, {"ATmega1281", F::At},
        {"ATmega2560", F::At}, {"ATmega2561", F::At}, {"ATmega8515", F::At}, {"ATmega8535", F::At}
     }},
    {"Atmel/AT90",
     {
        {"AT90PWM1", F::At, Hidden}, {"AT90PWM2_3", F::At, Hidden}, {"AT90PWM2B_3B", F::At, Hidden}
     }},
    {"FreeScale/MC9RS08KA",
     {
        {"MC9RS08KA1", F::Plain}, {"MC9RS08KA2", F::Plain}, {"MC9RS08KA4", F::Plain}, {"MC9RS08KA8", F::Plain}
     }},
    {"FreeScale/MC9RS08LA",
     {
        {"MC9RS08LA8", F::Plain}
     }},
    {"FreeScale/MC9RS08LE",
     {
        {"MC9RS08LE4", F::Plain}
     }},
    {"FreeScale/MC9S08QG",
     {
        {"MC9S08QG4", F::Plain}, {"MC9S08QG8", F::Plain}
     }},
    {"FreeScale/MC9S08QD",
     {
        {"MC9S08QD2", F::Plain}, {"MC9S08QD4", F::Plain}
     }},
    {"FreeScale/MC9S08QE",
     {
        {"MC9S08QE4", F::Plain}, {"MC9S08QE8", F::Plain}, {"MC9S08QE16", F::Plain}, {"MC9S08QE32", F::Plain},
        {"MC9S08QE64", F::Plain}, {"MC9S08QE96", F::Plain}, {"MC9S08QE128", F::Plain}
     }},
    {"FreeScale/MC9S08LL",
     {
        {"MC9S08LL8", F::Plain}, {"MC9S08LL16", F::Plain}
     }},
    {"FreeScale/MC9S08G",
     {
        {"MC9S08GT8", F::Plain}, {"MC9S08GT16", F::Plain}, {"MC9S08GT32", F::Plain}, {"MC9S08GT60", F::Plain},
        {"MC9S08GB32", F::Plain}, {"MC9S08GB60", F::Plain}
     }},
    {"FreeScale/MC9S08A",
     {
        {"MC9S08AC8", F::Plain}, {"MC9S08AW8A", F::Plain}, {"MC9S08AC16", F::Plain}, {"MC9S08AW16A", F::Plain},
        {"MC9S08AC32", F::Plain}, {"MC9S08AC48", F::Plain}, {"MC9S08AC60", F::Plain}, {"MC9S08AW16", F::Plain},
        {"MC9S08AW32", F::Plain}, {"MC9S08AW48", F::Plain}, {"MC9S08AW60", F::Plain}
     }},
    {"FreeScale/MC9S08R",
     {
        {"MC9S08RC8", F::Plain}, {"MC9S08RC16", F::Plain}, {"MC9S08RC32", F::Plain}, {"MC9S08RC60", F::Plain},
        {"MC9S08RD8", F::Plain}, {"MC9S08RD16", F::Plain}, {"MC9S08RD32", F::Plain}, {"MC9S08RD60", F::Plain},
        {"MC9S08RE8", F::Plain}, {"MC9S08RE16", F::Plain}, {"MC9S08RE32", F::Plain}, {"MC9S08RE60", F::Plain},
        {"MC9S08RG32", F::Plain}, {"MC9S08RG60", F::Plain}
     }},
    {"FreeScale/MC9S08SH",
     {
        {"MC9S08SH4", F::Plain}, {"MC9S08SH8", F::Plain}, {"MC9S08SH16", F::Plain}, {"MC9S08SH32", F::Plain}
     }},
    {"FreeScale/MC9S08JM",
     {
        {"MC9S08JM8", F::Plain}, {"MC9S08JM16", F::Plain}, {"MC9S08JM32", F::Plain}, {"MC9S08JM60", F::Plain}
     }},
    {"FreeScale/MC9S08LC",
     {
        {"MC9S08LC36", F::Plain}, {"MC9S08LC60", F::Plain}
     }},
    {"FreeScale/MC9S08DZ",
     {
        {"MC9S08DZ16", F::Plain}, {"MC9S08DZ32", F::Plain}, {"MC9S08DZ48", F::Plain}, {"MC9S08DZ60", F::Plain}
     }},
    {"FreeScale/MC9S08LG",
     {
        {"MC9S08LG16", F::Plain}, {"MC9S08LG32", F::Plain}
     }},
    {"TI", {}},
    {"Nxp_LPC2xxx",
     {
        {"LPC2131", F::Lpc}, {"LPC2132", F::Lpc}, {"LPC2134", F::Lpc}, {"LPC2136", F::Lpc}, {"LPC2138", F::Lpc},
        {"LPC2141", F::Lpc}, {"LPC2142", F::Lpc}, {"LPC2144", F::Lpc}, {"LPC2146", F::Lpc}, {"LPC2148", F::Lpc},
        {"LPC2103", F::Lpc}, {"LPC2104", F::Lpc}, {"LPC2105", F::Lpc}, {"LPC2106", F::Lpc}, {"LPC2109", F::Lpc},
        {"LPC2119", F::Lpc}, {"LPC2129", F::Lpc}, {"LPC2114", F::Lpc}, {"LPC2124", F::Lpc}, {"LPC2194", F::Lpc},
        {"LPC2292", F::Lpc}, {"LPC2294", F::Lpc}, {"LPC2361", F::Lpc}, {"LPC2362", F::Lpc}, {"LPC2364", F::Lpc},
        {"LPC2365", F::Lpc}, {"LPC2366", F::Lpc}, {"LPC2367", F::Lpc}, {"LPC2368", F::Lpc}, {"LPC2377", F::Lpc},
        {"LPC2378", F::Lpc}, {"LPC2387", F::Lpc}, {"LPC2388", F::Lpc}, {"LPC2458", F::Lpc}, {"LPC2468", F::Lpc},
        {"LPC2478", F::Lpc}
     }},
    {"Nxp_P89LPC9xx/P89LPC90x_91x",
     {
        {"P89LPC901", F::P89Lpc9}, {"P89LPC902", F::P89Lpc9}, {"P89LPC903", F::P89Lpc9},
        {"P89LPC904", F::P89Lpc9, Hidden}, {"P89LPC906", F::P89Lpc9, Hidden}, {"P89LPC907", F::P89Lpc9, Hidden},
        {"P89LPC908", F::P89Lpc9, Hidden}, {"P89LPC9102", F::P89Lpc9}, {"P89LPC9103", F::P89Lpc9},
        {"P89LPC9107", F::P89Lpc9}, {"P89LPC912", F::P89Lpc9}, {"P89LPC913", F::P89Lpc9}, {"P89LPC914", F::P89Lpc9},
        {"P89LPC915", F::P89Lpc9}, {"P89LPC916", F::P89Lpc9}, {"P89LPC917", F::P89Lpc9}
     }},
    {"Nxp_P89LPC9xx/P89LPC92x_93x",
     {
        {"P89LPC920", F::P89Lpc9}, {"P89LPC921", F::P89Lpc9}, {"P89LPC922", F::P89Lpc9}, {"P89LPC924", F::P89Lpc9},
        {"P89LPC925", F::P89Lpc9}, {"P89LPC930", F::P89Lpc9}, {"P89LPC931", F::P89Lpc9}, {"P89LPC932A1", F::P89Lpc9},
        {"P89LPC9321", F::P89Lpc9}, {"P89LPC933", F::P89Lpc9}, {"P89LPC934", F::P89Lpc9}, {"P89LPC935", F::P89Lpc9},
        {"P89LPC9331", F::P89Lpc9}, {"P89LPC9341", F::P89Lpc9}, {"P89LPC9351", F::P89Lpc9},
        {"P89LPC936", F::P89Lpc9}, {"P89LPC938", F::P89Lpc9}
     }},
    {"Nxp_P89LPC9xx/P89LPC95x",
     {
        {"P89LPC952", F::P89Lpc9}, {"P89LPC954", F::P89Lpc9}
     }, EndsWithEmptyItem},
    {"C8051F/C8051F30x",
     {
        {"C8051F300", F::Plain}, {"C8051F301", F::Plain}, {"C8051F302", F::Plain}, {"C8051F303", F::Plain},
        {"C8051F304", F::Plain}, {"C8051F305", F::Plain}
     }},
    {"C8051F/C8051F31x",
     {
        {"C8051F310", F::Plain}, {"C8051F311", F::Plain}, {"C8051F312", F::Plain}, {"C8051F313", F::Plain},
        {"C8051F314", F::Plain}, {"C8051F315", F::Plain}, {"C8051F316", F::Plain}, {"C8051F317", F::Plain}
     }},
    {"C8051F/C8051F32x",
     {
        {"C8051F320", F::Plain}, {"C8051F321", F::Plain}, {"C8051F326", F::Plain}, {"C8051F327", F::Plain}
     }},
    {"C8051F/C8051F33x",
     {
        {"C8051F330", F::Plain}, {"C8051F331", F::Plain}, {"C8051F332", F::Plain}, {"C8051F333", F::Plain},
        {"C8051F334", F::Plain}, {"C8051F335", F::Plain}, {"C8051F336", F::Plain}, {"C8051F337", F::Plain}
     }},
    {"C8051F/C8051F34x",
     {
        {"C8051F340", F::Plain}, {"C8051F341", F::Plain}, {"C8051F342", F::Plain}, {"C8051F343", F::Plain},
        {"C8051F344", F::Plain}, {"C8051F345", F::Plain}, {"C8051F346", F::Plain}, {"C8051F347", F::Plain},
        {"C8051F348", F::Plain}, {"C8051F349", F::Plain}, {"C8051F34A", F::Plain}, {"C8051F34B", F::Plain}
     }},
    {"C8051F/C8051F35x",
     {
        {"C8051F350", F::Plain}, {"C8051F351", F::Plain}, {"C8051F352", F::Plain}, {"C8051F353", F::Plain}
     }},
    {"C8051F/C8051F36x",
     {
        {"C8051F360", F::Plain}, {"C8051F361", F::Plain}, {"C8051F362", F::Plain}, {"C8051F363", F::Plain},
        {"C8051F364", F::Plain}, {"C8051F365", F::Plain}, {"C8051F366", F::Plain}, {"C8051F367", F::Plain},
        {"C8051F368", F::Plain}, {"C8051F369", F::Plain}
     }},
    {"C8051F/C8051F41x",
     {
        {"C8051F410", F::Plain}, {"C8051F411", F::Plain}, {"C8051F412", F::Plain}, {"C8051F413", F::Plain}
     }},
    {"C8051F/C8051F50x_51x",
     {
        {"C8051F500", F::Plain}, {"C8051F501", F::Plain}, {"C8051F502", F::Plain}, {"C8051F503", F::Plain},
        {"C8051F504", F::Plain}, {"C8051F505", F::Plain}, {"C8051F506", F::Plain}, {"C8051F507", F::Plain},
        {"C8051F508", F::Plain}, {"C8051F509", F::Plain}, {"C8051F510", F::Plain}, {"C8051F511", F::Plain}
     }},
    {"C8051F/C8051F52x_53x",
     {
        {"C8051F520", F::Plain}, {"C8051F521", F::Plain}, {"C8051F523", F::Plain}, {"C8051F524", F::Plain},
        {"C8051F526", F::Plain}, {"C8051F527", F::Plain}, {"C8051F530", F::Plain}, {"C8051F531", F::Plain},
        {"C8051F533", F::Plain}, {"C8051F534", F::Plain}, {"C8051F536", F::Plain}, {"C8051F537", F::Plain}
     }},
    {"C8051F/C8051F58x_59x",
     {
        {"C8051F580", F::Plain}, {"C8051F581", F::Plain}, {"C8051F582", F::Plain}, {"C8051F583", F::Plain},
        {"C8051F584", F::Plain}, {"C8051F585", F::Plain}, {"C8051F586", F::Plain}, {"C8051F587", F::Plain},
        {"C8051F588", F::Plain}, {"C8051F589", F::Plain}, {"C8051F590", F::Plain}, {"C8051F591", F::Plain}
     }},
    {"C8051F/C8051F9xx",
     {
        {"C8051F920", F::Plain}, {"C8051F921", F::Plain}, {"C8051F930", F::Plain}, {"C8051F931", F::Plain}
     }},
    {"C8051F/C8051F00x",
     {
        {"C8051F000", F::Plain}, {"C8051F001", F::Plain}, {"C8051F002", F::Plain}, {"C8051F003", F::Plain},
        {"C8051F004", F::Plain}, {"C8051F005", F::Plain}, {"C8051F006", F::Plain}, {"C8051F007", F::Plain}
     }},
    {"C8051F/C8051F01x",
     {
        {"C8051F010", F::Plain}, {"C8051F011", F::Plain}, {"C8051F012", F::Plain}, {"C8051F013", F::Plain},
        {"C8051F014", F::Plain}, {"C8051F015", F::Plain}, {"C8051F016", F::Plain}, {"C8051F017", F::Plain},
        {"C8051F018", F::Plain}, {"C8051F019", F::Plain}
     }},
    {"C8051F/C8051F02x",
     {
        {"C8051F020", F::Plain}, {"C8051F021", F::Plain}, {"C8051F022", F::Plain}, {"C8051F023", F::Plain}
     }},
    {"C8051F/C8051F04x",
     {
        {"C8051F040", F::Plain}, {"C8051F041", F::Plain}, {"C8051F042", F::Plain}, {"C8051F043", F::Plain},
        {"C8051F044", F::Plain}, {"C8051F045", F::Plain}, {"C8051F046", F::Plain}, {"C8051F047", F::Plain}
     }},
    {"C8051F/C8051F06x",
     {
        {"C8051F060", F::Plain}, {"C8051F061", F::Plain}, {"C8051F062", F::Plain}, {"C8051F063", F::Plain},
        {"C8051F064", F::Plain}, {"C8051F065", F::Plain}, {"C8051F066", F::Plain}, {"C8051F067", F::Plain}
     }},
    {"C8051F/C8051F12x",
     {
        {"C8051F120", F::Plain}, {"C8051F121", F::Plain}, {"C8051F122", F::Plain}, {"C8051F123", F::Plain},
        {"C8051F124", F::Plain}, {"C8051F125", F::Plain}, {"C8051F126", F::Plain}, {"C8051F127", F::Plain}
     }},
    {"C8051F/C8051F13x",
     {
        {"C8051F130", F::Plain}, {"C8051F131", F::Plain}, {"C8051F132", F::Plain}, {"C8051F133", F::Plain}
     }},
    {"C8051F/C8051F2xx",
     {
        {"C8051F206", F::Plain}, {"C8051F220", F::Plain}, {"C8051F221", F::Plain}, {"C8051F226", F::Plain},
        {"C8051F230", F::Plain}, {"C8051F231", F::Plain}, {"C8051F236", F::Plain}
     }},
    };
    // The table is a function-local static, so the reference stays valid until the program ends.
    return groups;
}

}  // namespace brimvo
