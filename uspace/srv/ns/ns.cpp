// The naming service: the first init task, reached through phone 0 by every other task. It
// keeps a phone to each registered service and passes client connections on to it; loaders
// spawned for a client wait in a queue of their own.
#include <srv/ns.h>
#include <user/errno.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/syscall.h>

namespace {

constexpr unsigned MAX_SERVICES = 16;
constexpr unsigned MAX_LOADERS = 8;
constexpr unsigned MAX_PENDING = 8;
constexpr unsigned MAX_RETVALS = 32;

struct service_t {
	bool used;
	service_name_t name;
	uint64_t phone;
	uint64_t task;  // the registering task's token: its hang-up removes the entry
};

struct retval_t {
	bool used;
	uint64_t task_id;
	uint64_t status;
};

service_t services[MAX_SERVICES];
uint64_t loaders[MAX_LOADERS];  // phones to loaders that wait for a client
unsigned loader_count;
sysarg_t pending[MAX_PENDING];  // connections to "loader" that wait for one
unsigned pending_count;
retval_t retvals[MAX_RETVALS];
unsigned retval_next;
char list[MAX_SERVICES * (SERVICE_NAME_MAX + 1)];

service_name_t name_of(const ipc_data_t &call)
{
	return service_name_t{{call.args[1], call.args[2]}};
}

bool valid(const service_name_t &n)
{
	char buf[SERVICE_NAME_MAX + 1];
	service_name_unpack(n, buf);
	service_name_t again;
	return service_name_pack(buf, &again) && again.w[0] == n.w[0] && again.w[1] == n.w[1];
}

bool is_loader(const service_name_t &n)
{
	service_name_t l;
	(void) service_name_pack(NS_LOADER_NAME, &l);
	return n.w[0] == l.w[0] && n.w[1] == l.w[1];
}

service_t *find(const service_name_t &n)
{
	for (service_t &s : services)
		if (s.used && s.name.w[0] == n.w[0] && s.name.w[1] == n.w[1])
			return &s;
	return nullptr;
}

// Hands one waiting connection to one waiting loader; the loader's phone is ours no more.
void match_loaders()
{
	while (loader_count && pending_count) {
		uint64_t phone = loaders[0];
		sysarg_t id = pending[0];
		memmove(loaders, loaders + 1, (--loader_count) * sizeof(loaders[0]));
		memmove(pending, pending + 1, (--pending_count) * sizeof(pending[0]));
		// Routed from us, so the loader can tell our hang-up that follows from its
		// client's. A failed forward is answered by the kernel.
		(void) __syscall_ipc_forward_fast(id, phone, 0, 0, 0, IPC_FF_ROUTE_FROM_ME);
		__syscall_ipc_hangup(phone);
	}
}

void do_register(sysarg_t id, const ipc_data_t &call)
{
	service_name_t n = name_of(call);
	uint64_t phone = call.args[5];
	if (!valid(n)) {
		__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(EINVAL));
		return;
	}
	if (is_loader(n)) {
		if (loader_count == MAX_LOADERS) {
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
			return;
		}
		if (__syscall_ipc_answer_fast(id, EOK) != EOK)
			return;
		loaders[loader_count++] = phone;
		match_loaders();
		return;
	}
	if (find(n)) {
		__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(EEXISTS));
		return;
	}
	for (service_t &s : services) {
		if (!s.used) {
			if (__syscall_ipc_answer_fast(id, EOK) != EOK)
				return;
			s = service_t{true, n, phone, call.task};
			return;
		}
	}
	__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
}

void do_connect(sysarg_t id, const ipc_data_t &call)
{
	service_name_t n = name_of(call);
	if (is_loader(n)) {
		if (pending_count == MAX_PENDING) {
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
			return;
		}
		pending[pending_count++] = id;
		match_loaders();
		return;
	}
	service_t *s = find(n);
	if (!s) {
		__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ENOENT));
		return;
	}
	// The service sees its name in arg1-2 (a fast forward of a kernel method sets arg1-3); a
	// failed forward is answered by the kernel.
	(void) __syscall_ipc_forward_fast(id, s->phone, call.args[1], call.args[2], 0, IPC_FF_NONE);
}

void do_list(sysarg_t id, const ipc_data_t &call)
{
	size_t len = 0;
	for (const service_t &s : services) {
		if (!s.used)
			continue;
		service_name_unpack(s.name, list + len);
		len += strlen(list + len) + 1;
	}
	size_t size = call.args[2] < len ? call.args[2] : len;
	__syscall_ipc_answer_fast(id, EOK, sysarg(list), size);
}

void do_retval(sysarg_t id, const ipc_data_t &call)
{
	retval_t &r = retvals[retval_next++ % MAX_RETVALS];
	r = retval_t{true, call.args[2], call.args[1]};
	__syscall_ipc_answer_fast(id, EOK);
}

void do_wait(sysarg_t id, const ipc_data_t &call)
{
	for (retval_t &r : retvals) {
		if (r.used && r.task_id == call.args[1]) {
			r.used = false;
			__syscall_ipc_answer_fast(id, EOK, r.status);
			return;
		}
	}
	__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ENOENT));
}

// A service that went away leaves its names.
void do_hangup(sysarg_t id, const ipc_data_t &call)
{
	for (service_t &s : services) {
		if (s.used && s.task == call.task) {
			__syscall_ipc_hangup(s.phone);
			s.used = false;
		}
	}
	__syscall_ipc_answer_fast(id, EOK);
}

}  // namespace

int main()
{
	printf("ns: naming service ready\n");
	for (;;) {
		ipc_data_t call;
		sysarg_t id = __syscall_ipc_wait_for_call(sysarg(&call), 0, 0);
		if (id == 0 || (id & IPC_CALLID_KIND_MASK))
			continue;
		switch (call.args[0]) {
		case IPC_M_CONNECT_TO_ME:
			do_register(id, call);
			break;
		case IPC_M_CONNECT_ME_TO:
			do_connect(id, call);
			break;
		case IPC_M_DATA_READ:
			do_list(id, call);
			break;
		case NS_RETVAL:
			do_retval(id, call);
			break;
		case NS_WAIT:
			do_wait(id, call);
			break;
		case IPC_M_PHONE_HUNGUP:
			do_hangup(id, call);
			break;
		default:
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ENOTSUP));
			break;
		}
	}
}
