#include <srv/client.h>
#include <srv/console.h>
#include <srv/loader.h>
#include <srv/ns.h>
#include <srv/names.h>
#include <user/errno.h>
#include <user/stdio.h>
#include <user/syscall.h>
#include <user/thread.h>
#include <stdarg.h>

namespace {
long console_phone = -1;

long call(uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3, ipc_data_t *answer)
{
	if (console_phone < 0) {
		long rc = console_open();
		if (rc < 0)
			return rc;
	}
	sysarg_t rc = __syscall_ipc_call_sync_fast(static_cast<sysarg_t>(console_phone), method, a1,
	    a2, a3, sysarg(answer));
	if (rc != EOK)
		return static_cast<long>(rc);
	return static_cast<long>(answer->args[0]);
}
}  // namespace

long service_connect(const char *name, bool wait)
{
	service_name_t n;
	if (!service_name_pack(name, &n))
		return EINVAL;
	for (;;) {
		ipc_data_t answer;
		sysarg_t rc = __syscall_ipc_call_sync_fast(0, IPC_M_CONNECT_ME_TO, n.w[0], n.w[1],
		    0, sysarg(&answer));
		if (rc != EOK)
			return static_cast<long>(rc);
		long result = static_cast<long>(answer.args[0]);
		if (result == EOK)
			return static_cast<long>(answer.args[5]);
		if (result != ENOENT || !wait)
			return result;
		thread_usleep(10000);
	}
}

long console_open()
{
	if (console_phone >= 0)
		return EOK;
	long phone = service_connect(CONSOLE_NAME, true);
	if (phone < 0)
		return phone;
	console_phone = phone;
	return EOK;
}

long console_write(const void *buf, size_t size)
{
	ipc_data_t answer;
	return call(IPC_M_DATA_WRITE, sysarg(buf), size, 0, &answer);
}

int console_printf(const char *fmt, ...)
{
	// Not on the stack, which is small; programs print from one thread.
	static char buf[2048];
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof(buf) ? n : sizeof(buf) - 1);
	(void) console_write(buf, len);
	return n;
}

long console_read(void *buf, size_t size, uint64_t mode)
{
	ipc_data_t answer;
	long rc = call(IPC_M_DATA_READ, sysarg(buf), size, mode, &answer);
	if (rc != EOK)
		return rc;
	return static_cast<long>(answer.args[2]);
}

long console_interrupted()
{
	ipc_data_t answer;
	long rc = call(CONSOLE_INTR, 0, 0, 0, &answer);
	return rc == EOK ? static_cast<long>(answer.args[1]) : rc;
}

long console_kcon()
{
	ipc_data_t answer;
	return call(CONSOLE_KCON, 0, 0, 0, &answer);
}

long loader_spawn(const char *name, size_t name_len, const void *block, size_t len)
{
	long rc = static_cast<long>(__syscall_program_spawn_loader(sysarg(name), name_len));
	if (rc != EOK)
		return rc;
	long phone = service_connect(NS_LOADER_NAME, false);
	if (phone < 0)
		return phone;
	ipc_data_t answer;
	rc = static_cast<long>(__syscall_ipc_call_sync_fast(static_cast<sysarg_t>(phone),
	    IPC_M_DATA_WRITE, sysarg(block), len, 0, sysarg(&answer)));
	if (rc == EOK)
		rc = static_cast<long>(answer.args[0]);
	if (rc == EOK) {
		rc = static_cast<long>(__syscall_ipc_call_sync_fast(static_cast<sysarg_t>(phone),
		    LOADER_RUN, 0, 0, 0, sysarg(&answer)));
		if (rc == EOK)
			rc = static_cast<long>(answer.args[0]);
	}
	__syscall_ipc_hangup(static_cast<sysarg_t>(phone));
	return rc == EOK ? static_cast<long>(answer.args[1]) : rc;
}
