// The default init program: greets, tells a few facts the kernel publishes, and exits.
#include <abi/stats.h>
#include <user/stdio.h>
#include <user/sysinfo.h>
#include <user/task.h>

int main()
{
	printf("Hello from init, the first user program.\n");

	char platform[32] = {};
	uint64_t copied = 0;
	if (sysinfo_get_data("platform", platform, sizeof(platform) - 1, &copied) == 0)
		printf("init: platform: %s\n", platform);

	stats_physmem_t mem = {};
	if (sysinfo_get_data("system.physmem", &mem, sizeof(mem), &copied) == 0 &&
	    copied == sizeof(mem))
		printf("init: memory: %lu MiB total, %lu MiB free\n", mem.total >> 20,
		    mem.free >> 20);

	uint64_t uptime = 0;
	if (sysinfo_get_value("system.uptime", &uptime) == 0)
		printf("init: uptime: %lu s\n", uptime);
	else
		printf("init: memory and uptime are not published yet\n");

	printf("init: task id: %lu\n", task_get_id());

	uint64_t rd = 0;
	if (sysinfo_get_value("rd", &rd) == 0 && rd == 1) {
		uint64_t rd_size = 0;
		sysinfo_get_value("rd.size", &rd_size);
		printf("init: RAM disk: %lu KiB\n", rd_size >> 10);
	}

	printf("init: done.\n");
	return 0;
}
