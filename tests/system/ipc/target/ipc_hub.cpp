// The hub, the first init task: a server written with the IPC library. It echoes, holds calls,
// forwards, calls back, takes and serves data transfers the way argument 3 asks, maps areas
// shared out to it and shares one in, and counts hang-ups. It runs until it is killed.
#include "ipc_protocol.h"

#include <abi/as.h>
#include <user/ipclib.h>
#include <user/stdio.h>
#include <user/syscall.h>

using namespace ipc_test_protocol;

namespace {

uint8_t buf[DATA_XFER_LIMIT + 1];

struct hub_t {
	ipc_callid_t held[64];
	unsigned nheld;
	int callback = -1;
	uint64_t hungups;
	uint64_t answered;
	uint64_t shared_ok;
	bool area_in;
};

bool xfer_ok(uint64_t n, uint64_t mode)
{
	if (mode == hub::XFER_ANY)
		return true;
	for (size_t i = 0; i < n; i++) {
		if (buf[i] != byte(i))
			return false;
	}
	return true;
}

uint64_t xfer_size(uint64_t asked, uint64_t mode)
{
	if (mode == hub::XFER_HALF)
		return asked / 2;
	if (mode == hub::XFER_MORE)
		return asked + 1;
	return asked;
}

// Every page of the area just mapped holds its mark; the hub writes its own mark after it.
uint64_t touch_shared()
{
	auto *area = reinterpret_cast<volatile uint8_t *>(hub::SHARE_DST);
	uint64_t ok = 0;
	for (size_t p = 0; p < hub::SHARE_SIZE / hub::PAGE; p++) {
		if (area[p * hub::PAGE] == hub::page_mark(p))
			ok++;
		area[p * hub::PAGE + 1] = hub::page_mark(p);
	}
	return ok;
}

void ignore_answer(void *, long, const ipc_data_t *)
{
}

bool handle(void *ctx, ipc_callid_t id, ipc_data_t *call)
{
	auto *h = static_cast<hub_t *>(ctx);
	if (ipc::is_notification(id))
		return true;
	h->answered++;
	uint64_t a1 = call->args[1], a2 = call->args[2], a3 = call->args[3];
	switch (ipc::method(call)) {
	case hub::ECHO:
		(void) ipc::answer(id, EOK, a1 + 1, a2 + 2);
		break;
	case hub::TOKEN:
		(void) ipc::answer(id, EOK, call->task);
		break;
	case hub::HOLD:
		if (h->nheld < sizeof(h->held) / sizeof(h->held[0]))
			h->held[h->nheld++] = id;
		else
			(void) ipc::answer(id, ELIMIT);
		break;
	case hub::RELEASE: {
		unsigned n = h->nheld;
		for (unsigned i = 0; i < n; i++)
			(void) ipc::answer(h->held[i], EOK, i);
		h->nheld = 0;
		(void) ipc::answer(id, EOK, n);
		break;
	}
	case hub::FORWARD:
		switch (a1) {
		case hub::FWD_PLAIN:
			(void) ipc::forward(id, h->callback, hub::ECHO, a2, 0);
			break;
		case hub::FWD_ROUTE:
			(void) ipc::forward(id, h->callback, hub::ECHO, a2, 0,
			    IPC_FF_ROUTE_FROM_ME);
			break;
		case hub::FWD_BAD_PHONE:
			(void) ipc::forward(id, static_cast<int>(IPC_MAX_PHONES), hub::ECHO);
			break;
		default:
			(void) ipc::forward(id, h->callback, IPC_M_DATA_WRITE, sysarg(buf), 1);
			break;
		}
		break;
	case hub::CALLBACK: {
		ipc_data_t answer;
		long rc = ipc::call_sync(h->callback, hub::ECHO, a1, 0, 0, &answer);
		(void) ipc::answer(id, rc, answer.args[1]);
		break;
	}
	case hub::CALLBACK_ASYNC: {
		(void) ipc::call_async(h->callback, hub::ECHO, a1, 0, 0, 0, ignore_answer);
		for (unsigned i = 0; i < h->nheld; i++)
			(void) ipc::answer(h->held[i], EOK, i);
		h->nheld = 0;
		(void) ipc::answer(id, EOK);
		break;
	}
	case hub::SLAM:
		(void) ipc::answer(id, EHANGUP);
		break;
	case hub::HUNGUPS:
		(void) ipc::answer(id, EOK, h->hungups);
		break;
	case hub::SHARED_SUM:
		(void) ipc::answer(id, EOK, h->shared_ok);
		break;
	case hub::COUNT:
		(void) ipc::answer(id, EOK, h->answered);
		break;
	case IPC_M_PHONE_HUNGUP:
		h->hungups++;
		(void) ipc::answer(id, EOK);
		break;
	case IPC_M_CONNECT_ME_TO:
		(void) ipc::answer(id, a1 == hub::CONNECT_REFUSE ? ELIMIT : EOK);
		break;
	case IPC_M_CONNECT_TO_ME:
		if (h->callback >= 0)
			(void) ipc::hangup(h->callback);
		h->callback = ipc::offered_phone(call);
		(void) ipc::answer(id, EOK);
		break;
	case IPC_M_DATA_WRITE: {
		uint64_t n = xfer_size(ipc::data_size(call), a3);
		long rc = ipc::data_write_accept(id, buf, n);
		if (rc == EOK && n <= ipc::data_size(call) && !xfer_ok(n, a3))
			printf("FAIL ipc-hub: data write of %lu bytes arrived changed\n", n);
		break;
	}
	case IPC_M_DATA_READ: {
		for (size_t i = 0; i <= ipc::data_size(call) && i <= DATA_XFER_LIMIT; i++)
			buf[i] = byte(i);
		(void) ipc::data_read_accept(id, buf, xfer_size(ipc::data_size(call), a3));
		break;
	}
	case IPC_M_SHARE_OUT: {
		if (ipc::share_out_accept(id, reinterpret_cast<void *>(hub::SHARE_DST)) == EOK) {
			h->shared_ok = touch_shared();
			(void) __syscall_as_area_destroy(hub::SHARE_DST);
		}
		break;
	}
	case IPC_M_SHARE_IN: {
		if (!h->area_in) {
			h->area_in = __syscall_as_area_create(hub::SHARE_SRC, hub::SHARE_SIZE,
			                 AS_AREA_READ | AS_AREA_WRITE) == hub::SHARE_SRC;
			auto *area = reinterpret_cast<uint8_t *>(hub::SHARE_SRC);
			for (size_t p = 0; h->area_in && p < hub::SHARE_SIZE / hub::PAGE; p++)
				area[p * hub::PAGE] = hub::page_mark(p);
		}
		unsigned flags = a3 ? static_cast<unsigned>(a3) : AS_AREA_READ;
		(void) ipc::share_in_accept(id, reinterpret_cast<void *>(hub::SHARE_SRC), flags);
		break;
	}
	default:
		(void) ipc::answer(id, ENOTSUP);
		break;
	}
	return true;
}

}  // namespace

int main()
{
	static hub_t h;
	printf("ipc-hub: serving\n");
	ipc::serve(handle, &h);
	return 0;
}
