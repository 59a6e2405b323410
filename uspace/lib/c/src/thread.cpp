// Threads over sys_thread_create: the start record lives on the heap until the thread runs.
#include <user/thread.h>
#include <user/malloc.h>
#include <user/string.h>
#include <user/syscall.h>
#include <abi/errno.h>
#include <abi/uarg.h>

extern "C" void __thread_entry();

// The record the kernel reads (uarg) and what the thread frees once it runs.
struct thread_start_t {
	uspace_arg_t uarg;
	void *stack;
};

extern "C" [[noreturn]] void __thread_start(thread_start_t *start)
{
	thread_fn_t fn = reinterpret_cast<thread_fn_t>(start->uarg.thread_function);
	void *arg = reinterpret_cast<void *>(start->uarg.thread_arg);
	// The stack stays: the thread runs on it until it exits.
	free(start);
	fn(arg);
	thread_exit();
}

long thread_create(thread_fn_t fn, void *arg, const char *name, uint64_t *id)
{
	return thread_create_len(fn, arg, name, strlen(name), id);
}

long thread_create_len(thread_fn_t fn, void *arg, const char *name, size_t name_len, uint64_t *id)
{
	thread_start_t *start = static_cast<thread_start_t *>(malloc(sizeof(thread_start_t)));
	void *stack = malloc(THREAD_STACK_SIZE);
	if (!start || !stack) {
		free(start);
		free(stack);
		return ENOMEM;
	}
	start->uarg.entry = reinterpret_cast<uint64_t>(&__thread_entry);
	// The kernel puts the stack pointer 8 KiB above the base it is given: the upper half.
	start->uarg.stack = reinterpret_cast<uint64_t>(stack) + THREAD_STACK_SIZE - USTACK_SIZE;
	start->uarg.thread_function = reinterpret_cast<uint64_t>(fn);
	start->uarg.thread_arg = reinterpret_cast<uint64_t>(arg);
	start->uarg.user_arg = reinterpret_cast<uint64_t>(start);
	start->stack = stack;

	long rc = static_cast<long>(
	    __syscall_thread_create(sysarg(&start->uarg), sysarg(name), name_len, sysarg(id)));
	if (rc != EOK) {
		free(start);
		free(stack);
	}
	return rc;
}

void thread_exit()
{
	__syscall_thread_exit(0);
	__builtin_unreachable();
}

uint64_t thread_get_id()
{
	uint64_t id = 0;
	__syscall_thread_get_id(sysarg(&id));
	return id;
}

void thread_usleep(uint32_t usec)
{
	__syscall_thread_usleep(usec);
}
