// Address-space identifiers: the MMU's context numbers, handed to user address spaces.
#pragma once

#include <adt/list.h>
#include <synch/spinlock.h>
#include <typedefs.h>

using asid_t = uint16_t;

constexpr asid_t ASID_KERNEL = 0;
constexpr asid_t ASID_INVALID = 1;
constexpr asid_t ASID_START = 2;
constexpr asid_t ASID_MAX = 8191;
constexpr size_t ASIDS_ALLOCABLE = ASID_MAX + 1 - ASID_START;

// Guards every address space's asid and cpu_refcount, the inactive list and the allocator.
extern spinlock_t asidlock;
extern link_t inactive_as_with_asid_head;
extern uint64_t asids_allocated;

void asid_fifo_init();
[[nodiscard]] asid_t asid_get();
void asid_put(asid_t asid);
[[nodiscard]] asid_t asid_find_free();
void asid_put_arch(asid_t asid);

struct as_t;
// The bookkeeping of an address-space switch and destruction, under asidlock with interrupts
// disabled: a space that stops running on its last processor keeps its ASID on the inactive
// list, one that starts running takes its ASID off the list or gets one; a dying one returns it.
void asid_deactivate(as_t *old_as);
void asid_activate(as_t *new_as);
// asid_deactivate of old_as (unless null), then asid_activate of new_as.
void asid_switch(as_t *old_as, as_t *new_as);
void asid_release(as_t *as);
