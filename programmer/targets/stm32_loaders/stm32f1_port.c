#include "stm32f1_port.h"

#include <stddef.h>

#define REG(address) (*(volatile uint32_t *)(address))

#define RCC_CR REG(0x40021000u)
#define RCC_CFGR REG(0x40021004u)
#define RCC_APB2RSTR REG(0x4002100Cu)
#define RCC_APB2ENR REG(0x40021018u)
#define FLASH_ACR REG(0x40022000u)
#define FLASH_KEYR REG(0x40022004u)
#define FLASH_OPTKEYR REG(0x40022008u)
#define FLASH_SR REG(0x4002200Cu)
#define FLASH_CR REG(0x40022010u)
#define FLASH_AR REG(0x40022014u)
#define GPIOA_CRH REG(0x40010804u)
#define GPIOA_ODR REG(0x4001080Cu)
#define USART1_SR REG(0x40013800u)
#define USART1_DR REG(0x40013804u)
#define USART1_BRR REG(0x40013808u)
#define USART1_CR1 REG(0x4001380Cu)
#define IWDG_KR REG(0x40003000u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define SCB_AIRCR REG(0xE000ED0Cu)
#define DBGMCU_IDCODE REG(0xE0042000u)

#define FLASH_SIZE_KIB (*(volatile uint16_t *)0x1FFFF7E0u)
#define UNIQUE_ID ((volatile uint32_t *)0x1FFFF7E8u)
#define OPTION_BYTES ((volatile uint16_t *)0x1FFFF800u)

#define HSI_HZ 8000000u
#define PLL_HZ 24000000u

#define APB2_IOPA (1u << 2)
#define APB2_USART1 (1u << 14)

#define SR_BSY (1u << 0)
#define SR_PGERR (1u << 2)
#define SR_WRPRTERR (1u << 4)
#define SR_EOP (1u << 5)
#define CR_PG (1u << 0)
#define CR_PER (1u << 1)
#define CR_OPTPG (1u << 4)
#define CR_OPTER (1u << 5)
#define CR_STRT (1u << 6)
#define CR_LOCK (1u << 7)
#define CR_OPTWRE (1u << 9)

#define USART_RXNE (1u << 5)
#define USART_TC (1u << 6)
#define USART_TXE (1u << 7)
#define USART_ERRORS 0x0Fu /* PE, FE, NE, ORE */

static uint32_t clock_hz = HSI_HZ;

/* The compiler may call these for structure copies and clearing. */
void *memset(void *to, int value, size_t count)
{
    uint8_t *p = to;
    while (count--)
        *p++ = (uint8_t)value;
    return to;
}

void *memcpy(void *to, const void *from, size_t count)
{
    uint8_t *d = to;
    const uint8_t *s = from;
    while (count--)
        *d++ = *s++;
    return to;
}

/* One millisecond has passed since the last call that said so. */
static int tick(void)
{
    return (SYST_CSR & (1u << 16)) != 0;
}

/* Clock waits are bounded: a clock that never comes ready leaves the
 * loader on the internal oscillator instead of hanging. */
static int wait_until(volatile uint32_t *reg, uint32_t mask, uint32_t value)
{
    for (uint32_t n = 0; n < 100000u; ++n) {
        if ((*reg & mask) == value)
            return 1;
    }
    return 0;
}

static void use_hsi_only(void)
{
    RCC_CR |= 1u; /* HSION */
    wait_until(&RCC_CR, 1u << 1, 1u << 1);
    RCC_CFGR &= ~3u; /* SYSCLK = HSI */
    wait_until(&RCC_CFGR, 3u << 2, 0);
    RCC_CR &= ~(1u << 24); /* PLL off */
    wait_until(&RCC_CR, 1u << 25, 0);
}

