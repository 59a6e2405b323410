// The kernel's leak accounting as sysinfo item "system.counts" hands it out: a fixed head and one
// entry per slab cache, in the caches' creation order.
#pragma once

#include <stdint.h>

constexpr unsigned long COUNTS_NAME_LEN = 24;  // a cache name, cut and zero-padded

struct counts_slab_t {
	char name[COUNTS_NAME_LEN];
	uint64_t objects;  // handed out now (not those cached in magazines)
};

struct counts_t {
	uint64_t free_frames;
	uint64_t tasks;
	uint64_t threads;
	uint64_t phones;       // not free: connecting, connected, hung up or slammed
	uint64_t calls;        // call records alive
	uint64_t areas;        // address-space areas of every task
	uint64_t slab_caches;  // entries that follow
	counts_slab_t slabs[];
};

static_assert(sizeof(counts_slab_t) == 32);
static_assert(sizeof(counts_t) == 56);
static_assert(__builtin_offsetof(counts_t, slabs) == 56);
