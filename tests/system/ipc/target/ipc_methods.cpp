// Every call form and every method the kernel interprets, from a client written with the IPC
// library against the hub: asynchronous calls with callbacks and waits and the per-phone limit,
// time-outs and pokes, new phones both ways, forwarding chains and refused forwards, hang-ups
// from each side, transfers the answer shrinks or grows, and sharing both ways with the flags
// rules. A thread of its own serves the hub's calls back.
#include "ipc_protocol.h"
#include "utest.h"

#include <abi/as.h>
#include <user/ipclib.h>
#include <user/syscall.h>
#include <user/thread.h>

using namespace utest;
using namespace ipc_test_protocol;

namespace {

uint8_t buf[DATA_XFER_LIMIT + 2];
uint64_t my_token;
volatile bool serving;
volatile unsigned callbacks;

// The callback connection's server: echoes with 100 added and whether the sender is this task;
// an argument of 1000 or more goes on to the hub, 1000 less.
bool serve_back(void *, ipc_callid_t id, ipc_data_t *call)
{
	if (ipc::is_notification(id))
		return true;
	if (ipc::method(call) == IPC_M_PHONE_HUNGUP) {
		(void) ipc::answer(id, EOK);
		return true;
	}
	if (ipc::method(call) != hub::ECHO) {
		(void) ipc::answer(id, ENOTSUP);
		return true;
	}
	if (call->args[1] >= 1000)
		(void) ipc::forward(id, IPC_PHONE_NS, hub::ECHO, call->args[1] - 1000, 0);
	else
		(void) ipc::answer(id, EOK, call->args[1] + 100, call->task == my_token);
	return true;
}

void server_thread(void *)
{
	serving = true;
	ipc::serve(serve_back, nullptr);
}

void count_callback(void *arg, long retval, const ipc_data_t *answer)
{
	auto *sum = static_cast<uint64_t *>(arg);
	if (retval == EOK)
		*sum += answer->args[1];
	callbacks = callbacks + 1;
}

// Before any thread serves: a request queued ahead of two answers comes out after them, each
// with its kind bits, and a later wait finds nothing.
void box_order()
{
	EXPECT_EQ(ipc::connect_to_me(IPC_PHONE_NS), EOK);
	sysarg_t held = __syscall_ipc_call_async_fast(0, hub::HOLD);
	sysarg_t trigger = __syscall_ipc_call_async_fast(0, hub::CALLBACK_ASYNC, 77);
	// Until the hub has answered both, the box fills.
	ipc_data_t answer;
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::ECHO, 0, 0, 0, &answer), EOK);
	ipc_data_t got[3];
	sysarg_t ids[3];
	for (int i = 0; i < 3; i++)
		ids[i] = __syscall_ipc_wait_for_call(sysarg(&got[i]), 0, 1);
	EXPECT_EQ(ids[0], held | IPC_CALLID_ANSWERED);
	EXPECT_EQ(ids[1], trigger | IPC_CALLID_ANSWERED);
	EXPECT((ids[2] & IPC_CALLID_KIND_MASK) == 0 && ids[2] != 0);
	EXPECT(got[2].args[0] == hub::ECHO && got[2].args[1] == 77);
	EXPECT_EQ(ipc::answer(ids[2], EOK, 1), EOK);
	EXPECT_EQ(__syscall_ipc_wait_for_call(sysarg(&answer), 0, 1), 0);
}

