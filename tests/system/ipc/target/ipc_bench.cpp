// What IPC between two user tasks costs in machine instructions (the machine's %tick counts one
// per instruction), each figure the best of three loops: a synchronous round trip, an
// asynchronous call with its answer collected, data writes of 4 and 64 KiB, and a 64 KiB area
// shared out that the receiver maps, touches page by page and unmaps.
#include "ipc_protocol.h"

#include <abi/as.h>
#include <user/stdio.h>
#include <user/syscall.h>

using namespace ipc_test_protocol;

namespace {

constexpr unsigned ROUNDS = 200;
uint8_t payload[DATA_XFER_LIMIT];

inline uint64_t tick()
{
	uint64_t t;
	asm volatile("rd %%tick, %0" : "=r"(t));
	return t;
}

template <typename F>
uint64_t cost(F body)
{
	uint64_t best = ~0ull;
	for (int attempt = 0; attempt < 3; attempt++) {
		uint64_t t0 = tick();
		for (unsigned i = 0; i < ROUNDS; i++)
			body();
		uint64_t t = tick() - t0;
		if (t < best)
			best = t;
	}
	return best / ROUNDS;
}

}  // namespace

int main()
{
	ipc_data_t answer;
	uint64_t sync =
	    cost([&] { __syscall_ipc_call_sync_fast(0, ECHO, 1, 2, 3, sysarg(&answer)); });
	uint64_t async = cost([&] {
		__syscall_ipc_call_async_fast(0, ECHO, 1, 2, 3, 4);
		__syscall_ipc_wait_for_call(sysarg(&answer), 0, 0);
	});
	uint64_t small = cost([&] {
		__syscall_ipc_call_sync_fast(0, IPC_M_DATA_WRITE, sysarg(payload), 4096, UNCHECKED,
		    sysarg(&answer));
	});
	uint64_t large = cost([&] {
		__syscall_ipc_call_sync_fast(0, IPC_M_DATA_WRITE, sysarg(payload), DATA_XFER_LIMIT,
		    UNCHECKED, sysarg(&answer));
	});
	// The receiver touches the pages after its answer: a round trip behind each share waits
	// for that, and is taken off again.
	constexpr uintptr_t AREA = 0x60000000;
	uint64_t shared = 0;
	if (__syscall_as_area_create(AREA, hub::SHARE_SIZE, AS_AREA_READ | AS_AREA_WRITE) == AREA) {
		for (size_t off = 0; off < hub::SHARE_SIZE; off += hub::PAGE)
			reinterpret_cast<volatile uint8_t *>(AREA)[off] = 1;
		uint64_t with_echo = cost([&] {
			__syscall_ipc_call_sync_fast(0, IPC_M_SHARE_OUT, AREA, 0,
			    AS_AREA_READ | AS_AREA_WRITE, sysarg(&answer));
			__syscall_ipc_call_sync_fast(0, ECHO, 1, 2, 3, sysarg(&answer));
		});
		shared = with_echo > sync ? with_echo - sync : 0;
	}
	printf("bench: synchronous IPC round trip: %lu instructions\n", sync);
	printf("bench: asynchronous IPC call and its answer collected: %lu instructions\n", async);
	printf("bench: IPC_M_DATA_WRITE of 4 KiB: %lu instructions\n", small);
	printf("bench: IPC_M_DATA_WRITE of 64 KiB: %lu instructions\n", large);
	printf("bench: IPC_M_SHARE_OUT of 64 KiB, the receiver touching every page: %lu "
	       "instructions\n",
	    shared);
	printf("bench: done\n");
	return 0;
}
