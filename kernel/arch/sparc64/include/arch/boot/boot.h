// The boot-information record the loader hands over (big-endian, as this processor is).
#pragma once

#include <typedefs.h>

#define TASKMAP_MAX_RECORDS 32
#define MEMMAP_MAX_RECORDS 32
#define BOOTINFO_TASK_NAME_BUFLEN 32

struct utask_t {
	uint64_t addr;  // kernel address of the image
	uint64_t size;
	char name[BOOTINFO_TASK_NAME_BUFLEN];
};

struct memzone_record_t {
	uint64_t start;  // physical address
	uint64_t size;
};

struct bootinfo_t {
	uint64_t reserved;
	uint64_t taskmap_cnt;
	utask_t tasks[TASKMAP_MAX_RECORDS];
	uint64_t memsize;
	uint64_t memmap_cnt;
	memzone_record_t zones[MEMMAP_MAX_RECORDS];
};

static_assert(sizeof(utask_t) == 48);
static_assert(__builtin_offsetof(bootinfo_t, taskmap_cnt) == 8);
static_assert(__builtin_offsetof(bootinfo_t, tasks) == 16);
static_assert(__builtin_offsetof(bootinfo_t, memsize) == 1552);
static_assert(__builtin_offsetof(bootinfo_t, memmap_cnt) == 1560);
static_assert(__builtin_offsetof(bootinfo_t, zones) == 1568);
static_assert(sizeof(bootinfo_t) == 1568 + 32 * 16);

// Takes the record's init tasks and memory map into `init` and `memmap`, as many as they hold.
void bootinfo_read(const bootinfo_t *bootinfo);
