// Statistics through sysinfo, checked against what the program knows of itself: its task id and
// name, its threads, its areas after touching pages, the clock and the interrupt counters; and
// the answers for unknown ids and wrong kinds.
#include "utest.h"

#include <user/stdio.h>
#include <user/string.h>
#include <user/synch.h>
#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/task.h>
#include <user/thread.h>
#include <abi/as.h>
#include <abi/stats.h>
#include <abi/sysinfo.h>

using namespace utest;

namespace {

constexpr uintptr_t AREA = 0x50000000;
constexpr unsigned AREA_PAGES = 5;
constexpr unsigned TOUCHED = 3;
constexpr uint32_t STATE_RUNNING = 1;
constexpr uint32_t STATE_SLEEPING = 2;

uint8_t buf[16384];

// A data item read whole: its size as reported, and as many bytes copied.
uint64_t read_data(const char *path)
{
	uint64_t size = 0, copied = 0;
	EXPECT_EQ(sysinfo_get_tag(path), SYSINFO_TAG_DATA);
	EXPECT_EQ(sysinfo_get_data_size(path, &size), EOK);
	EXPECT(size <= sizeof(buf));
	EXPECT_EQ(sysinfo_get_data(path, buf, sizeof(buf), &copied), EOK);
	EXPECT_EQ(copied, size);
	return copied;
}

stats_task_t own_task(uint64_t id)
{
	char path[64];
	snprintf(path, sizeof(path), "system.tasks.%lu", id);
	stats_task_t rec = {};
	EXPECT_EQ(read_data(path), sizeof(stats_task_t));
	memcpy(&rec, buf, sizeof(rec));
	return rec;
}

volatile uint64_t never;
void sleeper(void *)
{
	futex_sleep(&never);
}

}  // namespace

