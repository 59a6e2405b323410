// The IPC test server, the first init task: answers the client's calls, takes its data writes,
// serves its data reads, holds calls until their sender hangs up, and ends then.
#include "ipc_protocol.h"
#include "utest.h"

#include <user/syscall.h>
#include <abi/errno.h>

using namespace utest;
using namespace ipc_test_protocol;

namespace {

uint8_t buf[DATA_XFER_LIMIT];

sysarg_t answer(sysarg_t id, long rc, sysarg_t a1 = 0, sysarg_t a2 = 0)
{
	return __syscall_ipc_answer_fast(id, static_cast<sysarg_t>(rc), a1, a2, 0, 0);
}

}  // namespace

int main()
{
	program = "ipc-server";
	bool party = false;
	sysarg_t held[IPC_MAX_ASYNC_CALLS];
	size_t nheld = 0;
	for (bool done = false; !done;) {
		ipc_data_t data;
		sysarg_t where = party ? UNMAPPED : sysarg(&data);
		sysarg_t id = __syscall_ipc_wait_for_call(where, 0, 0);
		if (party) {
			// The request went nowhere: its sender got EPARTY and nothing is returned
			// here.
			EXPECT_EQ(id, 0);
			party = false;
			continue;
		}
		if (id == 0 || (id & IPC_CALLID_KIND_MASK))
			continue;
		switch (data.args[0]) {
		case ECHO:
			EXPECT_EQ(answer(id, EOK, data.args[1] + 1, data.args[2] + 2), EOK);
			break;
		case PARTY:
			party = true;
			EXPECT_EQ(answer(id, EOK), EOK);
			break;
		case IPC_M_DATA_WRITE: {
			for (size_t i = 0; i < SIZE; i++)
				buf[i] = 0;
			bool bad = data.args[3] == BAD_DEST;
			EXPECT_EQ(answer(id, EOK, bad ? UNMAPPED : sysarg(buf), data.args[2]), EOK);
			if (!bad && data.args[3] != UNCHECKED) {
				bool same = data.args[2] == SIZE;
				for (size_t i = 0; same && i < SIZE; i++)
					same = buf[i] == byte(i);
				EXPECT(same);
			}
			break;
		}
		case IPC_M_DATA_READ:
			for (size_t i = 0; i < SIZE; i++)
				buf[i] = byte(i);
			EXPECT_EQ(
			    answer(id, EOK, sysarg(buf), data.args[2] < SIZE ? data.args[2] : SIZE),
			    EOK);
			break;
		case IPC_M_SHARE_OUT: {
			// Mapped, every page touched, and unmapped again.
			if (answer(id, EOK, hub::SHARE_DST) == EOK) {
				auto *area = reinterpret_cast<volatile uint8_t *>(hub::SHARE_DST);
				for (size_t off = 0; off < data.args[2]; off += hub::PAGE)
					area[off] = area[off] + 1;
				EXPECT_EQ(__syscall_as_area_destroy(hub::SHARE_DST), EOK);
			}
			break;
		}
		case HOLD:
			EXPECT(nheld < IPC_MAX_ASYNC_CALLS);
			if (nheld < IPC_MAX_ASYNC_CALLS)
				held[nheld++] = id;
			break;
		case IPC_M_PHONE_HUNGUP:
			// A sender that hung up may still wait for what it sent.
			for (size_t i = 0; i < nheld; i++)
				EXPECT_EQ(answer(held[i], EOK), EOK);
			nheld = 0;
			EXPECT_EQ(answer(id, EOK), EOK);
			done = true;
			break;
		default:
			EXPECT_EQ(answer(id, ENOTSUP), EOK);
			break;
		}
	}
	return summary();
}
