/* Processor primitives written in assembly: halting. */
	.text
	.align 4

/* Spinning on a branch to itself with interrupts disabled is how a processor stops here. */
	.global cpu_halt
	.type cpu_halt, @function
cpu_halt:
	rdpr %pstate, %g1
	andn %g1, 2, %g1
	wrpr %g1, 0, %pstate
0:	ba,a %xcc, 0b
	nop
	.size cpu_halt, . - cpu_halt
