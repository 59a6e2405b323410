// Host harness for the memory tests: an arena of "physical" memory booted through frame_init.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel_names.h"
#include <config.h>
#include <cpu.h>
#include <mm/frame.h>
#include <mm/slab.h>

namespace mm_host
{

// Kernel addresses are host addresses here, so the arena's host address is its physical one.
constexpr size_t ARENA_SIZE = 16 << 20;
constexpr size_t ARENA_ALIGN = 4 << 20; // buddies pair by absolute frame number

uintptr_t arena();

// Everything the kernel printed since the last take.
std::string take_output();

// Stand-in for another thread freeing memory while one sleeps in frame allocation.
extern std::function<void(size_t size, uint64_t avail, uint64_t gen)> on_sleep;
extern size_t wakeups;

struct range_t {
	uint64_t offset; // from the arena's start, which is physmem_base
	uint64_t size;
};

struct boot_t {
	std::vector<range_t> map = {{0, ARENA_SIZE}};
	uint64_t kernel_offset = 1 << 20;
	uint64_t kernel_size = 96 << 10;
	uint64_t stack_offset = (1 << 20) + (96 << 10);
	std::vector<range_t> init_tasks;
	bool slab = false;    // also start the slab allocator
	bool cpucache = true; // and its magazines
};

// Resets the memory subsystem and boots it over the arena as boot describes.
void boot(const boot_t &b);

uint64_t free_frames();
uint64_t busy_frames();

// The thread pointer frame allocation sees; any non-null value means "a thread is running".
void set_thread(bool present);

class Mm : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
};

} // namespace mm_host
