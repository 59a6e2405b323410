// The kernel configuration record and what the boot loader handed over.
#pragma once

#include <typedefs.h>
#include <arch/stack.h>

#define INIT_TASKS_MAX 32
#define CONFIG_INIT_TASKS INIT_TASKS_MAX
#define CONFIG_TASK_NAME_BUFLEN 32
#define MEMMAP_ZONES_MAX 32

struct init_task_t {
	uintptr_t addr;  // kernel address of the image
	size_t size;
	char name[CONFIG_TASK_NAME_BUFLEN];
};

struct init_t {
	size_t cnt;
	init_task_t tasks[INIT_TASKS_MAX];
};

struct ballocs_t {
	uintptr_t base;
	size_t size;
};

struct memzone_t {
	uint64_t start;  // physical address
	uint64_t size;
};

struct memmap_t {
	uint64_t memsize;  // the loader's memory word, not interpreted
	uint64_t cnt;
	memzone_t zones[MEMMAP_ZONES_MAX];
};

struct config_t {
	uint32_t cpu_count;   // always 1 here
	uint64_t cpu_active;  // processors started; 1 means this is the bootstrap processor
	uintptr_t base;       // kernel load address
	size_t kernel_size;   // text + data rounded up to the page size
	uintptr_t stack_base;
	size_t stack_size;
};

extern config_t config;
extern init_t init;
extern ballocs_t ballocs;
extern memmap_t memmap;
extern uint64_t stack_safe;

// Link-time constants of the image.
extern "C" const uintptr_t hardcoded_load_address;
extern "C" const size_t hardcoded_ktext_size;
extern "C" const size_t hardcoded_kdata_size;
