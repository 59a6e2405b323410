// The system-call door: accounting around each call, the table, unknown numbers.
#include <syscall/syscall.h>
#include <abi/errno.h>
#include <ddi/ddi.h>
#include <interrupt/interrupt.h>
#include <ipc/event.h>
#include <ipc/irq.h>
#include <ipc/kbox.h>
#include <ipc/sysipc.h>
#include <mm/as.h>
#include <print.h>
#include <proc/program.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <security/cap.h>
#include <synch/futex.h>
#include <sysinfo/sysinfo.h>
#include <the.h>
#include <arch/istate.h>

namespace {

template <typename T>
struct is_pointer_t {
	static constexpr bool value = false;
};
template <typename T>
struct is_pointer_t<T *> {
	static constexpr bool value = true;
};

template <typename T>
struct is_void_t {
	static constexpr bool value = false;
};
template <>
struct is_void_t<void> {
	static constexpr bool value = true;
};

template <typename T>
T syscall_arg(sysarg_t word)
{
	if constexpr (is_pointer_t<T>::value)
		return reinterpret_cast<T>(word);
	else
		return static_cast<T>(word);
}

template <typename R>
sysarg_t syscall_result(R value)
{
	if constexpr (is_pointer_t<R>::value)
		return reinterpret_cast<sysarg_t>(value);
	else
		// Signed results (error codes) reach user space sign-extended.
		return static_cast<sysarg_t>(static_cast<int64_t>(value));
}

template <unsigned long... I>
struct arg_indices {
};

// Every handler keeps its own typed parameters; its table entry converts the six argument words
// to them, so a changed parameter type changes the conversion instead of going unnoticed.
template <auto F, typename Sig = decltype(F)>
struct syscall_entry;

template <auto F, typename R, typename... A>
struct syscall_entry<F, R (*)(A...)> {
	static_assert(sizeof...(A) <= 6, "a system call takes at most six words");

	template <unsigned long... I>
	static sysarg_t invoke(const sysarg_t *args, arg_indices<I...>)
	{
		if constexpr (is_void_t<R>::value) {
			F(syscall_arg<A>(args[I])...);
			return 0;
		} else {
			return syscall_result(F(syscall_arg<A>(args[I])...));
		}
	}

	// Only converts and jumps on: a frame of its own would cost every call a register window
	// and name nothing in a stack trace that the handler's own frame does not.
	[[gnu::optimize("omit-frame-pointer")]] static sysarg_t call(sysarg_t a1, sysarg_t a2,
	    sysarg_t a3, sysarg_t a4, sysarg_t a5, sysarg_t a6)
	{
		const sysarg_t args[6] = {a1, a2, a3, a4, a5, a6};
		return invoke(args, arg_indices<__integer_pack(sizeof...(A))...>{});
	}
};

// The debugger's events take the six words as an array; built only when a debugger is attached,
// so the call without one stores nothing.
[[gnu::noinline, gnu::cold]] void syscall_debug_event(sysarg_t a1, sysarg_t a2, sysarg_t a3,
    sysarg_t a4, sysarg_t a5, sysarg_t a6, sysarg_t id, sysarg_t rc, bool end)
{
	const sysarg_t args[6] = {a1, a2, a3, a4, a5, a6};
	udebug_syscall_event(args, id, rc, end);
}

}  // namespace

sysarg_t sys_unsupported()
{
	return static_cast<sysarg_t>(ENOTSUP);
}

const syshandler_t syscall_table[SYSCALL_COUNT] = {
#define SYSCALL_TABLE_ENTRY(nr, name, fn) syscall_entry<fn>::call,
    SYSCALL_LIST(SYSCALL_TABLE_ENTRY)
#undef SYSCALL_TABLE_ENTRY
};

void syscall_exit_interrupted()
{
	thread_exit();
}

extern "C" sysarg_t syscall_handler(sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4, sysarg_t a5,
    sysarg_t a6, sysarg_t id)
{
	// The thread cannot change under the call: look it up once.
	thread_t *thread = THREAD;

	thread_account_own_cycles(thread, true);

	// A debugger reads the user registers through this while the thread is inside the call;
	// its system-call events and stopping point join here with the debugging protocol.
	thread->udebug.uspace_state = istate_at_kstack(thread->kstack);

	sysarg_t rc = 0;
	bool debugged = udebug_task_debugged(&thread->task->udebug);
	if (debugged) [[unlikely]]
		syscall_debug_event(a1, a2, a3, a4, a5, a6, id, 0, false);
	if (id < SYSCALL_COUNT) [[likely]] {
		rc = syscall_table[id](a1, a2, a3, a4, a5, a6);
	} else {
		printf("Task %lu: Unknown syscall %#lx", static_cast<unsigned long>(TASK->taskid),
		    static_cast<unsigned long>(id));
		task_kill_self(true);
	}

	// A thread told to exit during the call leaves before its debugger hears of the call's end:
	// the result is never delivered, so there is no end to report.
	if (thread->interrupted)
		thread_exit();

	if (debugged) [[unlikely]] {
		syscall_debug_event(a1, a2, a3, a4, a5, a6, id, rc, true);
		// The end of every call of a debugged task is a stopping point.
		udebug_stoppable_begin();
		udebug_stoppable_end();
		// Killed while stopped there: leave now rather than run user code until the next
		// trap.
		if (thread->interrupted)
			thread_exit();
	}

	thread->udebug.uspace_state = nullptr;

	thread_account_own_cycles(thread, false);

	return rc;
}
