/* The RAM loader runs where the boot loader put it: SRAM from 0x20000200,
 * with its variables, inside the 4 KiB of the smallest F1 parts. Its stack
 * takes the 512 bytes below, which the boot loader worked in and no longer
 * needs once it has started the loader. */
MEMORY { SRAM (rwx) : ORIGIN = 0x20000200, LENGTH = 0xE00 }
_estack = 0x20000200;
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
