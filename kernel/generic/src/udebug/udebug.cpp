// Debugging sessions: the records of a task and its threads, the stopping points where target
// threads cooperate, the events they report, and the end of a session.
#include <udebug/udebug.h>
#include <abi/errno.h>
#include <arch/istate.h>
#include <debug.h>
#include <ipc/ipc.h>
#include <lib/memfnc.h>
#include <lib/str.h>
#include <mm/as.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <synch/synch.h>
#include <syscall/copy.h>
#include <the.h>

// The records debuggers read are the kernel's own.
static_assert(sizeof(udebug_area_t) == sizeof(as_area_info_t));
static_assert(__builtin_offsetof(udebug_area_t, start_addr) ==
    __builtin_offsetof(as_area_info_t, start_addr));
static_assert(__builtin_offsetof(udebug_area_t, size) == __builtin_offsetof(as_area_info_t, size));
static_assert(
    __builtin_offsetof(udebug_area_t, flags) == __builtin_offsetof(as_area_info_t, flags));
static_assert(sizeof(udebug_regs_t) == sizeof(istate_t));
static_assert(__builtin_offsetof(udebug_regs_t, tpc) == __builtin_offsetof(istate_t, tpc));
static_assert(__builtin_offsetof(udebug_regs_t, tnpc) == __builtin_offsetof(istate_t, tnpc));

void udebug_task_init(udebug_task_t *ut)
{
	mutex_initialize(&ut->lock, MUTEX_PASSIVE);
	ut->dt_state = UDEBUG_TS_INACTIVE;
	ut->begin_call = nullptr;
	ut->not_stoppable_count = 0;
	ut->debugger = nullptr;
	ut->evmask = 0;
}

void udebug_thread_initialize(udebug_thread_t *ut)
{
	mutex_initialize(&ut->lock, MUTEX_PASSIVE);
	waitq_initialize(&ut->go_wq);
	condvar_initialize(&ut->active_cv);
	ut->go_call = nullptr;
	for (sysarg_t &arg : ut->syscall_args)
		arg = 0;
	ut->uspace_state = nullptr;
	ut->cur_event = 0;
	ut->go = false;
	ut->stoppable = true;
	ut->active = false;
	ut->ended = false;
}

// Answers a request of the session on the kernel box it came through.
static void udebug_answer(call_t *call, int rc)
{
	ipc_set_retval(&call->data, rc);
	ipc_answer(&TASK->kb.box, call);
}

// Answers the thread's pending go with `event`; the caller holds both debugging locks.
static void udebug_report(udebug_thread_t *ut, udebug_event_t event, sysarg_t a2, sysarg_t a3)
{
	call_t *call = ut->go_call;
	ut->go_call = nullptr;
	ut->go = false;
	ut->cur_event = static_cast<uint32_t>(event);
	ipc_set_arg(&call->data, 1, event);
	ipc_set_arg(&call->data, 2, a2);
	ipc_set_arg(&call->data, 3, a3);
	udebug_answer(call, EOK);
}

// Whether the current thread must wait for go; the caller holds both debugging locks. A thread
// of a task that is being killed never waits: it is on its way out.
static bool udebug_must_wait(udebug_thread_t *ut)
{
	return ut->active && !ut->go && !THREAD->interrupted;
}

// Sleeps until the debugger lets the thread go. A go given between the check and the sleep is
// kept by the queue, so it is never lost; the caller checks again after each wake-up.
static void udebug_wait_for_go(udebug_thread_t *ut)
{
	(void) waitq_sleep_timeout(&ut->go_wq, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_INTERRUPTIBLE);
}

// The count of threads that are not stoppable and each thread's own flag change without the
// debugging locks while no session is beginning or active: a thread first publishes its change,
// then looks at the session state, and a session's begin first publishes its state, then reads
// the count (all sequentially consistent). Either the begin sees the change, or the thread sees
// the session and takes the locked path, which finishes its step as if it had been taken there.
static void udebug_count_stoppable(udebug_task_t *dt, int delta)
{
	__atomic_add_fetch(&dt->not_stoppable_count, static_cast<uint32_t>(delta),
	    __ATOMIC_SEQ_CST);
}

static void udebug_set_stoppable(udebug_thread_t *ut, bool stoppable)
{
	__atomic_store_n(&ut->stoppable, stoppable, __ATOMIC_SEQ_CST);
}

static bool udebug_session_seen(const udebug_task_t *dt)
{
	return __atomic_load_n(&dt->dt_state, __ATOMIC_SEQ_CST) != UDEBUG_TS_INACTIVE;
}

