// The hypervisor console: the kernel's output device, a polling input thread and the two rings
// a user-space console driver takes over.
#pragma once

#include <console/chardev.h>
#include <console/indev.h>
#include <typedefs.h>

struct thread_t;

#define NIAGARA_BUFFER_SIZE 8192
#define OUTPUT_BUFFER_SIZE (NIAGARA_BUFFER_SIZE - 2 * 8)
#define INPUT_BUFFER_SIZE (NIAGARA_BUFFER_SIZE - 2 * 8)

// User space appends at write_ptr; the kernel consumes at read_ptr.
struct niagara_output_buffer_t {
	volatile uint64_t read_ptr;
	volatile uint64_t write_ptr;
	volatile char data[OUTPUT_BUFFER_SIZE];
};

// The kernel appends at write_ptr; user space consumes at read_ptr.
struct niagara_input_buffer_t {
	volatile uint64_t write_ptr;
	volatile uint64_t read_ptr;
	volatile char data[INPUT_BUFFER_SIZE];
};

static_assert(sizeof(niagara_output_buffer_t) == NIAGARA_BUFFER_SIZE);
static_assert(sizeof(niagara_input_buffer_t) == NIAGARA_BUFFER_SIZE);
static_assert(__builtin_offsetof(niagara_output_buffer_t, data) == 16);
static_assert(__builtin_offsetof(niagara_input_buffer_t, data) == 16);

struct niagara_instance_t {
	thread_t *thread;
	indev_t *srlnin;  // the serial-line layer's raw ring while the kernel owns the console
};

static_assert(sizeof(niagara_instance_t) == 16);

extern niagara_output_buffer_t output_buffer;
extern niagara_input_buffer_t input_buffer;

niagara_instance_t *niagarain_init();
void niagara_putchar(outdev_t *dev, wchar_t ch, bool silent);
void kniagarapoll(void *instance);
