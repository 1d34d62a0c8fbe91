@ Probes of the STM32F1 model's flash interface and memory map, each at a
@ fixed offset; the test puts the chosen one into the reset vector.

        .syntax unified
        .cpu cortex-m3
        .thumb

        .org    0
        .word   0x20000400              @ initial stack pointer
        .word   0                       @ reset: set by the test

        .org    0x40
program:                                @ unlock, PG, a half-word at 0x08000400
        ldr     r0, =0x40022000
        ldr     r1, =0x45670123
        str     r1, [r0, #4]
        ldr     r1, =0xCDEF89AB
        str     r1, [r0, #4]
store:  movs    r1, #1
        str     r1, [r0, #0x10]
        ldr     r2, =0x08000400
        ldr     r3, =0x1234
        strh    r3, [r2]
wait:   ldr     r1, [r0, #0xC]          @ FLASH_SR until not busy,
        tst     r1, #1
        bne     wait
        ldr     r5, =0x20000000         @ then kept at 0x20000000
        str     r1, [r5]
        b       .
        .ltorg

        .org    0x100
locked:                                 @ the same store without the keys
        ldr     r0, =0x40022000
        b       store
        .ltorg

        .org    0x140
wrong_key:
        ldr     r0, =0x40022000
        ldr     r1, =0x12345678
        str     r1, [r0, #4]
        b       .
        .ltorg

        .org    0x180
unmapped:
        ldr     r0, =0x60000000
        ldr     r1, [r0]
        b       .
        .ltorg

        .org    0x1C0
spin:                                   @ waits on USART1, where nothing comes,
        ldr     r0, =0x40021000         @ and counts SysTick's wraps of 800
        ldr     r1, [r0, #0x18]         @ cycles at 0x20000000
        orr     r1, r1, #0x4000
        str     r1, [r0, #0x18]
        ldr     r0, =0xE000E010
        ldr     r1, =799
        str     r1, [r0, #4]
        movs    r1, #0
        str     r1, [r0, #8]
        movs    r1, #5
        str     r1, [r0]
        ldr     r2, =0x40013800
        ldr     r5, =0x20000000
        movs    r4, #0
turn:   ldr     r1, [r2]
        ldr     r3, [r0]
        tst     r3, #0x10000
        it      ne
        addne   r4, r4, #1
        str     r4, [r5]
        b       turn
        .ltorg