static void clocks_init(void)
{
    use_hsi_only();
    clock_hz = HSI_HZ;
    /* HSI / 2 x 6 = 24 MHz, no flash wait state needed; APBs undivided. */
    RCC_CFGR = (4u << 18);
    FLASH_ACR = 0x10u; /* prefetch on, latency 0 */
    RCC_CR |= 1u << 24;
    if (wait_until(&RCC_CR, 1u << 25, 1u << 25)) {
        RCC_CFGR |= 2u;
        if (wait_until(&RCC_CFGR, 3u << 2, 2u << 2))
            clock_hz = PLL_HZ;
        else
            use_hsi_only();
    }
    SYST_RVR = clock_hz / 1000u - 1u;
    SYST_CVR = 0;
    SYST_CSR = 5u; /* processor clock, no interrupt */
}

/* With the hardware-watchdog option the independent watchdog runs from
 * reset and cannot be stopped: every wait loop reloads it. Harmless when it
 * does not run. */
static void feed_watchdog(void)
{
    IWDG_KR = 0xAAAAu;
}

static void wait_sent(void)
{
    while (!(USART1_SR & USART_TC))
        feed_watchdog();
}

/* Bytes keep arriving while the flash is programmed (a block's frame is
 * programmed as it comes in): every wait polls the USART into this ring. */
static uint8_t rx_ring[256];
static uint8_t rx_head;
static uint8_t rx_tail;

static void poll_rx(void)
{
    feed_watchdog();
    uint32_t status = USART1_SR;
    if (status & USART_RXNE) {
        uint8_t byte = (uint8_t)USART1_DR;
        /* A byte at another speed comes with a framing error: drop it. */
        if (!(status & USART_ERRORS) && (uint8_t)(rx_head + 1u) != rx_tail)
            rx_ring[rx_head++] = byte;
    } else if (status & USART_ERRORS) {
        (void)USART1_DR;
    }
}

static int read_byte(void *ctx, uint32_t timeout_ms)
{
    (void)ctx;
    for (;;) {
        poll_rx();
        if (rx_tail != rx_head)
            return rx_ring[rx_tail++];
        if (tick()) {
            if (timeout_ms == 0)
                return LOADER_TIMEOUT;
            --timeout_ms;
        }
    }
}

static void write_bytes(void *ctx, const uint8_t *bytes, uint32_t count)
{
    (void)ctx;
    while (count--) {
        while (!(USART1_SR & USART_TXE))
            poll_rx();
        USART1_DR = *bytes++;
    }
}

static void set_baud(void *ctx, uint32_t baud)
{
    (void)ctx;
    wait_sent();
    uint32_t divider = (clock_hz + baud / 2u) / baud;
    if (divider < 16u)
        divider = 16u; /* clock / 16 is the fastest a USART goes */
    USART1_CR1 = 0;
    USART1_BRR = divider;
    USART1_CR1 = (1u << 13) | (1u << 3) | (1u << 2); /* UE, TE, RE; 8N1 */
    while (USART1_SR & USART_RXNE)
        (void)USART1_DR;
    rx_tail = rx_head; /* what came before was at the old speed */
}

static void read_memory(void *ctx, uint32_t address, uint8_t *out, uint32_t count)
{
    (void)ctx;
    const volatile uint8_t *from = (const volatile uint8_t *)address;
    while (count--)
        *out++ = *from++;
}

static void flash_unlock(void)
{
    if (FLASH_CR & CR_LOCK) {
        FLASH_KEYR = 0x45670123u;
        FLASH_KEYR = 0xCDEF89ABu;
    }
}

static int flash_wait(void)
{
    while (FLASH_SR & SR_BSY)
        poll_rx();
    uint32_t status = FLASH_SR;
    FLASH_SR = SR_PGERR | SR_WRPRTERR | SR_EOP;
    return (status & (SR_PGERR | SR_WRPRTERR)) ? -1 : 0;
}

static int erase_page(void *ctx, uint32_t address)
{
    (void)ctx;
    flash_unlock();
    flash_wait();
    FLASH_CR = CR_PER;
    FLASH_AR = address;
    FLASH_CR = CR_PER | CR_STRT;
    int result = flash_wait();
    FLASH_CR = 0;
    return result;
}