void call_forms()
{
	ipc_data_t answer;
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::ECHO, 1, 2, 0, &answer), EOK);
	EXPECT(answer.args[1] == 2 && answer.args[2] == 4);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::TOKEN, 0, 0, 0, &answer), EOK);
	my_token = answer.args[1];
	EXPECT(my_token != 0);
	ipc_data_t q = {};
	q.args[0] = hub::ECHO;
	q.args[1] = 5;
	q.args[2] = 6;
	EXPECT_EQ(ipc::call_sync_slow(IPC_PHONE_NS, &q, &answer), EOK);
	EXPECT(answer.args[1] == 6 && answer.args[2] == 8);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_FIRST_USER_METHOD + 400), ENOTSUP);

	// Asynchronous: waited for, fast and slow, and with callbacks.
	ipc_callid_t a = ipc::call_async(IPC_PHONE_NS, hub::ECHO, 10);
	ipc_callid_t b = ipc::call_async_slow(IPC_PHONE_NS, &q);
	EXPECT(!ipc::callid_failed(a) && !ipc::callid_failed(b));
	EXPECT_EQ(ipc::wait_answer(b, &answer), EOK);
	EXPECT_EQ(answer.args[1], 6);
	EXPECT_EQ(ipc::wait_answer(a, &answer), EOK);
	EXPECT_EQ(answer.args[1], 11);
	EXPECT_EQ(ipc::wait_answer(a, &answer), ENOENT);
	uint64_t sum = 0;
	callbacks = 0;
	for (uint64_t i = 0; i < 3; i++)
		EXPECT(!ipc::callid_failed(
		    ipc::call_async(IPC_PHONE_NS, hub::ECHO, i, 0, 0, 0, count_callback, &sum)));
	while (callbacks < 3)
		(void) ipc::collect_answers(1000);
	EXPECT_EQ(sum, 1 + 2 + 3);
	EXPECT_EQ(ipc::outstanding(), 0);

	// Failures of the sends.
	EXPECT_EQ(ipc::call_async(static_cast<int>(IPC_MAX_PHONES), hub::ECHO), IPC_CALLRET_FATAL);
	// A free phone takes the call and answers it ENOENT at once.
	EXPECT_EQ(ipc::wait_answer(ipc::call_async(7, hub::ECHO)), ENOENT);
	EXPECT_EQ(ipc::call_sync(7, hub::ECHO), ENOENT);
	EXPECT_EQ(ipc::wait_answer(IPC_CALLRET_TEMPORARY), ENOENT);
	EXPECT_EQ(ipc::call_async_slow(IPC_PHONE_NS, reinterpret_cast<ipc_data_t *>(UNMAPPED)),
	    static_cast<ipc_callid_t>(EPERM));

	// The per-phone limit of unanswered asynchronous calls, on a phone of their own.
	int ph = ipc::connect_me_to(IPC_PHONE_NS);
	EXPECT(ph > 0);
	ipc_callid_t held[IPC_MAX_ASYNC_CALLS];
	for (auto &id : held)
		id = ipc::call_async(ph, hub::HOLD);
	EXPECT_EQ(ipc::call_async(ph, hub::HOLD), IPC_CALLRET_TEMPORARY);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::RELEASE, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(answer.args[1], IPC_MAX_ASYNC_CALLS);
	for (unsigned i = 0; i < IPC_MAX_ASYNC_CALLS; i++) {
		EXPECT_EQ(ipc::wait_answer(held[i], &answer), EOK);
		EXPECT_EQ(answer.args[1], i);
	}
	ipc_callid_t again = ipc::call_async(ph, hub::HOLD);
	EXPECT(!ipc::callid_failed(again));
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::RELEASE), EOK);
	EXPECT_EQ(ipc::wait_answer(again), EOK);

	// Client-side hang-up: the hub hears of it; calls on the phone are answered EHANGUP.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::HUNGUPS, 0, 0, 0, &answer), EOK);
	uint64_t before = answer.args[1];
	EXPECT_EQ(ipc::hangup(ph), EOK);
	EXPECT_EQ(ipc::call_sync(ph, hub::ECHO), EHANGUP);
	EXPECT_EQ(ipc::wait_answer(ipc::call_async(ph, hub::ECHO)), EHANGUP);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::HUNGUPS, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(answer.args[1], before + 1);

	// Server-side hang-up: an answer of EHANGUP slams the phone it came through; calls on it
	// are answered ENOENT, and hanging it up sends nothing.
	ph = ipc::connect_me_to(IPC_PHONE_NS);
	EXPECT(ph > 0);
	EXPECT_EQ(ipc::call_sync(ph, hub::ECHO), EOK);
	EXPECT_EQ(ipc::call_sync(ph, hub::SLAM), EHANGUP);
	EXPECT_EQ(ipc::call_sync(ph, hub::ECHO), ENOENT);
	EXPECT_EQ(ipc::wait_answer(ipc::call_async(ph, hub::ECHO)), ENOENT);
	EXPECT_EQ(ipc::hangup(ph), EOK);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::HUNGUPS, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(answer.args[1], before + 1);

	// Waits that time out, and a poke.
	EXPECT_EQ(ipc::receive(&answer, 1000), 0);
	EXPECT_EQ(ipc::receive(&answer, 0, true), 0);
}