static void udebug_set_state(udebug_task_t *dt, udebug_task_state_t state)
{
	__atomic_store_n(&dt->dt_state, state, __ATOMIC_SEQ_CST);
}

// Steps of a thread that just became stoppable while a session may exist; the caller holds both
// debugging locks.
static void udebug_became_stoppable(udebug_task_t *dt, udebug_thread_t *ut)
{
	if (dt->dt_state == UDEBUG_TS_BEGINNING &&
	    __atomic_load_n(&dt->not_stoppable_count, __ATOMIC_SEQ_CST) == 0) {
		call_t *db_call = dt->begin_call;
		ASSERT(db_call);
		udebug_set_state(dt, UDEBUG_TS_ACTIVE);
		dt->begin_call = nullptr;
		udebug_answer(db_call, EOK);
	} else if (dt->dt_state == UDEBUG_TS_ACTIVE && ut->active && !ut->go && ut->go_call) {
		// A stop that waited for this stopping point.
		udebug_report(ut, UDEBUG_EVENT_STOP, 0, 0);
	}
}

[[gnu::noinline]] static void udebug_stoppable_begin_session(udebug_task_t *dt, udebug_thread_t *ut)
{
	mutex_lock(&dt->lock);
	mutex_lock(&ut->lock);
	udebug_became_stoppable(dt, ut);
	mutex_unlock(&ut->lock);
	mutex_unlock(&dt->lock);
}

// The steps without a session inline, in the stopping points and in the waits of IPC: a task
// nobody debugs pays no call level for them.
[[gnu::always_inline]] static inline void udebug_stoppable_begin_inline()
{
	udebug_task_t *dt = &TASK->udebug;
	udebug_thread_t *ut = &THREAD->udebug;

	ASSERT(ut->stoppable == false);
	// The flag before the count: a stop that finds the session sees the thread stoppable.
	udebug_set_stoppable(ut, true);
	udebug_count_stoppable(dt, -1);
	if (udebug_session_seen(dt)) [[unlikely]]
		udebug_stoppable_begin_session(dt, ut);
}

static void udebug_stoppable_end_session(udebug_task_t *dt, udebug_thread_t *ut);

[[gnu::always_inline]] static inline void udebug_stoppable_end_inline()
{
	udebug_task_t *dt = &TASK->udebug;
	udebug_thread_t *ut = &THREAD->udebug;

	ASSERT(ut->stoppable == true);
	udebug_count_stoppable(dt, 1);
	udebug_set_stoppable(ut, false);
	if (udebug_session_seen(dt)) [[unlikely]]
		udebug_stoppable_end_session(dt, ut);
}

void udebug_stoppable_begin()
{
	udebug_stoppable_begin_inline();
}

void udebug_stoppable_end()
{
	udebug_stoppable_end_inline();
}

[[gnu::noinline]] static void udebug_stoppable_end_session(udebug_task_t *dt, udebug_thread_t *ut)
{
	// A session exists: the thread is stoppable again while it looks at it under the locks,
	// and leaves the stoppable state only when it may go.
	mutex_lock(&dt->lock);
	mutex_lock(&ut->lock);
	udebug_set_stoppable(ut, true);
	udebug_count_stoppable(dt, -1);
	udebug_became_stoppable(dt, ut);
	for (;;) {
		if (!udebug_must_wait(ut))
			break;
		mutex_unlock(&ut->lock);
		mutex_unlock(&dt->lock);
		udebug_wait_for_go(ut);
		mutex_lock(&dt->lock);
		mutex_lock(&ut->lock);
	}
	udebug_count_stoppable(dt, 1);
	ASSERT(ut->stoppable == true);
	udebug_set_stoppable(ut, false);
	mutex_unlock(&ut->lock);
	mutex_unlock(&dt->lock);
}

void udebug_before_thread_runs()
{
	// Only a debugged task pays for the locks; a session that begins after this look finds
	// the thread at its next preemption.
	istate_t *state = THREAD->udebug.uspace_state;
	if (!(THREAD->flags & THREAD_FLAG_USPACE) || !udebug_task_debugged(&TASK->udebug) ||
	    state == nullptr || !istate_from_uspace(state))
		return;
	udebug_stoppable_begin();
	udebug_stoppable_end();
}

bool udebug_wait_begin()
{
	if (!(THREAD->flags & THREAD_FLAG_USPACE))
		return false;
	udebug_stoppable_begin_inline();
	return true;
}

