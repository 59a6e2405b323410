// Address spaces and their areas: user virtual memory whose pages the areas' backends supply on
// the first touch.
#pragma once

#include <abi/as.h>
#include <adt/btree.h>
#include <adt/list.h>
#include <arch/mm/as.h>
#include <atomic.h>
#include <lib/elf.h>
#include <mm/asid.h>
#include <panic.h>
#include <synch/mutex.h>
#include <typedefs.h>

struct istate_t;

constexpr unsigned FLAG_AS_KERNEL = 0x1;

// Area flags: AS_AREA_READ, AS_AREA_WRITE, AS_AREA_EXEC, AS_AREA_CACHEABLE (shared with user
// space).

// Area attributes.
constexpr unsigned AS_AREA_ATTR_NONE = 0x0;
constexpr unsigned AS_AREA_ATTR_PARTIAL = 0x1;  // not set up yet, or going away: faults refused

// Page-fault results.
constexpr int AS_PF_FAULT = 0;
constexpr int AS_PF_OK = 1;
constexpr int AS_PF_DEFER = 2;  // a user copy failed and was redirected to its failure exit

// The last user address and the hole of unimplemented addresses between the two halves.
constexpr uintptr_t USER_ADDRESS_SPACE_END = UINTPTR_MAX;
constexpr uintptr_t VA_HOLE_START = 0x0000800000000000ul;
constexpr uintptr_t VA_HOLE_END = 0xffff800000000000ul;

struct as_t {
	link_t inactive_as_with_asid_link;
	uint64_t cpu_refcount;
	asid_t asid;
	atomic_t refcount;
	mutex_t lock;
	btree_t as_area_btree;
	as_arch_t arch;
	link_t reap_link;  // waiting for destruction in thread context
};

// Mapped pages of a shared group: page offset within the area to the frame, one frame reference
// per entry.
struct share_info_t {
	mutex_t lock;
	uint64_t refcount;
	btree_t pagemap;
};

struct as_area_t;

struct mem_backend_t {
	int (*page_fault)(as_area_t *area, uintptr_t addr, pf_access_t access);
	void (*frame_free)(as_area_t *area, uintptr_t page, uintptr_t frame);
	void (*share)(as_area_t *area);
};

union mem_backend_data_t {
	struct {
		elf_header_t *elf;
		elf_segment_header_t *segment;
	};
	struct {
		uintptr_t base;
		size_t frames;
	};
};

struct as_area_t {
	mutex_t lock;
	as_t *as;
	unsigned flags;
	unsigned attributes;
	size_t pages;
	size_t resident;
	uintptr_t base;
	btree_t used_space;
	share_info_t *sh_info;
	mem_backend_t *backend;
	mem_backend_data_t backend_data;
};

struct as_area_info_t {
	uintptr_t start_addr;
	size_t size;
	unsigned flags;
	uint32_t padding;
};

static_assert(sizeof(as_area_info_t) == 24);

extern as_t *AS_KERNEL;
extern struct slab_cache_t *as_slab;
extern mem_backend_t anon_backend;
extern mem_backend_t elf_backend;
extern mem_backend_t phys_backend;

void as_init();
[[nodiscard]] as_t *as_create(unsigned flags);
void as_hold(as_t *as);
// The last release destroys the space, or, with interrupts disabled (the scheduler's path, which
// may take no mutex), leaves it for as_reap, which the next creation or release in thread context
// runs.
void as_release(as_t *as);
void as_destroy(as_t *as);
void as_reap();
[[nodiscard]] as_area_t *as_area_create(as_t *as, unsigned flags, size_t size, uintptr_t base,
    unsigned attrs, mem_backend_t *backend, mem_backend_data_t *backend_data);
[[nodiscard]] int as_area_resize(as_t *as, uintptr_t address, size_t size, unsigned flags);
[[nodiscard]] int as_area_change_flags(as_t *as, unsigned flags, uintptr_t address);
[[nodiscard]] int as_area_destroy(as_t *as, uintptr_t address);
[[nodiscard]] int as_area_share(as_t *src_as, uintptr_t src_base, size_t acc_size, as_t *dst_as,
    uintptr_t dst_base, unsigned dst_flags_mask);
[[nodiscard]] bool as_area_check_access(as_area_t *area, pf_access_t access);
[[nodiscard]] size_t as_area_get_size(uintptr_t base);
[[nodiscard]] unsigned as_area_get_flags(as_area_t *area);
[[nodiscard]] int as_page_fault(uintptr_t page, pf_access_t access, istate_t *istate);
void as_switch(as_t *old_as, as_t *new_as);
// *obuf is null (and *osize 0) when the records would exceed the heap's largest block.
void as_get_area_info(as_t *as, as_area_info_t **obuf, size_t *osize);
void as_print(as_t *as);
[[nodiscard]] as_area_t *find_area_and_lock(as_t *as, uintptr_t va);
[[nodiscard]] bool check_area_conflicts(as_t *as, uintptr_t addr, size_t count, as_area_t *avoid);
[[nodiscard]] uintptr_t as_get_unmapped_area(as_t *as, uintptr_t base, size_t size);

// Used-space bookkeeping of an area.
[[nodiscard]] bool used_space_insert(as_area_t *area, uintptr_t page, size_t count);
[[nodiscard]] bool used_space_remove(as_area_t *area, uintptr_t page, size_t count);
void sh_info_remove_reference(share_info_t *sh_info);
// For backends: the frame of the fault being served (taken before the page table was locked).
[[nodiscard]] uintptr_t as_fault_frame_alloc();

// The address-space calls of user space, on the current address space.
sysarg_t sys_as_area_create(uintptr_t address, size_t size, unsigned flags);
sysarg_t sys_as_area_resize(uintptr_t address, size_t size, unsigned flags);
sysarg_t sys_as_area_change_flags(uintptr_t address, unsigned flags);
sysarg_t sys_as_area_destroy(uintptr_t address);
sysarg_t sys_as_get_unmapped_area(uintptr_t base, size_t size);

// Platform hooks.
void as_arch_init();
[[nodiscard]] int as_constructor_arch(as_t *as, unsigned flags);
[[nodiscard]] int as_destructor_arch(as_t *as);
[[nodiscard]] int as_create_arch(as_t *as, unsigned flags);
void as_install_arch(as_t *as);
void as_deinstall_arch(as_t *as);