void connections()
{
	// A refused connection gives no phone; the phones run out at the limit.
	EXPECT_EQ(ipc::connect_me_to(IPC_PHONE_NS, hub::CONNECT_REFUSE), ELIMIT);
	int phones[IPC_MAX_PHONES];
	unsigned n = 0;
	for (;;) {
		int ph = ipc::connect_me_to(IPC_PHONE_NS);
		if (ph < 0) {
			EXPECT_EQ(ph, ELIMIT);
			break;
		}
		phones[n++] = ph;
		if (n == IPC_MAX_PHONES)
			break;
	}
	EXPECT(n > 0 && n < IPC_MAX_PHONES);
	bool all = true;
	for (unsigned i = 0; i < n; i++)
		all = all && ipc::call_sync(phones[i], hub::ECHO) == EOK;
	EXPECT(all);
	ipc_data_t answer;
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::HUNGUPS, 0, 0, 0, &answer), EOK);
	uint64_t before = answer.args[1];
	for (unsigned i = 0; i < n; i++)
		EXPECT_EQ(ipc::hangup(phones[i]), EOK);
	// Once the hub has answered the hang-ups and their answers are collected, a hung-up phone
	// is given again.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::HUNGUPS, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(answer.args[1], before + n);
	thread_usleep(10000);
	int again = ipc::connect_me_to(IPC_PHONE_NS);
	EXPECT_EQ(again, phones[0]);
	EXPECT_EQ(ipc::hangup(again), EOK);

	// The hub gets a phone to this task's box and calls back through it.
	EXPECT_EQ(ipc::connect_to_me(IPC_PHONE_NS), EOK);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::CALLBACK, 7, 0, 0, &answer), EOK);
	EXPECT_EQ(answer.args[1], 107);
	EXPECT_EQ(ipc::outstanding(), 0);
}

void forwarding()
{
	ipc_data_t answer;
	// The hub passes the call to this task's server thread, which answers it.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::FORWARD, hub::FWD_PLAIN, 3, 0, &answer), EOK);
	EXPECT(answer.args[1] == 103 && answer.args[2] == 1);
	// Routed from the hub, the thread sees the hub as its sender.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::FORWARD, hub::FWD_ROUTE, 3, 0, &answer), EOK);
	EXPECT(answer.args[1] == 103 && answer.args[2] == 0);
	// A chain: hub, this task's thread, the hub again, which answers the first caller.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::FORWARD, hub::FWD_PLAIN, 1004, 0, &answer),
	    EOK);
	EXPECT_EQ(answer.args[1], 5);
	ipc_callid_t id = ipc::call_async(IPC_PHONE_NS, hub::FORWARD, hub::FWD_ROUTE, 1020);
	EXPECT_EQ(ipc::wait_answer(id, &answer), EOK);
	EXPECT_EQ(answer.args[1], 21);
	// Refused forwards answer the caller EFORWARD.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::FORWARD, hub::FWD_BAD_PHONE), EFORWARD);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::FORWARD, hub::FWD_TO_SYSTEM), EFORWARD);
}

void fill(size_t n)
{
	for (size_t i = 0; i < n; i++)
		buf[i] = byte(i);
}

void transfers()
{
	size_t got = 0;
	fill(DATA_XFER_LIMIT);
	// Writes: all of the largest, the answer halving one, growing one, and past the limit.
	EXPECT_EQ(ipc::data_write(IPC_PHONE_NS, buf, DATA_XFER_LIMIT, &got), EOK);
	EXPECT_EQ(got, DATA_XFER_LIMIT);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_M_DATA_WRITE, sysarg(buf), 1000, hub::XFER_HALF),
	    EOK);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_M_DATA_WRITE, sysarg(buf), 1000, hub::XFER_MORE),
	    ELIMIT);
	EXPECT_EQ(ipc::data_write(IPC_PHONE_NS, buf, DATA_XFER_LIMIT + 1, &got), ELIMIT);
	EXPECT_EQ(got, 0);
	EXPECT_EQ(ipc::data_write(IPC_PHONE_NS, buf, 0, &got), EOK);
	EXPECT_EQ(ipc::data_write(IPC_PHONE_NS, reinterpret_cast<void *>(UNMAPPED), 10), EPERM);

	// Reads: all of the largest, halved by the answer (the rest untouched), grown, and bad.
	for (auto &b : buf)
		b = 0;
	EXPECT_EQ(ipc::data_read(IPC_PHONE_NS, buf, DATA_XFER_LIMIT, &got), EOK);
	EXPECT_EQ(got, DATA_XFER_LIMIT);
	bool same = true;
	for (size_t i = 0; i < DATA_XFER_LIMIT; i++)
		same = same && buf[i] == byte(i);
	EXPECT(same);
	for (auto &b : buf)
		b = 0;
	ipc_data_t answer;
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_M_DATA_READ, sysarg(buf), 1000, hub::XFER_HALF,
	              &answer),
	    EOK);
	EXPECT_EQ(answer.args[2], 500);
	EXPECT(buf[499] == byte(499) && buf[500] == 0);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_M_DATA_READ, sysarg(buf), 1000, hub::XFER_MORE),
	    ELIMIT);
	EXPECT_EQ(ipc::data_read(IPC_PHONE_NS, buf, DATA_XFER_LIMIT + 1), ELIMIT);
	EXPECT_EQ(ipc::data_read(IPC_PHONE_NS, reinterpret_cast<void *>(KERNEL), 10), EPERM);
}