void udebug_wait_end(bool stoppable)
{
	if (stoppable)
		udebug_stoppable_end_inline();
}

void udebug_thread_start()
{
	udebug_task_t *dt = &TASK->udebug;
	udebug_thread_t *ut = &THREAD->udebug;
	// A thread born into a session takes part in it, held until the debugger lets it go.
	mutex_lock(&dt->lock);
	if (dt->dt_state != UDEBUG_TS_INACTIVE) {
		mutex_lock(&ut->lock);
		ut->active = true;
		ut->go = false;
		condvar_broadcast(&ut->active_cv);
		mutex_unlock(&ut->lock);
	}
	mutex_unlock(&dt->lock);
	udebug_stoppable_end();
}

void udebug_syscall_event(const sysarg_t args[6], sysarg_t id, sysarg_t rc, bool end_variant)
{
	udebug_task_t *dt = &TASK->udebug;
	udebug_thread_t *ut = &THREAD->udebug;
	udebug_event_t event = end_variant ? UDEBUG_EVENT_SYSCALL_E : UDEBUG_EVENT_SYSCALL_B;

	mutex_lock(&dt->lock);
	mutex_lock(&ut->lock);
	bool report = ut->active && ut->go && ut->go_call && (dt->evmask & udebug_evmask(event));
	if (report) {
		for (unsigned i = 0; i < 6; i++)
			ut->syscall_args[i] = args[i];
		udebug_report(ut, event, id, end_variant ? rc : 0);
	}
	mutex_unlock(&ut->lock);
	mutex_unlock(&dt->lock);
	if (!report)
		return;

	// Stopped in the event: the thread waits here, stoppable, until it may go on.
	udebug_stoppable_begin();
	udebug_stoppable_end();
}

void udebug_thread_b_event_attach(thread_t *thread, task_t *task)
{
	udebug_task_t *dt = &TASK->udebug;
	udebug_thread_t *ut = &THREAD->udebug;

	mutex_lock(&dt->lock);
	mutex_lock(&ut->lock);
	thread_attach(thread, task);
	// A thread born into a session takes part in it; it waits for a go before its first user
	// instruction.
	if (dt->dt_state != UDEBUG_TS_INACTIVE) {
		thread->udebug.active = true;
		thread->udebug.go = false;
	}
	bool report = ut->active && ut->go && ut->go_call;
	if (report)
		udebug_report(ut, UDEBUG_EVENT_THREAD_B, reinterpret_cast<sysarg_t>(thread), 0);
	mutex_unlock(&ut->lock);
	mutex_unlock(&dt->lock);
	// Stopped in the event: the creator waits at the end of its call for the go.
}

void udebug_thread_e_event()
{
	udebug_task_t *dt = &TASK->udebug;
	udebug_thread_t *ut = &THREAD->udebug;

	mutex_lock(&dt->lock);
	mutex_lock(&ut->lock);
	if (!ut->stoppable) {
		udebug_set_stoppable(ut, true);
		udebug_count_stoppable(dt, -1);
		if (dt->dt_state == UDEBUG_TS_BEGINNING &&
		    __atomic_load_n(&dt->not_stoppable_count, __ATOMIC_SEQ_CST) == 0) {
			call_t *db_call = dt->begin_call;
			udebug_set_state(dt, UDEBUG_TS_ACTIVE);
			dt->begin_call = nullptr;
			udebug_answer(db_call, EOK);
		}
	}
	if (ut->active && ut->go_call)
		udebug_report(ut, UDEBUG_EVENT_THREAD_E, 0, 0);
	ut->active = false;
	ut->cur_event = 0;
	ut->go = false;
	ut->ended = true;
	condvar_broadcast(&ut->active_cv);
	mutex_unlock(&ut->lock);
	mutex_unlock(&dt->lock);
}

void udebug_thread_fault()
{
	udebug_thread_t *ut = &THREAD->udebug;
	udebug_stoppable_begin();
	// Parked until a debugger came and went, or the task is killed.
	mutex_lock(&ut->lock);
	while (!ut->active && !THREAD->interrupted)
		(void) _condvar_wait_timeout(&ut->active_cv, &ut->lock, SYNCH_NO_TIMEOUT,
		    SYNCH_FLAGS_INTERRUPTIBLE);
	while (ut->active && !THREAD->interrupted)
		(void) _condvar_wait_timeout(&ut->active_cv, &ut->lock, SYNCH_NO_TIMEOUT,
		    SYNCH_FLAGS_INTERRUPTIBLE);
	mutex_unlock(&ut->lock);
	udebug_stoppable_end();
}

