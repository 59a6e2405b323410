/*
 * The program loader: linked far above the programs it loads (they start at 0x10000), and
 * naming an interpreter, which is how the kernel tells the loader among the boot images.
 */
OUTPUT_FORMAT("elf64-sparc")
OUTPUT_ARCH(sparc:v9)
ENTRY(_start)

PHDRS {
	interp PT_INTERP;
	text PT_LOAD FILEHDR PHDRS FLAGS(5);
	data PT_LOAD FLAGS(6);
}

SECTIONS {
	. = 0x70000000 + SIZEOF_HEADERS;
	.interp : { *(.interp) } :text :interp
	.text : { *(.text .text.*) } :text
	.rodata : { *(.rodata .rodata.*) } :text
	. = ALIGN(0x2000) + (. & 0x1fff);
	.data : { *(.data .data.*) } :data
	.bss : { *(.bss .bss.*) *(COMMON) } :data
	/DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
