// Fault injection over the real allocators: every nth request that may fail fails, and only
// those; switched off, nothing fails.
#include "mm_host.h"
#include <arch/mm/page.h>
#include <debug/fault_inject.h>
#include <mm/frame.h>
#include <mm/slab.h>

namespace
{

using namespace mm_host;

class FaultInject : public ::testing::Test
{
protected:
	void SetUp() override
	{
		boot_t b;
		b.slab = true;
		boot(b);
	}
	void TearDown() override
	{
		for (unsigned k = 0; k < FAULT_KINDS; k++)
			fault_inject_set(static_cast<fault_kind_t>(k), 0);
		set_thread(false);
	}
};

TEST_F(FaultInject, EveryNthRequestThatMayFailFails)
{
	struct row {
		fault_kind_t kind;
		unsigned int flags;
		bool may_fail;
	};
	const row rows[] = {
	    {FAULT_FRAME, FRAME_ATOMIC | FRAME_KA, true},
	    {FAULT_FRAME, FRAME_FAULTABLE | FRAME_KA, true},
	    {FAULT_FRAME, FRAME_KA, false},
	    {FAULT_HEAP, FRAME_ATOMIC, true},
	    {FAULT_HEAP, FRAME_FAULTABLE, true},
	    {FAULT_HEAP, FRAME_ATOMIC | FRAME_NOFAIL, false},
	    {FAULT_FRAME, FRAME_ATOMIC | FRAME_NOFAIL | FRAME_KA, false},
	    {FAULT_SLAB, FRAME_ATOMIC | FRAME_NOFAIL, false},
	    {FAULT_HEAP, 0, false},
	    {FAULT_SLAB, FRAME_ATOMIC, true},
	    {FAULT_SLAB, 0, false},
	};
	// Without magazines: their own allocations would count too.
	slab_cache_t *cache =
	    slab_cache_create("fault_test", 48, 0, nullptr, nullptr, SLAB_CACHE_NOMAGAZINE);
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << "kind " << r.kind << " flags " << r.flags);
		fault_inject_set(r.kind, 3);
		uint64_t failed_before = fault_inject_count(r.kind);
		for (int i = 1; i <= 9; i++) {
			void *p = nullptr;
			uintptr_t frame = 0;
			if (r.kind == FAULT_FRAME)
				frame = frame_alloc(0, r.flags);
			else if (r.kind == FAULT_HEAP)
				p = malloc(100, r.flags);
			else
				p = slab_alloc(cache, r.flags);
			bool got = frame != 0 || p != nullptr;
			EXPECT_EQ(got, !(r.may_fail && i % 3 == 0)) << "request " << i;
			if (frame)
				frame_free(KA2PA(frame));
			if (p && r.kind == FAULT_HEAP)
				free(p);
			else if (p)
				slab_free(cache, p);
		}
		EXPECT_EQ(fault_inject_count(r.kind) - failed_before, r.may_fail ? 3u : 0u);
		fault_inject_set(r.kind, 0);
	}
	// Off: nothing fails.
	for (int i = 0; i < 10; i++) {
		void *p = slab_alloc(cache, FRAME_ATOMIC);
		ASSERT_NE(p, nullptr);
		slab_free(cache, p);
	}
	slab_cache_destroy(cache);
}

} // namespace
