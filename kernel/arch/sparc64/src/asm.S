/* Processor primitives written in assembly: halting, sleeping. */
	.text
	.align 4

/* Spinning on a branch to itself with interrupts disabled is how a processor stops here. */
	.global _Z8cpu_haltv
_Z8cpu_haltv:
	rdpr %pstate, %g1
	andn %g1, 2, %g1
	wrpr %g1, 0, %pstate
0:	ba,a %xcc, 0b
	nop
