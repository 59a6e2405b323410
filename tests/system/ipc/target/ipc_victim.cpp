// A client that waits in a synchronous call the server holds until it is killed: its task must
// end once the server answers, and the call never returns to it.
#include "ipc_protocol.h"

#include <user/stdio.h>
#include <user/syscall.h>

using namespace ipc_test_protocol;

int main()
{
	ipc_data_t answer;
	printf("ipc-victim: waiting\n");
	sysarg_t rc = __syscall_ipc_call_sync_fast(0, HOLD, 0, 0, 0, sysarg(&answer));
	printf("ipc-victim: returned %ld\n", static_cast<long>(rc));
	return 0;
}
