// A task references at most 4096 futexes: one more answers ENOMEM, the ones it has still work.
#include "utest.h"

#include <user/malloc.h>
#include <user/synch.h>

using namespace utest;

int main()
{
	program = "futex_limit";
	constexpr unsigned MAX = 4096;
	uint64_t *words = static_cast<uint64_t *>(malloc((MAX + 2) * sizeof(uint64_t)));
	for (unsigned i = 0; i < MAX + 2; i++)
		words[i] = 0;
	unsigned ok = 0;
	for (unsigned i = 0; i < MAX; i++)
		ok += futex_wakeup(&words[i]) == EOK;
	EXPECT_EQ(ok, MAX);
	EXPECT_EQ(futex_wakeup(&words[MAX]), ENOMEM);
	EXPECT_EQ(futex_sleep(&words[MAX + 1]), ENOMEM);
	// Known futexes cost nothing new.
	EXPECT_EQ(futex_sleep(&words[0]), ESYNCH_OK_ATOMIC);
	EXPECT_EQ(futex_sleep(&words[MAX - 1]), ESYNCH_OK_ATOMIC);
	EXPECT_EQ(futex_wakeup(&words[7]), EOK);
	return summary();
}