// The n-th user thread of the task that has not ended, or null; picked under the task lock.
// While the caller holds the task's debugging lock such a thread cannot end.
static thread_t *udebug_nth_thread(task_t *task, size_t n)
{
	thread_t *found = nullptr;
	irq_spinlock_lock(&task->lock, true);
	for (link_t *cur = task->threads.next; cur != &task->threads; cur = cur->next) {
		thread_t *t = list_get_instance(cur, thread_t, th_link);
		if (!(t->flags & THREAD_FLAG_USPACE) || t->udebug.ended)
			continue;
		if (n-- == 0) {
			found = t;
			break;
		}
	}
	irq_spinlock_unlock(&task->lock, true);
	return found;
}

int udebug_task_cleanup(task_t *task)
{
	udebug_task_t *dt = &task->udebug;
	ASSERT(mutex_locked(&dt->lock));
	if (dt->dt_state != UDEBUG_TS_BEGINNING && dt->dt_state != UDEBUG_TS_ACTIVE)
		return EINVAL;

	if (dt->begin_call) {
		ipc_set_retval(&dt->begin_call->data, EINVAL);
		ipc_answer(&task->kb.box, dt->begin_call);
		dt->begin_call = nullptr;
	}
	for (size_t i = 0; thread_t *t = udebug_nth_thread(task, i); i++) {
		udebug_thread_t *ut = &t->udebug;
		mutex_lock(&ut->lock);
		ut->active = false;
		ut->cur_event = 0;
		ut->go = false;
		if (ut->go_call) {
			call_t *call = ut->go_call;
			ut->go_call = nullptr;
			ipc_set_arg(&call->data, 1, UDEBUG_EVENT_FINISHED);
			ipc_set_retval(&call->data, EOK);
			ipc_answer(&task->kb.box, call);
		}
		condvar_broadcast(&ut->active_cv);
		mutex_unlock(&ut->lock);
		waitq_wakeup(&ut->go_wq, WAKEUP_FIRST);
	}
	udebug_set_state(dt, UDEBUG_TS_INACTIVE);
	dt->debugger = nullptr;
	return EOK;
}

static void udebug_begin(call_t *call)
{
	udebug_task_t *dt = &TASK->udebug;
	mutex_lock(&dt->lock);
	if (dt->dt_state != UDEBUG_TS_INACTIVE) {
		mutex_unlock(&dt->lock);
		udebug_answer(call, EBUSY);
		return;
	}
	dt->begin_call = call;
	dt->debugger = call->sender;
	// The state before the count: a thread changing its stoppable state either counted
	// before this read or sees the session and takes the locked path.
	udebug_set_state(dt, UDEBUG_TS_BEGINNING);
	bool now = __atomic_load_n(&dt->not_stoppable_count, __ATOMIC_SEQ_CST) == 0;
	if (now) {
		udebug_set_state(dt, UDEBUG_TS_ACTIVE);
		dt->begin_call = nullptr;
	}
	for (size_t i = 0; thread_t *t = udebug_nth_thread(TASK, i); i++) {
		mutex_lock(&t->udebug.lock);
		t->udebug.active = true;
		condvar_broadcast(&t->udebug.active_cv);
		mutex_unlock(&t->udebug.lock);
	}
	if (now)
		udebug_answer(call, EOK);
	mutex_unlock(&dt->lock);
}

// The thread a request names, checked: it exists, is a user thread of this task taking part in
// the session and has not ended, and its go flag is `go`. On EOK its debugging lock is held. The
// caller holds the task's debugging lock.
static int udebug_thread_check(sysarg_t id, bool go, thread_t **out)
{
	thread_t *t = reinterpret_cast<thread_t *>(id);
	irq_spinlock_lock(&threads_lock, true);
	bool ok = thread_exists(t) && (t->flags & THREAD_FLAG_USPACE) && t->task == TASK &&
	    !t->udebug.ended;
	irq_spinlock_unlock(&threads_lock, true);
	if (!ok)
		return ENOENT;
	mutex_lock(&t->udebug.lock);
	if (!t->udebug.active) {
		mutex_unlock(&t->udebug.lock);
		return ENOENT;
	}
	if (t->udebug.go != go) {
		mutex_unlock(&t->udebug.lock);
		return EINVAL;
	}
	*out = t;
	return EOK;
}

