// Every debugging method against the target, the init task loaded after this one: refusals
// before the session, reads of threads, name, areas, memory and registers, events of system
// calls, stop and go, and the end of the session, after which the target runs on.
#include "../../uspace/target/utest.h"
#include "debug.h"

#include <abi/syscall.h>
#include <user/string.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;
using namespace dbg;

struct regs_t {
	uint64_t tnpc, tpc, tstate;
};

int main()
{
	program = "debugger";
	uint64_t target = task_get_id() + 1;
	uint64_t marker = take_hello();
	EXPECT(marker != 0);
	phone = ipc_connect_kbox(target);
	EXPECT(phone >= 0);

	// Nothing but a begin before the session.
	EXPECT_EQ(req(UDEBUG_M_END), EINVAL);
	EXPECT_EQ(req(UDEBUG_M_SET_EVMASK, 0), EINVAL);
	EXPECT_EQ(req(UDEBUG_M_THREAD_READ, 0, 0), EINVAL);
	EXPECT_EQ(req(4), ENOTSUP);

	EXPECT_EQ(req(UDEBUG_M_BEGIN), EOK);
	EXPECT_EQ(req(UDEBUG_M_BEGIN), EBUSY);

	// Threads: a buffer for one gets one and the size of both.
	uint64_t threads[4] = {};
	ipc_data_t a;
	EXPECT_EQ(req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), 8, 0, &a), EOK);
	EXPECT_EQ(a.args[2], 8);
	EXPECT_EQ(a.args[3], 16);
	EXPECT_EQ(
	    req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads), 0, &a),
	    EOK);
	EXPECT_EQ(a.args[2], 16);
	EXPECT_EQ(a.args[3], 16);
	uint64_t t1 = threads[0], t2 = threads[1];
	EXPECT(t1 != 0 && t2 != 0 && t1 != t2);

	// The name, whole and cut short without its terminating zero.
	char name[32];
	memset(name, 'x', sizeof(name));
	EXPECT_EQ(req(UDEBUG_M_NAME_READ, reinterpret_cast<uint64_t>(name), sizeof(name), 0, &a),
	    EOK);
	EXPECT_EQ(a.args[2], a.args[3]);
	EXPECT(strcmp(name, "init:dtarget") == 0);
	memset(name, 'x', sizeof(name));
	EXPECT_EQ(req(UDEBUG_M_NAME_READ, reinterpret_cast<uint64_t>(name), 3, 0, &a), EOK);
	EXPECT_EQ(a.args[2], 3);
	EXPECT_EQ(a.args[3], sizeof("init:dtarget"));
	EXPECT(name[0] == 'i' && name[2] == 'i' && name[3] == 'x');

	// Areas: some, each a record.
	uint8_t areas[512];
	EXPECT_EQ(req(UDEBUG_M_AREAS_READ, reinterpret_cast<uint64_t>(areas), sizeof(areas), 0, &a),
	    EOK);
	EXPECT(a.args[3] > 0);
	EXPECT(a.args[2] <= sizeof(areas));

	// 4 KiB of the target's memory, and an address no user copy may reach.
	static uint64_t copy[MARKER_WORDS];
	EXPECT_EQ(
	    req(UDEBUG_M_MEM_READ, reinterpret_cast<uint64_t>(copy), marker, sizeof(copy), &a),
	    EOK);
	bool same = true;
	for (unsigned i = 0; i < MARKER_WORDS; i++)
		same = same && copy[i] == marker_word(i);
	EXPECT(same);
	EXPECT_EQ(req(UDEBUG_M_MEM_READ, reinterpret_cast<uint64_t>(copy), HOLE, 8), EPERM);

	// Registers of a thread stopped in a system call; its arguments only in a system-call
	// event.
	regs_t regs = {};
	EXPECT_EQ(req(UDEBUG_M_REGS_READ, t1, reinterpret_cast<uint64_t>(&regs), 0, &a), EOK);
	EXPECT(regs.tpc >= 0x10000 && regs.tpc < 0x1000000);
	EXPECT_EQ(regs.tnpc, regs.tpc + 4);
	uint64_t args[6];
	EXPECT_EQ(req(UDEBUG_M_ARGS_READ, t1, reinterpret_cast<uint64_t>(args)), EINVAL);
	EXPECT_EQ(req(UDEBUG_M_STOP, t1), EINVAL);
	EXPECT_EQ(req(UDEBUG_M_GO, 12345), ENOENT);
	EXPECT_EQ(req(UDEBUG_M_GO, reinterpret_cast<uint64_t>(&regs)), ENOENT);

	// System-call events: the beginning and the end of the thread's next sleep.
	EXPECT_EQ(req(UDEBUG_M_SET_EVMASK, UDEBUG_EVMASK_SYSCALL_B | UDEBUG_EVMASK_SYSCALL_E), EOK);
	uint64_t go = go_async(t1);
	EXPECT(wait_answer(go, &a));
	EXPECT_EQ(ipc_retval(a), EOK);
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_SYSCALL_B);
	EXPECT_EQ(a.args[2], SYS_thread_usleep);
	EXPECT_EQ(req(UDEBUG_M_ARGS_READ, t1, reinterpret_cast<uint64_t>(args)), EOK);
	EXPECT_EQ(args[0], DTARGET_SLEEP_US);
	go = go_async(t1);
	EXPECT(wait_answer(go, &a));
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_SYSCALL_E);
	EXPECT_EQ(a.args[2], SYS_thread_usleep);
	EXPECT_EQ(a.args[3], 0);

	// A running thread stops at its next stopping point; a go for a running one is refused.
	EXPECT_EQ(req(UDEBUG_M_SET_EVMASK, 0), EOK);
	go = go_async(t1);
	EXPECT_EQ(req(UDEBUG_M_GO, t1), EINVAL);
	EXPECT_EQ(req(UDEBUG_M_STOP, t1), EOK);
	EXPECT(wait_answer(go, &a));
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_STOP);

	// The end answers every pending go with the finished event, and the target runs on.
	uint64_t go2 = go_async(t2);
	EXPECT_EQ(req(UDEBUG_M_END), EOK);
	EXPECT(wait_answer(go2, &a));
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_FINISHED);
	EXPECT_EQ(req(UDEBUG_M_END), EINVAL);
	EXPECT_EQ(ipc_hangup(phone), EOK);
	return summary();
}
