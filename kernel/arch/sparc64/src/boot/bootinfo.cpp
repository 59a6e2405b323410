// The boot-information record: the loader's init-task images and memory map, taken into the
// kernel's own records.
#include <arch/boot/boot.h>
#include <config.h>
#include <lib/str.h>
#include <macros.h>

void bootinfo_read(const bootinfo_t *bootinfo)
{
	init.cnt = min(bootinfo->taskmap_cnt, static_cast<uint64_t>(INIT_TASKS_MAX));
	for (size_t i = 0; i < init.cnt; i++) {
		init.tasks[i].addr = bootinfo->tasks[i].addr;
		init.tasks[i].size = bootinfo->tasks[i].size;
		// The loader's name need not be terminated: copy at most its buffer.
		char name[BOOTINFO_TASK_NAME_BUFLEN + 1];
		for (size_t j = 0; j < BOOTINFO_TASK_NAME_BUFLEN; j++)
			name[j] = bootinfo->tasks[i].name[j];
		name[BOOTINFO_TASK_NAME_BUFLEN] = '\0';
		str_cpy(init.tasks[i].name, CONFIG_TASK_NAME_BUFLEN, name);
	}

	memmap.memsize = bootinfo->memsize;
	memmap.cnt = min(bootinfo->memmap_cnt, static_cast<uint64_t>(MEMMAP_ZONES_MAX));
	for (size_t i = 0; i < memmap.cnt; i++) {
		memmap.zones[i].start = bootinfo->zones[i].start;
		memmap.zones[i].size = bootinfo->zones[i].size;
	}
}
