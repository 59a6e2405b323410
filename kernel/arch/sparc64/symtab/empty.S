/* The symbol table of the first link: empty (two terminating entries, for readers that look at
   the entry after the first). */
	.section .ksymtab, "a"
	.align 8
	.skip 2 * 72
