/* The RAM loader runs where the boot loader put it: SRAM from 0x20000200,
 * within the 8 KiB every F1 part with a boot loader and this link has. */
MEMORY { SRAM (rwx) : ORIGIN = 0x20000200, LENGTH = 0x1E00 }
_estack = 0x20002000;
ENTRY(ram_loader_reset)
SECTIONS {
  .text : {
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
  } > SRAM
  .bss (NOLOAD) : { _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(4); _ebss = .; } > SRAM
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
