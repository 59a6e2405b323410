// Claim programs of user-space drivers: the commands the kernel runs when an interrupt arrives.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum irq_cmd_type_t : uint32_t {
	CMD_PIO_READ_8 = 1,  // scratch[dstarg] = the 8 bits at addr
	CMD_PIO_READ_16 = 2,
	CMD_PIO_READ_32 = 3,
	CMD_PIO_WRITE_8 = 4,  // value's low 8 bits to addr
	CMD_PIO_WRITE_16 = 5,
	CMD_PIO_WRITE_32 = 6,
	CMD_PIO_WRITE_A_8 = 7,  // scratch[srcarg]'s low 8 bits to addr
	CMD_PIO_WRITE_A_16 = 8,
	CMD_PIO_WRITE_A_32 = 9,
	CMD_BTEST = 10,      // scratch[dstarg] = scratch[srcarg] & value
	CMD_PREDICATE = 11,  // scratch[srcarg] == 0: skip the next value commands
	CMD_ACCEPT = 12,     // the interrupt is the device's; anything else declines it
};

// The longest program.
constexpr uint64_t IRQ_MAX_PROG_SIZE = 20;
// Scratch registers 1 to IRQ_SCRATCH_MAX; 0 stands for none.
constexpr uint64_t IRQ_SCRATCH_MAX = 5;

struct irq_cmd_t {
	uint32_t cmd;
	uint32_t pad0;
	uint64_t addr;  // physical address of the device register
	uint32_t value;
	uint32_t pad1;
	uint64_t srcarg;
	uint64_t dstarg;
};

struct irq_code_t {
	uint64_t cmdcount;
	irq_cmd_t *cmds;
};

static_assert(sizeof(irq_cmd_t) == 40);
static_assert(offsetof(irq_cmd_t, addr) == 8);
static_assert(offsetof(irq_cmd_t, value) == 16);
static_assert(offsetof(irq_cmd_t, srcarg) == 24);
static_assert(offsetof(irq_cmd_t, dstarg) == 32);
static_assert(sizeof(irq_code_t) == 16);