static void udebug_go(call_t *call)
{
	udebug_task_t *dt = &TASK->udebug;
	thread_t *t;
	mutex_lock(&dt->lock);
	int rc = udebug_thread_check(ipc_get_arg(&call->data, 2), false, &t);
	if (rc != EOK) {
		mutex_unlock(&dt->lock);
		udebug_answer(call, rc);
		return;
	}
	t->udebug.go_call = call;
	t->udebug.go = true;
	t->udebug.cur_event = 0;
	mutex_unlock(&t->udebug.lock);
	mutex_unlock(&dt->lock);
	waitq_wakeup(&t->udebug.go_wq, WAKEUP_FIRST);
}

static void udebug_stop(call_t *call)
{
	udebug_task_t *dt = &TASK->udebug;
	thread_t *t;
	mutex_lock(&dt->lock);
	int rc = udebug_thread_check(ipc_get_arg(&call->data, 2), true, &t);
	if (rc == EOK) {
		t->udebug.go = false;
		// A thread at a stopping point stops now; another at its next one.
		if (__atomic_load_n(&t->udebug.stoppable, __ATOMIC_SEQ_CST) && t->udebug.go_call)
			udebug_report(&t->udebug, UDEBUG_EVENT_STOP, 0, 0);
		mutex_unlock(&t->udebug.lock);
	}
	mutex_unlock(&dt->lock);
	udebug_answer(call, rc);
}

// Answers with `size` bytes of `buf` for the debugger's destination in argument 2; the answer
// carries the buffer, which the debugger's side copies out when it collects the answer.
static void udebug_deliver(call_t *call, void *buf, size_t size, sysarg_t needed)
{
	sysarg_t dst = ipc_get_arg(&call->data, 2);
	ipc_set_arg(&call->data, 1, dst);
	ipc_set_arg(&call->data, 2, size);
	ipc_set_arg(&call->data, 3, needed);
	call->buffer = static_cast<uint8_t *>(buf);
	udebug_answer(call, EOK);
}

// The largest block a read may ask for: the kernel heap's.
static constexpr size_t UDEBUG_READ_MAX = 4 << 20;

static void udebug_regs_or_args_read(call_t *call, bool regs)
{
	udebug_task_t *dt = &TASK->udebug;
	thread_t *t;
	mutex_lock(&dt->lock);
	int rc = udebug_thread_check(ipc_get_arg(&call->data, 2), false, &t);
	if (rc != EOK) {
		mutex_unlock(&dt->lock);
		udebug_answer(call, rc);
		return;
	}
	size_t size = regs ? sizeof(istate_t) : sizeof(t->udebug.syscall_args);
	void *buf = malloc(size, 0);
	if (regs) {
		if (t->udebug.uspace_state == nullptr)
			rc = EBUSY;
		else
			memcpy(buf, t->udebug.uspace_state, size);
	} else {
		uint32_t ev = t->udebug.cur_event;
		if (ev != UDEBUG_EVENT_SYSCALL_B && ev != UDEBUG_EVENT_SYSCALL_E)
			rc = EINVAL;
		else
			memcpy(buf, t->udebug.syscall_args, size);
	}
	mutex_unlock(&t->udebug.lock);
	mutex_unlock(&dt->lock);
	if (rc != EOK) {
		free(buf);
		udebug_answer(call, rc);
		return;
	}
	ipc_set_arg(&call->data, 2, ipc_get_arg(&call->data, 3));
	udebug_deliver(call, buf, size, size);
}

static void udebug_thread_read(call_t *call)
{
	udebug_task_t *dt = &TASK->udebug;
	size_t bufsize = ipc_get_arg(&call->data, 3);
	if (bufsize > UDEBUG_READ_MAX) {
		udebug_answer(call, ELIMIT);
		return;
	}
	size_t max = bufsize / sizeof(sysarg_t);
	sysarg_t *ids = static_cast<sysarg_t *>(malloc(max ? max * sizeof(sysarg_t) : 1, 0));
	mutex_lock(&dt->lock);
	if (dt->dt_state != UDEBUG_TS_ACTIVE) {
		mutex_unlock(&dt->lock);
		free(ids);
		udebug_answer(call, EINVAL);
		return;
	}
	size_t n = 0;
	irq_spinlock_lock(&TASK->lock, true);
	for (link_t *cur = TASK->threads.next; cur != &TASK->threads; cur = cur->next) {
		thread_t *t = list_get_instance(cur, thread_t, th_link);
		if (!(t->flags & THREAD_FLAG_USPACE) || t->udebug.ended)
			continue;
		if (n < max)
			ids[n] = reinterpret_cast<sysarg_t>(t);
		n++;
	}
	irq_spinlock_unlock(&TASK->lock, true);
	mutex_unlock(&dt->lock);
	size_t copied = (n < max ? n : max) * sizeof(sysarg_t);
	udebug_deliver(call, ids, copied, n * sizeof(sysarg_t));
}

