// The IPC test client: through phone 0, which reaches the first init task, it makes every kind
// of call with good and bad user buffers and checks what the kernel and the server answer.
#include "ipc_protocol.h"
#include "utest.h"

#include <user/syscall.h>
#include <abi/errno.h>

using namespace utest;
using namespace ipc_test_protocol;

namespace {

uint8_t buf[DATA_XFER_LIMIT + 1];

long s(sysarg_t rc)
{
	return static_cast<long>(rc);
}

// A synchronous fast call through phone 0: the call's result, else the answer's return value.
long call(sysarg_t method, sysarg_t a1, sysarg_t a2, sysarg_t a3, ipc_data_t *answer)
{
	sysarg_t rc = __syscall_ipc_call_sync_fast(0, method, a1, a2, a3, sysarg(answer));
	return rc != EOK ? s(rc) : static_cast<long>(answer->args[0]);
}

void calls()
{
	ipc_data_t answer;
	EXPECT_EQ(call(ECHO, 41, 1, 0, &answer), EOK);
	EXPECT(answer.args[1] == 42 && answer.args[2] == 3);

	ipc_data_t question = {};
	question.args[0] = ECHO;
	question.args[1] = 9;
	EXPECT_EQ(s(__syscall_ipc_call_sync_slow(0, sysarg(&question), sysarg(&answer))), EOK);
	EXPECT(answer.args[0] == EOK && answer.args[1] == 10);

	sysarg_t id = __syscall_ipc_call_async_fast(0, ECHO, 7, 0, 0, 0);
	EXPECT((id & IPC_CALLID_KIND_MASK) == 0 && id != IPC_CALLRET_FATAL);
	EXPECT_EQ(__syscall_ipc_wait_for_call(sysarg(&answer), 0, 0), id | IPC_CALLID_ANSWERED);
	EXPECT(answer.args[0] == EOK && answer.args[1] == 8);
	// Nothing more to take: a non-blocking wait returns 0.
	EXPECT_EQ(__syscall_ipc_wait_for_call(sysarg(&answer), 0, 1), 0);
}

void bad_arguments()
{
	ipc_data_t answer;
	EXPECT_EQ(s(__syscall_ipc_call_sync_fast(IPC_MAX_PHONES, ECHO, 0, 0, 0, sysarg(&answer))),
	    ENOENT);
	EXPECT_EQ(__syscall_ipc_call_async_fast(IPC_MAX_PHONES, ECHO), IPC_CALLRET_FATAL);
	EXPECT_EQ(s(__syscall_ipc_hangup(IPC_MAX_PHONES)), ENOENT);
	EXPECT_EQ(s(__syscall_ipc_answer_fast(0x1000, EOK)), ENOENT);
	// Also message words that run into the hole, that sit in it, and that wrap at the top.
	const uintptr_t bad[] = {0, UNMAPPED, KERNEL, HOLE, HOLE - 8, 0xffff7ffffffffff8ul,
	    0xfffffffffffffff8ul};
	for (uintptr_t p : bad) {
		// The answer cannot be copied out; the question cannot be copied in.
		EXPECT_EQ(s(__syscall_ipc_call_sync_fast(0, ECHO, 0, 0, 0, p)), EPERM);
		EXPECT_EQ(s(__syscall_ipc_call_sync_slow(0, p, sysarg(&answer))), EPERM);
		EXPECT_EQ(s(__syscall_ipc_call_async_slow(0, p)), EPERM);
		EXPECT_EQ(s(__syscall_ipc_answer_slow(0x1000, p)), EPERM);
	}
	// Words at an address that is not 8-byte aligned go the general way, in and out.
	auto *odd = reinterpret_cast<ipc_data_t *>(buf + 1);
	EXPECT_EQ(s(__syscall_ipc_call_sync_fast(0, ECHO, 5, 6, 0, sysarg(odd))), EOK);
	ipc_data_t got;
	for (size_t i = 0; i < sizeof got; i++)
		reinterpret_cast<uint8_t *>(&got)[i] = buf[1 + i];
	EXPECT(got.args[0] == EOK && got.args[1] == 6 && got.args[2] == 8);
	got.args[0] = ECHO;
	for (size_t i = 0; i < sizeof got; i++)
		buf[1 + i] = reinterpret_cast<const uint8_t *>(&got)[i];
	EXPECT_EQ(s(__syscall_ipc_call_sync_slow(0, sysarg(odd), sysarg(odd))), EOK);
	for (size_t i = 0; i < sizeof got; i++)
		reinterpret_cast<uint8_t *>(&got)[i] = buf[1 + i];
	EXPECT(got.args[0] == EOK && got.args[1] == 7 && got.args[2] == 10);
	// The server takes a request into no memory: the sender learns it.
	EXPECT_EQ(call(PARTY, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(call(ECHO, 0, 0, 0, &answer), EPARTY);
}

void transfers()
{
	ipc_data_t answer;
	for (size_t i = 0; i < SIZE; i++)
		buf[i] = byte(i);
	EXPECT_EQ(call(IPC_M_DATA_WRITE, sysarg(buf), SIZE, 0, &answer), EOK);
	EXPECT_EQ(call(IPC_M_DATA_WRITE, sysarg(buf), DATA_XFER_LIMIT + 1, 0, &answer), ELIMIT);
	EXPECT_EQ(call(IPC_M_DATA_WRITE, UNMAPPED, SIZE, 0, &answer), EPERM);
	EXPECT_EQ(call(IPC_M_DATA_WRITE, KERNEL, SIZE, 0, &answer), EPERM);
	// The server's destination is bad: its copy fails and the sender hears of it.
	EXPECT_EQ(call(IPC_M_DATA_WRITE, sysarg(buf), SIZE, BAD_DEST, &answer), EPERM);

	for (size_t i = 0; i < SIZE; i++)
		buf[i] = 0;
	EXPECT_EQ(call(IPC_M_DATA_READ, sysarg(buf), SIZE, 0, &answer), EOK);
	bool same = answer.args[2] == SIZE;
	for (size_t i = 0; same && i < SIZE; i++)
		same = buf[i] == byte(i);
	EXPECT(same);
	EXPECT_EQ(call(IPC_M_DATA_READ, sysarg(buf), 0, 0, &answer), ELIMIT);
	EXPECT_EQ(call(IPC_M_DATA_READ, UNMAPPED, SIZE, 0, &answer), EPERM);
	EXPECT_EQ(call(IPC_M_DATA_READ, KERNEL, SIZE, 0, &answer), EPERM);
}

}  // namespace

int main()
{
	program = "ipc-client";
	calls();
	bad_arguments();
	transfers();
	ipc_data_t answer;
	EXPECT_EQ(s(__syscall_ipc_hangup(0)), EOK);
	EXPECT_EQ(call(ECHO, 0, 0, 0, &answer), EHANGUP);
	return summary();
}
