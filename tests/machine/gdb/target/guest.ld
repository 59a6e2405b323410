/* The debugged test guest: linked at kernel address 4 MiB like the kernel, inside the loader's
   permanent 4 MiB translation; the trap table first (32 KiB aligned). */
ENTRY(_start)
PHDRS { image PT_LOAD FLAGS(7); }
SECTIONS
{
  . = 0x400000;
  .text : { KEEP(*(.text.traps)) *(.text.entry) *(.text .text.*) } :image
  .rodata : { *(.rodata .rodata.*) } :image
  .data : { *(.data .data.*) } :image
  .bss : { *(.bss .bss.*) *(COMMON) } :image
  ASSERT(. <= 0x800000, "the guest does not fit in the 4 MiB kernel window")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
