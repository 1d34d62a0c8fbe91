/* STM32F1 hardware behind the loader port: 24 MHz from the internal
 * oscillator (the highest clock every F1 line allows, the value line
 * included, with no crystal fitted), USART1 on PA9 (TX) and PA10 (RX),
 * SysTick as the millisecond clock, the flash controller. */
#ifndef STM32F1_PORT_H
#define STM32F1_PORT_H

#include "loader_core.h"

/* Clocks, USART1 at 9600 8N1 and the millisecond clock; fills the port. */
void f1_port_init(struct loader_port *port);
/* Puts clocks and the used peripherals back as after reset. */
void f1_port_release(void);

#endif
