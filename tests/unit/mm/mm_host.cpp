// Host harness for the memory tests: arena, boot records, output capture, the memory-wait stand-in.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "mm_host.h"

#include <mm/mem_avail.h>
#include <print.h>
#include <the.h>

config_t config;
init_t init;
ballocs_t ballocs;
memmap_t memmap;
uint64_t stack_safe;
extern "C" {
uintptr_t physmem_base;
}

namespace
{

std::string output;
cpu_t cpu0;
uint64_t fake_thread[64];

uint8_t *arena_mem()
{
	static uint8_t *mem =
	    static_cast<uint8_t *>(std::aligned_alloc(mm_host::ARENA_ALIGN, mm_host::ARENA_SIZE));
	return mem;
}

} // namespace

// The kernel's console output, formatted by the kernel's own formatter, goes to a string.
int printf(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	output += buf;
	return n;
}

// The sleep is the synchronisation layer's; here it runs the test's stand-in for other threads.
void mem_avail_init() {}

void mem_avail_sleep(size_t size, uint64_t avail, uint64_t gen)
{
	ASSERT_TRUE(mm_host::on_sleep) << "unexpected wait for memory";
	mm_host::on_sleep(size, avail, gen);
}

void mem_avail_wakeup()
{
	mm_host::wakeups++;
}

namespace mm_host
{

std::function<void(size_t, uint64_t, uint64_t)> on_sleep;
size_t wakeups;

uintptr_t arena()
{
	return reinterpret_cast<uintptr_t>(arena_mem());
}

std::string take_output()
{
	std::string res;
	res.swap(output);
	return res;
}

void boot(const boot_t &b)
{
	the_initialize(THE);
	std::fill_n(arena_mem(), ARENA_SIZE, uint8_t{0xa5}); // no test may rely on zeroed memory
	physmem_base = arena();

	config = {};
	config.cpu_count = 1;
	config.cpu_active = 1;
	config.base = arena() + b.kernel_offset;
	config.kernel_size = b.kernel_size;
	config.stack_base = arena() + b.stack_offset;
	config.stack_size = STACK_SIZE;

	init = {};
	for (auto &t : b.init_tasks) {
		init.tasks[init.cnt].addr = arena() + t.offset;
		init.tasks[init.cnt].size = t.size;
		init.cnt++;
	}
	ballocs = {};

	memmap = {};
	for (auto &r : b.map) {
		memmap.zones[memmap.cnt].start = arena() + r.offset;
		memmap.zones[memmap.cnt].size = r.size;
		memmap.cnt++;
	}

	on_sleep = nullptr;
	wakeups = 0;

	frame_init();
	if (b.slab) {
		slab_cache_init();
		if (b.cpucache) {
			cpu0 = {};
			cpu0.id = 0;
			THE->cpu = &cpu0;
			slab_enable_cpucache();
		}
	}
	take_output();
}

uint64_t free_frames()
{
	uint64_t total, unavail, busy, free_bytes;
	zones_stats(&total, &unavail, &busy, &free_bytes);
	return free_bytes / FRAME_SIZE;
}

uint64_t busy_frames()
{
	uint64_t total, unavail, busy, free_bytes;
	zones_stats(&total, &unavail, &busy, &free_bytes);
	return busy / FRAME_SIZE;
}

void set_thread(bool present)
{
	THREAD = present ? reinterpret_cast<thread_t *>(fake_thread) : nullptr;
}

void Mm::SetUp()
{
	boot(boot_t{});
}

void Mm::TearDown()
{
	// Every test leaves the processor as it found it.
	EXPECT_FALSE(interrupts_disabled());
	EXPECT_EQ(THE->preemption_disabled, 0u);
	on_sleep = nullptr;
	set_thread(false);
}

} // namespace mm_host
