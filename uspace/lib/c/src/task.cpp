// The task calls.
#include <user/task.h>
#include <user/start.h>
#include <user/string.h>
#include <user/syscall.h>
#include <abi/ipc.h>

uint64_t task_get_id()
{
	return __syscall_task_get_id();
}

long task_set_name(const char *name)
{
	return static_cast<long>(__syscall_task_set_name(sysarg(name), strlen(name)));
}

long task_kill(uint64_t id)
{
	return static_cast<long>(__syscall_task_kill(sysarg(&id)));
}

void task_exit()
{
	__syscall_task_exit(0);
	__builtin_unreachable();
}

namespace {
// What the loader leaves in %o1 (with its argument record in %o0), and the naming service's
// method that takes a program's exit status.
constexpr uint64_t loader_mark = 0x4c4f4144u;
constexpr uint64_t ns_retval = IPC_FIRST_USER_METHOD + 1;

struct loader_args_t {
	uint64_t argc;
	char **argv;
};

bool started_by_loader()
{
	return __entry_regs.o1 == loader_mark && __entry_regs.o0 != 0;
}
}  // namespace

int program_argc()
{
	return started_by_loader()
	    ? static_cast<int>(reinterpret_cast<loader_args_t *>(__entry_regs.o0)->argc)
	    : 0;
}

char *const *program_argv()
{
	return started_by_loader() ? reinterpret_cast<loader_args_t *>(__entry_regs.o0)->argv
	                           : nullptr;
}

void exit(int status)
{
	if (started_by_loader()) {
		ipc_data_t answer;
		(void) __syscall_ipc_call_sync_fast(0, ns_retval, static_cast<uint64_t>(status),
		    __syscall_task_get_id(), 0, sysarg(&answer));
	}
	task_exit();
}