int main()
{
	program = "stats";
	uint64_t me = task_get_id();
	uint64_t tid = thread_get_id();
	char path[64];

	// Every task in one array, in id order, this one among them.
	uint64_t size = read_data("system.tasks");
	EXPECT(size > 0 && size % sizeof(stats_task_t) == 0);
	unsigned tasks = static_cast<unsigned>(size / sizeof(stats_task_t));
	bool found = false;
	uint64_t last_id = 0;
	for (unsigned i = 0; i < tasks; i++) {
		stats_task_t t;
		memcpy(&t, buf + i * sizeof(t), sizeof(t));
		EXPECT(t.task_id > last_id);
		last_id = t.task_id;
		if (t.task_id == me) {
			found = true;
			EXPECT_EQ(strcmp(t.name, "init:stats"), 0);
			EXPECT_EQ(t.threads, 1);
		}
	}
	EXPECT(found);
	EXPECT(tasks >= 2);  // the kernel and this one

	// The task by id; its memory follows the pages it touches.
	stats_task_t before = own_task(me);
	EXPECT_EQ(before.task_id, me);
	EXPECT_EQ(strcmp(before.name, "init:stats"), 0);
	EXPECT_EQ(before.threads, 1);
	EXPECT(before.virtmem >= before.resmem && before.resmem > 0);
	EXPECT(before.ucycles > 0 && before.kcycles > 0);
	for (unsigned i = 0; i < sizeof(before.ipc_info) / sizeof(uint64_t); i++)
		EXPECT_EQ(reinterpret_cast<uint64_t *>(&before.ipc_info)[i], 0);
	EXPECT_EQ(__syscall_as_area_create(AREA, AREA_PAGES * 8192, AS_AREA_READ | AS_AREA_WRITE),
	    AREA);
	stats_task_t grown = own_task(me);
	EXPECT_EQ(grown.virtmem - before.virtmem, AREA_PAGES * 8192);
	EXPECT_EQ(grown.resmem, before.resmem);
	for (unsigned i = 0; i < TOUCHED; i++)
		*reinterpret_cast<volatile uint8_t *>(AREA + i * 8192) = 1;
	stats_task_t touched = own_task(me);
	EXPECT_EQ(touched.virtmem, grown.virtmem);
	EXPECT_EQ(touched.resmem - grown.resmem, TOUCHED * 8192);

	// Threads: this one runs, a second one sleeps; the task counts both.
	EXPECT_EQ(thread_create(sleeper, nullptr, "sleeper", nullptr), EOK);
	thread_usleep(10000);
	EXPECT_EQ(own_task(me).threads, 2);
	size = read_data("system.threads");
	EXPECT(size > 0 && size % sizeof(stats_thread_t) == 0);
	unsigned mine = 0;
	for (uint64_t off = 0; off < size; off += sizeof(stats_thread_t)) {
		stats_thread_t t;
		memcpy(&t, buf + off, sizeof(t));
		if (t.task_id == me) {
			mine++;
			EXPECT(t.thread_id == tid ? t.state == STATE_RUNNING
			                          : t.state == STATE_SLEEPING);
		}
	}
	EXPECT_EQ(mine, 2);
	snprintf(path, sizeof(path), "system.threads.%lu", tid);
	EXPECT_EQ(read_data(path), sizeof(stats_thread_t));
	stats_thread_t self;
	memcpy(&self, buf, sizeof(self));
	EXPECT_EQ(self.thread_id, tid);
	EXPECT_EQ(self.task_id, me);
	EXPECT_EQ(self.state, STATE_RUNNING);
	EXPECT(self.on_cpu);
	EXPECT_EQ(self.cpu, 0);
	EXPECT(self.ucycles > 0);

	// Processors, memory, load, uptime.
	EXPECT_EQ(read_data("system.cpus"), sizeof(stats_cpu_t));
	stats_cpu_t cpu;
	memcpy(&cpu, buf, sizeof(cpu));
	EXPECT_EQ(cpu.id, 0);
	EXPECT(cpu.active);
	EXPECT(cpu.busy_cycles > 0);
	EXPECT_EQ(read_data("system.physmem"), sizeof(stats_physmem_t));
	stats_physmem_t mem;
	memcpy(&mem, buf, sizeof(mem));
	// Frames held back inside available zones (the kernel's image) are neither used nor free.
	EXPECT(mem.total >= mem.unavail + mem.used + mem.free);
	EXPECT(mem.free > 0 && mem.used > 0);
	EXPECT_EQ(read_data("system.load"), 3 * sizeof(uint32_t));
	EXPECT_EQ(sysinfo_get_tag("system.uptime"), SYSINFO_TAG_VAL);
	uint64_t up0 = 0, up1 = 0;
	EXPECT_EQ(sysinfo_get_value("system.uptime", &up0), EOK);

	// Exceptions: the whole table, and the hot entries count while the program sleeps.
	EXPECT_EQ(read_data("system.exceptions"), 15 * sizeof(stats_exc_t));
	stats_exc_t table[15];
	memcpy(table, buf, sizeof(table));
	for (unsigned i = 0; i < 15; i++)
		EXPECT_EQ(table[i].id, i + 1);
	thread_usleep(1100000);
	EXPECT_EQ(sysinfo_get_value("system.uptime", &up1), EOK);
	EXPECT(up1 > up0);
	bool moved = false;
	for (unsigned i = 0; i < 15; i++) {
		snprintf(path, sizeof(path), "system.exceptions.%u", i + 1);
		EXPECT_EQ(read_data(path), sizeof(stats_exc_t));
		stats_exc_t e;
		memcpy(&e, buf, sizeof(e));
		EXPECT_EQ(e.id, i + 1);
		EXPECT_EQ(strcmp(e.desc, table[i].desc), 0);
		EXPECT(e.count >= table[i].count);
		if (e.hot && e.count >= table[i].count + 100)
			moved = true;
	}
	EXPECT(moved);  // the clock ticks 100 times a second
	EXPECT_EQ(read_data("system.exceptions.0x3"), sizeof(stats_exc_t));
	EXPECT_EQ(reinterpret_cast<stats_exc_t *>(buf)->id, 3);

	// Unknown ids and wrong kinds.
	static const char *const undefined[] = {
	    "system.exceptions.0",
	    "system.exceptions.16",
	    "system.tasks.abc",
	    "system.tasks.1x",
	    "system.tasks.99999",
	    "system.threads.99999",
	    "system.tasks.",
	    "system.nothing",
	};
	for (const char *p : undefined) {
		uint64_t v = 0;
		EXPECT_EQ(sysinfo_get_tag(p), SYSINFO_TAG_UNDEFINED);
		EXPECT_EQ(sysinfo_get_data_size(p, &v), EINVAL);
		EXPECT_EQ(sysinfo_get_data(p, buf, sizeof(buf), &v), EINVAL);
	}
	uint64_t v = 0;
	EXPECT_EQ(sysinfo_get_value("system.tasks", &v), EINVAL);
	EXPECT_EQ(sysinfo_get_data_size("system.uptime", &v), EINVAL);
	// A short buffer takes what fits.
	EXPECT_EQ(sysinfo_get_data("system.tasks", buf, 10, &v), EOK);
	EXPECT_EQ(v, 10);
	return summary();
}