static int program(void *ctx, uint32_t address, const uint8_t *bytes, uint32_t count)
{
    (void)ctx;
    flash_unlock();
    flash_wait();
    int result = 0;
    for (uint32_t i = 0; i < count && result == 0; i += 2u) {
        uint16_t value = (uint16_t)(bytes[i] | bytes[i + 1u] << 8);
        volatile uint16_t *cell = (volatile uint16_t *)(address + i);
        if (*cell == value)
            continue; /* also keeps blank half-words blank */
        FLASH_CR = CR_PG;
        *cell = value;
        result = flash_wait();
        FLASH_CR = 0;
        if (*cell != value)
            result = -1;
    }
    return result;
}

static void read_options(void *ctx, uint8_t values[8])
{
    (void)ctx;
    for (unsigned i = 0; i < 8u; ++i)
        values[i] = (uint8_t)OPTION_BYTES[i];
}

static int write_options(void *ctx, const uint8_t values[8])
{
    flash_unlock();
    FLASH_OPTKEYR = 0x45670123u;
    FLASH_OPTKEYR = 0xCDEF89ABu;
    if (!(FLASH_CR & CR_OPTWRE))
        return -1;
    flash_wait();
    FLASH_CR = CR_OPTWRE | CR_OPTER;
    FLASH_CR = CR_OPTWRE | CR_OPTER | CR_STRT;
    int result = flash_wait();
    FLASH_CR = CR_OPTWRE | CR_OPTPG;
    for (unsigned i = 0; i < 8u && result == 0; ++i) {
        /* Every value, 0xFF too: the flash interface writes the complement
         * with it, and an erased pair (FFFF) would fail the option check. */
        OPTION_BYTES[i] = values[i];
        result = flash_wait();
    }
    FLASH_CR = 0;
    uint8_t written[8];
    read_options(ctx, written);
    for (unsigned i = 0; i < 8u && result == 0; ++i) {
        if (written[i] != values[i])
            result = -1;
    }
    return result;
}

static uint32_t entropy(void *ctx)
{
    (void)ctx;
    return SYST_CVR ^ UNIQUE_ID[0] ^ UNIQUE_ID[1] << 7 ^ UNIQUE_ID[2] << 13;
}

static void reset(void *ctx)
{
    (void)ctx;
    wait_sent();
    SCB_AIRCR = 0x05FA0004u;
    for (;;)
        ;
}

/* F1 parts above 128 KiB and the connectivity line (0x418) have 2 KiB pages. */
static uint32_t page_size(void)
{
    if (FLASH_SIZE_KIB > 128u || (DBGMCU_IDCODE & 0xFFFu) == 0x418u)
        return 2048u;
    return 1024u;
}

void f1_port_init(struct loader_port *port)
{
    clocks_init();
    RCC_APB2ENR |= APB2_IOPA | APB2_USART1;
    /* PA9 alternate push-pull 50 MHz, PA10 input with pull-up. */
    GPIOA_CRH = (GPIOA_CRH & ~0xFF0u) | 0x8B0u;
    GPIOA_ODR |= 1u << 10;
    set_baud(0, LOADER_HANDSHAKE_BAUD);

    port->ctx = 0;
    port->read_byte = read_byte;
    port->write = write_bytes;
    port->set_baud = set_baud;
    port->read_memory = read_memory;
    port->erase_page = erase_page;
    port->program = program;
    port->write_options = write_options;
    port->read_options = read_options;
    port->entropy = entropy;
    port->reset = reset;
    port->flash_base = 0x08000000u;
    port->flash_size = (uint32_t)FLASH_SIZE_KIB * 1024u;
    port->page_size = page_size();
}

void f1_port_release(void)
{
    wait_sent();
    USART1_CR1 = 0;
    RCC_APB2RSTR |= APB2_IOPA | APB2_USART1;
    RCC_APB2RSTR &= ~(APB2_IOPA | APB2_USART1);
    RCC_APB2ENR &= ~(APB2_IOPA | APB2_USART1);
    SYST_CSR = 0;
    FLASH_CR = CR_LOCK;
    use_hsi_only();
    RCC_CFGR = 0;
    FLASH_ACR = 0x30u; /* reset value */
}
