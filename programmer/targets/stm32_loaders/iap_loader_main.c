/* The IAP loader: the first 4 KiB of flash. At reset it listens for the
 * handshake for a moment, then starts the application at 0x08001000. Only
 * vector entries 0-7 exist: the programmer stamps the chip's information and
 * the write-enable digest over offsets 32-159. */
#include "stm32f1_port.h"

#define APPLICATION 0x08001000u
#define LISTEN_MS 300u

extern uint32_t _estack, _sidata, _sdata, _edata, _sbss, _ebss;
void iap_loader_reset(void);
static void halt(void);

__attribute__((section(".vectors"), used)) const void *const iap_loader_vectors[8] = {
    &_estack, (const void *)iap_loader_reset, (const void *)halt, (const void *)halt,
    (const void *)halt, (const void *)halt, (const void *)halt, 0,
};

/* Zero in the image (the linker reserves it); the programmer's stamp
 * replaces it on each chip, so the compiler must not know its contents. */
extern const uint8_t _stamp[];

static void halt(void)
{
    for (;;)
        ;
}

static int application_present(void)
{
    uint32_t stack = *(const volatile uint32_t *)APPLICATION;
    uint32_t entry = *(const volatile uint32_t *)(APPLICATION + 4u);
    return (stack & 0xFFF00000u) == 0x20000000u && (entry & 0xFFF00000u) == 0x08000000u
        && entry > APPLICATION;
}

static void start_application(void)
{
    f1_port_release();
    *(volatile uint32_t *)0xE000ED08u = APPLICATION; /* VTOR */
    uint32_t stack = *(const volatile uint32_t *)APPLICATION;
    uint32_t entry = *(const volatile uint32_t *)(APPLICATION + 4u);
    __asm__ volatile("msr msp, %0\n\tbx %1" : : "r"(stack), "r"(entry));
}

void iap_loader_reset(void)
{
    const uint32_t *from = &_sidata;
    for (uint32_t *p = &_sdata; p < &_edata; ++p)
        *p = *from++;
    for (uint32_t *p = &_sbss; p < &_ebss; ++p)
        *p = 0;
    struct loader_port port;
    f1_port_init(&port);
    for (;;) {
        if (iap_loader_listen(&port, LISTEN_MS))
            iap_loader_serve(&port, _stamp);
        if (application_present())
            start_application();
    }
}
