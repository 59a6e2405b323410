/* Test guests: one segment at virtual 4 MiB, inside the kernel page the loader maps. */
ENTRY(_start)
SECTIONS
{
  . = 0x400000;
  .text : { *(.text*) }
  .rodata : { *(.rodata*) }
  .data : { *(.data*) }
  .bss : { *(.bss*) *(COMMON) }
}