static void udebug_name_read(call_t *call)
{
	size_t bufsize = ipc_get_arg(&call->data, 3);
	size_t full = str_size(TASK->name) + 1;
	size_t size = bufsize < full ? bufsize : full;
	char *buf = static_cast<char *>(malloc(size ? size : 1, 0));
	memcpy(buf, TASK->name, size);
	udebug_deliver(call, buf, size, full);
}

static void udebug_areas_read(call_t *call)
{
	size_t bufsize = ipc_get_arg(&call->data, 3);
	as_area_info_t *info = nullptr;
	size_t full = 0;
	if (TASK->as)
		as_get_area_info(TASK->as, &info, &full);
	size_t size = bufsize < full ? bufsize : full;
	udebug_deliver(call, info ? info : malloc(1, 0), size, full);
}

static void udebug_mem_read(call_t *call)
{
	udebug_task_t *dt = &TASK->udebug;
	uintptr_t src = ipc_get_arg(&call->data, 3);
	size_t size = static_cast<uint32_t>(ipc_get_arg(&call->data, 4));
	if (size > UDEBUG_READ_MAX) {
		udebug_answer(call, ELIMIT);
		return;
	}
	void *buf = malloc(size ? size : 1, 0);
	mutex_lock(&dt->lock);
	int rc = dt->dt_state == UDEBUG_TS_ACTIVE ? EOK : EBUSY;
	mutex_unlock(&dt->lock);
	if (rc == EOK)
		rc = copy_from_uspace(buf, reinterpret_cast<const void *>(src), size);
	if (rc != EOK) {
		free(buf);
		udebug_answer(call, rc);
		return;
	}
	udebug_deliver(call, buf, size, size);
}

void udebug_call_receive(call_t *call)
{
	udebug_task_t *dt = &TASK->udebug;
	uint32_t op = static_cast<uint32_t>(ipc_get_arg(&call->data, 1));

	// Not part of the protocol: nobody would ever answer it.
	if (op == 0 || op == 4 || op > UDEBUG_M_MEM_READ) {
		udebug_answer(call, ENOTSUP);
		return;
	}
	if (op != UDEBUG_M_BEGIN) {
		mutex_lock(&dt->lock);
		bool theirs = dt->debugger != nullptr && call->sender == dt->debugger;
		mutex_unlock(&dt->lock);
		if (!theirs) {
			udebug_answer(call, EINVAL);
			return;
		}
	}

	switch (op) {
	case UDEBUG_M_BEGIN:
		udebug_begin(call);
		break;
	case UDEBUG_M_END: {
		mutex_lock(&dt->lock);
		int rc = udebug_task_cleanup(TASK);
		mutex_unlock(&dt->lock);
		udebug_answer(call, rc);
		break;
	}
	case UDEBUG_M_SET_EVMASK: {
		mutex_lock(&dt->lock);
		int rc = EINVAL;
		if (dt->dt_state == UDEBUG_TS_ACTIVE) {
			dt->evmask = static_cast<uint32_t>(ipc_get_arg(&call->data, 2));
			rc = EOK;
		}
		mutex_unlock(&dt->lock);
		udebug_answer(call, rc);
		break;
	}
	case UDEBUG_M_GO:
		udebug_go(call);
		break;
	case UDEBUG_M_STOP:
		udebug_stop(call);
		break;
	case UDEBUG_M_ARGS_READ:
		udebug_regs_or_args_read(call, false);
		break;
	case UDEBUG_M_REGS_READ:
		udebug_regs_or_args_read(call, true);
		break;
	case UDEBUG_M_THREAD_READ:
		udebug_thread_read(call);
		break;
	case UDEBUG_M_NAME_READ:
		udebug_name_read(call);
		break;
	case UDEBUG_M_AREAS_READ:
		udebug_areas_read(call);
		break;
	case UDEBUG_M_MEM_READ:
		udebug_mem_read(call);
		break;
	default:
		udebug_answer(call, ENOTSUP);
		break;
	}
}
