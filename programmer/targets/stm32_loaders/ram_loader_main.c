/* The RAM loader: put into SRAM at 0x20000200 by the ST boot loader and
 * started there with GO, which takes the stack pointer and the start address
 * from the first two words. The programmer writes the job speed / 9600 into
 * the word at offset 16. */
#include "stm32f1_port.h"

extern uint32_t _estack, _sbss, _ebss;
void ram_loader_reset(void);
static void halt(void);

__attribute__((section(".vectors"), used)) const void *const ram_loader_vectors[8] = {
    &_estack, (const void *)ram_loader_reset, (const void *)halt, (const void *)halt,
    (const void *)0xFFFFFFFFu, /* job speed / 9600 */
    (const void *)halt,        (const void *)halt, 0,
};

static void halt(void)
{
    for (;;)
        ;
}

void ram_loader_reset(void)
{
    for (uint32_t *p = &_sbss; p < &_ebss; ++p)
        *p = 0;
    /* Read through volatile: the programmer changes the word after linking. */
    uint32_t steps = ((const volatile uint32_t *)ram_loader_vectors)[4];
    uint32_t baud = steps == 0 || steps == 0xFFFFFFFFu ? 115200u : steps * 9600u;
    struct loader_port port;
    f1_port_init(&port);
    ram_loader_run(&port, baud);
    halt();
}
