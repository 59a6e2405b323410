// IPC memory sharing between two tasks with address spaces of their own: an area offered with
// IPC_M_SHARE_OUT and one asked for with IPC_M_SHARE_IN are shared with the flags the two sides
// agreed, each side sees the other's writes, and a share the destination cannot take is
// answered with the sharing's error on both sides.
#include "ipc_fixture.h"
#include <mm/as.h>
#include <mm/page.h>
#include <syscall/copy.h>
#include <the.h>

namespace {

constexpr uintptr_t P = PAGE_SIZE;
constexpr unsigned RW = AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE;
constexpr unsigned R = AS_AREA_READ | AS_AREA_CACHEABLE;

constexpr uintptr_t OFFERED = 0x400000;   // the client's area it offers
constexpr uintptr_t RECEIVED = 0x800000;  // where the server takes it
constexpr uintptr_t SERVED = 0xa00000;    // the server's area the client asks for
constexpr uintptr_t ASKED = 0xc00000;     // where the client wants it

constexpr sysarg_t M7_TOUCH = 1300;  // the server writes arg2 at arg1 of its space, then answers

task_t *server_task;
semaphore_t server_ready;

uint64_t peek(uintptr_t addr, int *rc)
{
	uint64_t v = 0;
	*rc = copy_from_uspace(&v, reinterpret_cast<void *>(addr), sizeof(v));
	return v;
}

int poke(uintptr_t addr, uint64_t v)
{
	return copy_to_uspace(reinterpret_cast<void *>(addr), &v, sizeof(v));
}

void server(void *)
{
	bool made = as_area_create(AS, RW, 2 * P, SERVED, AS_AREA_ATTR_NONE, &anon_backend,
	                nullptr) != nullptr;
	ipc_test_check(made && poke(SERVED, 0xabc) == EOK, "the server cannot fill its area");
	semaphore_up(&server_ready);
	for (bool quit = false; !quit;) {
		ipc_data_t data;
		sysarg_t id = ipc_test_receive(&data);
		if (!ipc_test_check(id != 0, "the server waited in vain"))
			break;
		if (id & IPC_CALLID_KIND_MASK)
			continue;
		int rc = EOK;
		switch (data.args[0]) {
		case IPC_M_SHARE_OUT: {
			ipc_test_check(data.args[2] == 4 * P,
			    "a share offer without the area's size");
			sysarg_t res = sys_ipc_answer_fast(id, EOK, RECEIVED, 0, 0, 0);
			// The second offer lands where the first one already is.
			ipc_test_check(res == static_cast<sysarg_t>(data.args[4] ? ENOMEM : EOK),
			    "answering a share offer gave the wrong result");
			break;
		}
		case IPC_M_SHARE_IN:
			(void) sys_ipc_answer_fast(id, EOK, SERVED, R, 0, 0);
			break;
		case M7_TOUCH:
			rc = poke(data.args[1], data.args[2]);
			(void) sys_ipc_answer_fast(id, static_cast<sysarg_t>(rc), 0, 0, 0, 0);
			break;
		case IPC_TEST_QUIT:
			(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
			quit = true;
			break;
		default:
			(void) sys_ipc_answer_fast(id, static_cast<sysarg_t>(ENOTSUP), 0, 0, 0, 0);
			break;
		}
	}
	ipc_cleanup();
}

void client(void *)
{
	int ph = ipc_test_connect(server_task);
	if (!ipc_test_check(ph >= 0, "cannot connect to the server")) {
		ipc_cleanup();
		return;
	}
	bool made = as_area_create(AS, RW, 4 * P, OFFERED, AS_AREA_ATTR_NONE, &anon_backend,
	                nullptr) != nullptr;
	ipc_test_check(made && poke(OFFERED, 0x1234) == EOK, "the client cannot fill its area");

	// Share out: the server's writes through its mapping show here.
	ipc_data_t answer;
	ipc_test_check(ipc_test_sync(ph, IPC_M_SHARE_OUT, OFFERED, 0, RW, &answer) == EOK,
	    "a share offer was not taken");
	ipc_test_check(ipc_test_sync(ph, M7_TOUCH, RECEIVED + 8, 0x5678, 0, &answer) == EOK,
	    "the server cannot write the shared area");
	int rc;
	ipc_test_check(peek(OFFERED + 8, &rc) == 0x5678 && rc == EOK,
	    "the offered area does not show the server's write");
	ipc_test_check(ipc_test_sync(ph, M7_TOUCH, RECEIVED + 3 * P, 7, 0, &answer) == EOK &&
	        peek(OFFERED + 3 * P, &rc) == 7,
	    "a page first touched by the receiver did not reach the sender");

	// The same offer again: the destination is taken, both sides learn the sharing's error.
	ipc_data_t question = {};
	question.args[0] = IPC_M_SHARE_OUT;
	question.args[1] = OFFERED;
	question.args[3] = RW;
	question.args[4] = 1;
	ipc_test_check(sys_ipc_call_sync_slow(static_cast<sysarg_t>(ph),
	                   reinterpret_cast<sysarg_t>(&question),
	                   reinterpret_cast<sysarg_t>(&answer)) == EOK &&
	        ipc_get_retval(&answer) == ENOMEM,
	    "a share onto a taken destination did not give ENOMEM");

	// Share in, read-only: the server's contents show, writes are refused.
	ipc_test_check(ipc_test_sync(ph, IPC_M_SHARE_IN, ASKED, 2 * P, 0, &answer) == EOK,
	    "a share request was not served");
	ipc_test_check(peek(ASKED, &rc) == 0xabc && rc == EOK,
	    "the area asked for does not hold the server's contents");
	ipc_test_check(poke(ASKED, 1) == EPERM, "a read-only share took a write");

	ipc_test_check(ipc_test_sync(ph, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
	    "the server did not quit");
	ipc_cleanup();
}

}  // namespace

const char *test_ipc7()
{
	ipc_test_reset();
	semaphore_initialize(&server_ready, 0);
	server_task = task_create(as_create(0), "ipc7-server");
	task_t *client_task = task_create(as_create(0), "ipc7-client");
	thread_t *s = ipc_test_thread(server_task, server, nullptr, "ipc7-s");
	semaphore_down(&server_ready);
	thread_t *c = ipc_test_thread(client_task, client, nullptr, "ipc7-c");
	ipc_test_join(c);
	ipc_test_join(s);
	task_release(client_task);
	task_release(server_task);
	return ipc_test_failure;
}