constexpr uintptr_t OUT_AREA = 0x60000000;
constexpr uintptr_t RO_AREA = 0x61000000;
constexpr uintptr_t IN_AREA = 0x62000000;

void sharing()
{
	ipc_data_t answer;
	EXPECT_EQ(__syscall_as_area_create(OUT_AREA, hub::SHARE_SIZE, AS_AREA_READ | AS_AREA_WRITE),
	    OUT_AREA);
	auto *out = reinterpret_cast<volatile uint8_t *>(OUT_AREA);
	for (size_t p = 0; p < hub::SHARE_SIZE / hub::PAGE; p++)
		out[p * hub::PAGE] = hub::page_mark(p);
	// Out: the hub maps it, reads every page and marks each; the marks show here.
	EXPECT_EQ(ipc::share_out(IPC_PHONE_NS, reinterpret_cast<void *>(OUT_AREA),
	              AS_AREA_READ | AS_AREA_WRITE),
	    EOK);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::SHARED_SUM, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(answer.args[1], hub::SHARE_SIZE / hub::PAGE);
	bool marked = true;
	for (size_t p = 0; p < hub::SHARE_SIZE / hub::PAGE; p++)
		marked = marked && out[p * hub::PAGE + 1] == hub::page_mark(p);
	EXPECT(marked);
	// No area there, and rights the area lacks: refused.
	EXPECT_EQ(ipc::share_out(IPC_PHONE_NS, reinterpret_cast<void *>(UNMAPPED), AS_AREA_READ),
	    EPERM);
	EXPECT_EQ(__syscall_as_area_create(RO_AREA, hub::SHARE_SIZE, AS_AREA_READ), RO_AREA);
	EXPECT_EQ(ipc::share_out(IPC_PHONE_NS, reinterpret_cast<void *>(RO_AREA),
	              AS_AREA_READ | AS_AREA_WRITE),
	    EPERM);

	// In: the hub's area with the flags asked for in argument 3; its size must match; the
	// hub's area may not give more than it has.
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_M_SHARE_IN, IN_AREA, hub::SHARE_SIZE,
	              AS_AREA_READ | AS_AREA_EXEC),
	    EPERM);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, IPC_M_SHARE_IN, IN_AREA, hub::SHARE_SIZE / 2),
	    EPERM);
	EXPECT_EQ(ipc::share_in(IPC_PHONE_NS, reinterpret_cast<void *>(IN_AREA), hub::SHARE_SIZE),
	    EOK);
	auto *in = reinterpret_cast<volatile uint8_t *>(IN_AREA);
	bool seen = true;
	for (size_t p = 0; p < hub::SHARE_SIZE / hub::PAGE; p++)
		seen = seen && in[p * hub::PAGE] == hub::page_mark(p);
	EXPECT(seen);
	// A destination already taken.
	EXPECT(
	    ipc::share_in(IPC_PHONE_NS, reinterpret_cast<void *>(IN_AREA), hub::SHARE_SIZE) != EOK);
}

}  // namespace

int main()
{
	program = "ipc-methods";
	box_order();
	EXPECT_EQ(thread_create(server_thread, nullptr, "callback", nullptr), EOK);
	while (!serving)
		thread_usleep(100);
	call_forms();
	connections();
	forwarding();
	transfers();
	sharing();
	return summary();
}
