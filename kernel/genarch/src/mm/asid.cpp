// ASID allocation: a FIFO of free identifiers, and stealing from the address space that has been
// inactive longest once every identifier is handed out.
#include <adt/list.h>
#include <arch/asm.h>
#include <debug.h>
#include <mm/as.h>
#include <mm/asid.h>
#include <mm/slab.h>
#include <mm/tlb.h>

SPINLOCK_INITIALIZE(asidlock);
link_t inactive_as_with_asid_head = {&inactive_as_with_asid_head, &inactive_as_with_asid_head};
uint64_t asids_allocated = 0;

// Head and tail name the slot used last.
struct asid_fifo_t {
	asid_t *fifo;
	size_t items;
	size_t head;
	size_t tail;
};

static asid_fifo_t free_asids;

void asid_fifo_init()
{
	// Once per boot; a second call starts the same array afresh.
	if (!free_asids.fifo)
		free_asids.fifo =
		    static_cast<asid_t *>(malloc(sizeof(asid_t) * ASIDS_ALLOCABLE, 0));
	free_asids.items = ASIDS_ALLOCABLE;
	free_asids.head = 0;
	free_asids.tail = 0;
	asids_allocated = 0;
	for (size_t i = 0; i < ASIDS_ALLOCABLE; i++)
		asid_put_arch(static_cast<asid_t>(ASID_START + i));
}

asid_t asid_find_free()
{
	free_asids.head = (free_asids.head + 1) % free_asids.items;
	return free_asids.fifo[free_asids.head];
}

void asid_put_arch(asid_t asid)
{
	free_asids.tail = (free_asids.tail + 1) % free_asids.items;
	free_asids.fifo[free_asids.tail] = asid;
}

asid_t asid_get()
{
	ASSERT(interrupts_disabled());
	ASSERT(spinlock_locked(&asidlock));

	asid_t asid;
	if (asids_allocated < ASIDS_ALLOCABLE) {
		asid = asid_find_free();
		asids_allocated++;
	} else {
		ASSERT(!list_empty(&inactive_as_with_asid_head));
		link_t *first = inactive_as_with_asid_head.next;
		list_remove(first);
		as_t *as = list_get_instance(first, as_t, inactive_as_with_asid_link);
		ASSERT(as->asid != ASID_INVALID);
		asid = as->asid;
		as->asid = ASID_INVALID;
		tsb_invalidate(as, 0, static_cast<size_t>(-1));
	}
	// Whatever the previous holder left in the TLB goes before the identifier is used again.
	tlb_invalidate_asid(asid);
	return asid;
}

void asid_put(asid_t asid)
{
	ASSERT(spinlock_locked(&asidlock));
	ASSERT(asids_allocated > 0);
	asids_allocated--;
	asid_put_arch(asid);
}

[[gnu::always_inline]] static inline void asid_deactivate_inline(as_t *old_as)
{
	ASSERT(spinlock_locked(&asidlock));
	ASSERT(old_as->cpu_refcount);
	if (--old_as->cpu_refcount == 0 && old_as != AS_KERNEL) {
		ASSERT(old_as->asid != ASID_INVALID);
		list_append(&old_as->inactive_as_with_asid_link, &inactive_as_with_asid_head);
	}
}

[[gnu::always_inline]] static inline void asid_activate_inline(as_t *new_as)
{
	ASSERT(spinlock_locked(&asidlock));
	if (new_as->cpu_refcount++ == 0 && new_as != AS_KERNEL) {
		if (new_as->asid != ASID_INVALID)
			list_remove(&new_as->inactive_as_with_asid_link);
		else
			new_as->asid = asid_get();
	}
}

void asid_deactivate(as_t *old_as)
{
	asid_deactivate_inline(old_as);
}

void asid_activate(as_t *new_as)
{
	asid_activate_inline(new_as);
}

// Both steps in one call, on the scheduler's path.
void asid_switch(as_t *old_as, as_t *new_as)
{
	if (old_as)
		asid_deactivate_inline(old_as);
	asid_activate_inline(new_as);
}

void asid_release(as_t *as)
{
	ASSERT(spinlock_locked(&asidlock));
	if (as->asid != ASID_INVALID && as != AS_KERNEL) {
		if (as->cpu_refcount == 0)
			list_remove(&as->inactive_as_with_asid_link);
		asid_put(as->asid);
		as->asid = ASID_INVALID;
	}
}
