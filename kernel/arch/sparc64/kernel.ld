/* The kernel image: linked at 4 MiB, entered at kernel_image_start. The symbol table comes last, so
   the first link (with an empty table) and the second (with the real one) agree on every other
   address. */
OUTPUT_FORMAT("elf64-sparc")
OUTPUT_ARCH(sparc:v9)
ENTRY(kernel_image_start)

PHDRS
{
	image PT_LOAD FLAGS(7);
}

SECTIONS
{
	. = 0x400000;
	ktext_start = .;
	.text : {
		*(.text.start)
		. = ALIGN(0x8000);
		*(.text.trap_table)
		*(.text .text.*)
	} :image
	ktext_end = .;
	kdata_start = .;
	.rodata : { *(.rodata .rodata.*) } :image
	.data : {
		*(.data .data.* .data.rel.ro .data.rel.ro.*)
		. = ALIGN(8);
		hardcoded_load_address = .;
		QUAD(0x400000);
		hardcoded_ktext_size = .;
		QUAD(ktext_end - ktext_start);
		hardcoded_kdata_size = .;
		QUAD(kdata_end - kdata_start);
	} :image
	.init_array : { *(.init_array .init_array.* .ctors .ctors.*) } :image
	.bss : { *(.bss .bss.*) *(COMMON) } :image
	. = ALIGN(8);
	.ksymtab : {
		symbol_table = .;
		KEEP(*(.ksymtab))
	} :image
	kdata_end = .;
	/DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}

ASSERT(SIZEOF(.init_array) == 0, "kernel globals need constant initialisers: nothing runs constructors")
ASSERT(kdata_end <= 0x400000 + 0x400000 - 0x2000, "the image and its boot stack must fit the locked 4 MiB page")
