// Two tasks share the RAM disk's frames, each mapped at its own virtual address, and meet at
// the same futexes: a start signal, ping-pong, and a mutex over a shared counter. Built once
// per side (SIDE 0 starts first and checks the result).
#include "utest.h"

#include <user/synch.h>
#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/thread.h>
#include <abi/as.h>

using namespace utest;

namespace {

constexpr unsigned ROUNDS = 100;
constexpr unsigned INCREMENTS = 200;

struct shared_t {
	volatile uint64_t ready;
	volatile uint64_t ping;
	volatile uint64_t pong;
	mutex_t lock;
	volatile uint64_t counter;
	semaphore_t done;
};

}  // namespace

int main()
{
	program = SIDE == 0 ? "share0" : "share1";
	uint64_t pbase = 0;
	EXPECT_EQ(sysinfo_get_value("rd.address.physical", &pbase), EOK);
	uintptr_t va = SIDE == 0 ? 0x60000000 : 0x70000000;
	EXPECT_EQ(
	    __syscall_physmem_map(pbase, va, 1, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE),
	    EOK);
	shared_t *sh = reinterpret_cast<shared_t *>(va);
	// The page is mapped on first touch; only then does the futex know its frame.
	(void) sh->ready;

	if (SIDE == 0) {
		sh->ping = 0;
		sh->pong = 0;
		sh->counter = 0;
		sh->lock.futex.count = 0;
		semaphore_initialize(&sh->done, 0);
		EXPECT_EQ(futex_wakeup(&sh->ready), EOK);
	} else {
		long rc = futex_sleep(&sh->ready);
		EXPECT(rc == ESYNCH_OK_ATOMIC || rc == ESYNCH_OK_BLOCKED);
	}

	unsigned blocked = 0;
	for (unsigned i = 0; i < ROUNDS; i++) {
		long rc;
		if (SIDE == 0) {
			futex_wakeup(&sh->ping);
			rc = futex_sleep(&sh->pong);
		} else {
			rc = futex_sleep(&sh->ping);
			futex_wakeup(&sh->pong);
		}
		EXPECT(rc == ESYNCH_OK_ATOMIC || rc == ESYNCH_OK_BLOCKED);
		blocked += rc == ESYNCH_OK_BLOCKED;
	}
	EXPECT(blocked > 0);

	for (unsigned i = 0; i < INCREMENTS; i++) {
		mutex_lock(&sh->lock);
		uint64_t v = sh->counter;
		if (i % 8 == 0)
			thread_usleep(1);
		sh->counter = v + 1;
		mutex_unlock(&sh->lock);
	}

	if (SIDE == 0) {
		semaphore_down(&sh->done);
		EXPECT_EQ(sh->counter, 2 * INCREMENTS);
	} else {
		semaphore_up(&sh->done);
	}
	return summary();
}
