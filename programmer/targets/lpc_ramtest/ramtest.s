@ RAM test program for LPC2000 chips, loaded by the ISP client at 0x40000400
@ and started in ARM state at 0x40000500 (G 1073743104 A).
@
@ It checks the SRAM above itself, from 0x40000600 to the end of the RAM
@ that the programmer writes into its first word (left 0xFFFFFFFF, the rest
@ of its own 4 KiB block, up to 0x40001400): every word takes a pattern of
@ its address and then the inverse, each read back. It keeps the number of
@ bad words in its last word, fills the window with 0xFF, says "RAM OK" or
@ "RAM ERR" on UART0 (left set up by the boot ROM) and then waits in a
@ loop. Once started it needs nothing of the boot ROM, whose working RAM
@ (the stack at the top among it) it may test.

        .syntax unified
        .arm
        .text

        .equ    WINDOW_START, 0x40000600
        .equ    BLOCK_END,    0x40001400
        .equ    PATTERN,      0x55AA55AA
        .equ    U0THR,        0xE000C000
        .equ    LSR,          0x14      @ line status, from U0THR
        .equ    THRE,         0x20

image:
ram_end:
        .word   0xFFFFFFFF              @ end of the RAM, from the programmer
        .fill   252, 1, 0xFF            @ the first 256 bytes stay 0xFF

        .global entry
entry:
        ldr     r0, =WINDOW_START
        ldr     r1, ram_end
        cmn     r1, #1
        ldreq   r1, =BLOCK_END
        ldr     r2, =PATTERN
        mov     r3, #0                  @ bad words

        mov     r4, r0
fill:   eor     r5, r4, r2
        str     r5, [r4], #4
        cmp     r4, r1
        blo     fill

        mov     r4, r0
check:  ldr     r5, [r4]
        eor     r6, r4, r2
        cmp     r5, r6
        addne   r3, r3, #1
        mvn     r6, r6
        str     r6, [r4]
        ldr     r5, [r4]
        cmp     r5, r6
        addne   r3, r3, #1
        mvn     r6, #0
        str     r6, [r4], #4
        cmp     r4, r1
        blo     check

        str     r3, bad_words
        cmp     r3, #0
        adreq   r4, text_ok
        adrne   r4, text_error
        ldr     r7, =U0THR
say:    ldrb    r5, [r4], #1
        cmp     r5, #0
        beq     idle
wait:   ldrb    r8, [r7, #LSR]
        tst     r8, #THRE
        beq     wait
        strb    r5, [r7]
        b       say

idle:   b       idle

        .ltorg
text_ok:
        .asciz  "RAM OK\r\n"
text_error:
        .asciz  "RAM ERR\r\n"

        .org    452, 0xFF
bad_words:
        .word   0xFFFFFFFF
