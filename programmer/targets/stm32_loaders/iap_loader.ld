/* The IAP loader: flash 0x08000000, 4 KiB including the 128-byte stamp at
 * offset 32; its variables and stack in the first 4 KiB of SRAM. */
MEMORY {
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 4K
  SRAM (rwx) : ORIGIN = 0x20000000, LENGTH = 4K
}
_estack = 0x20001000;
ENTRY(iap_loader_reset)
SECTIONS {
  .vectors : { KEEP(*(.vectors)) } > FLASH
  ASSERT(SIZEOF(.vectors) == 32, "the stamp must start at offset 32")
  .stamp : { _stamp = .; LONG(0) . = _stamp + 128; } > FLASH =0
  ASSERT(SIZEOF(.stamp) == 128, "the stamp takes offsets 32-159")
  .text : { *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(4); } > FLASH
  _sidata = LOADADDR(.data);
  .data : { _sdata = .; *(.data .data.*) . = ALIGN(4); _edata = .; } > SRAM AT > FLASH
  .bss (NOLOAD) : { _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(4); _ebss = .; } > SRAM
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
