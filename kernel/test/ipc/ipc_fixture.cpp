// A small world for the IPC self-tests: the tasks, threads, phones and the echo server.
#include "ipc_fixture.h"
#include <arch/asm.h>
#include <the.h>

const char *ipc_test_failure;

void ipc_test_reset()
{
	ipc_test_failure = nullptr;
}

bool ipc_test_check(bool ok, const char *msg)
{
	if (!ok && !ipc_test_failure) {
		ipc_test_failure = msg;
		TPRINTF("failed: %s\n", msg);
	}
	return ok;
}

task_t *ipc_test_task(const char *name)
{
	return task_create(TASK->as, name);
}

thread_t *ipc_test_thread(task_t *task, thread_func_t func, void *arg, const char *name)
{
	thread_t *thread = thread_create(func, arg, task, 0, name, false);
	if (thread)
		thread_ready(thread);
	return thread;
}

void ipc_test_join(thread_t *thread)
{
	(void) thread_join(thread);
	thread_detach(thread);
}

void ipc_test_until_sleeping(thread_t *thread)
{
	for (;;) {
		irq_spinlock_lock(&thread->lock, true);
		state_t state = thread->state;
		irq_spinlock_unlock(&thread->lock, true);
		if (state == Sleeping)
			return;
		if (!ipc_test_check(state != Exiting && state != Lingering,
		        "a thread ended instead of waiting"))
			return;
		thread_usleep(1000);
	}
}

int ipc_test_connect(task_t *task)
{
	int phoneid = phone_alloc(TASK);
	if (phoneid < 0)
		return -1;
	if (!phone_connect(phoneid, &task->answerbox))
		return -1;
	return phoneid;
}

phone_t *ipc_test_phone(int phoneid)
{
	return &TASK->phones[phoneid];
}

sysarg_t ipc_test_receive(ipc_data_t *data)
{
	return sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(data), 2000000, 0);
}

void ipc_test_server_init(ipc_test_server_t *server)
{
	semaphore_initialize(&server->started, 0);
	server->hungup = 0;
	server->served = 0;
	server->last_task = 0;
	server->last_phone = 0;
}

void ipc_test_server(void *arg)
{
	ipc_test_server_t *server = static_cast<ipc_test_server_t *>(arg);
	constexpr size_t MAX_HELD = 8;
	sysarg_t held[MAX_HELD];
	size_t nheld = 0;

	semaphore_up(&server->started);
	for (bool quit = false; !quit;) {
		ipc_data_t data;
		sysarg_t callid = ipc_test_receive(&data);
		if (!ipc_test_check(callid != 0, "the server waited in vain"))
			break;
		if (callid & IPC_CALLID_KIND_MASK)
			continue;
		server->last_task = data.task;
		server->last_phone = data.phone;
		sysarg_t a1 = data.args[1], a2 = data.args[2], a3 = data.args[3], a4 = data.args[4];
		switch (data.args[0]) {
		case IPC_M_PHONE_HUNGUP:
			server->hungup++;
			(void) sys_ipc_answer_fast(callid, EOK, 0, 0, 0, 0);
			continue;
		case IPC_TEST_ECHO:
			(void) sys_ipc_answer_fast(callid, EOK, a1 + 1, a2 * 2, a3, a4);
			break;
		case IPC_TEST_HOLD:
			if (ipc_test_check(nheld < MAX_HELD, "the server holds too many calls"))
				held[nheld++] = callid;
			continue;
		case IPC_TEST_RELEASE:
			for (size_t i = 0; i < nheld; i++)
				(void) sys_ipc_answer_fast(held[i], EOK, i, 0, 0, 0);
			server->served += nheld;
			nheld = 0;
			(void) sys_ipc_answer_fast(callid, EOK, 0, 0, 0, 0);
			break;
		case IPC_TEST_HANGUP:
			(void) sys_ipc_answer_fast(callid, static_cast<sysarg_t>(EHANGUP), 0, 0, 0,
			    0);
			break;
		case IPC_TEST_QUIT:
			(void) sys_ipc_answer_fast(callid, EOK, 0, 0, 0, 0);
			quit = true;
			break;
		default:
			(void) sys_ipc_answer_fast(callid, ENOTSUP, 0, 0, 0, 0);
			break;
		}
		server->served++;
	}
	ipc_cleanup();
}

size_t ipc_test_phones_in(ipc_phone_state_t state)
{
	size_t n = 0;
	for (size_t i = 0; i < IPC_MAX_PHONES; i++)
		n += TASK->phones[i].state == state;
	return n;
}

int ipc_test_sync(int phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2, sysarg_t arg3,
    ipc_data_t *answer)
{
	sysarg_t rc = sys_ipc_call_sync_fast(static_cast<sysarg_t>(phoneid), method, arg1, arg2,
	    arg3, reinterpret_cast<sysarg_t>(answer));
	if (rc != EOK)
		return static_cast<int>(rc);
	return ipc_get_retval(answer);
}
