// The README's minimal client written with the IPC library, booted by the system tests as it is.
// The client, a later init task.
#include <user/ipclib.h>
#include <user/stdio.h>

constexpr uint64_t ECHO = IPC_FIRST_USER_METHOD;

void answered(void *, long rc, const ipc_data_t *answer)
{
	printf("async: %ld %lu\n", rc, answer->args[1]);
}

int main()
{
	ipc_data_t answer;
	long rc = ipc::call_sync(IPC_PHONE_NS, ECHO, 41, 0, 0, &answer);  // EOK, args[1] 42
	int phone = ipc::connect_me_to(IPC_PHONE_NS);                     // a phone of its own
	ipc_callid_t id = ipc::call_async(phone, ECHO, 1);                // waited for below
	if (ipc::callid_failed(ipc::call_async(phone, ECHO, 2, 0, 0, 0, answered, nullptr)))
		return 1;
	rc = ipc::wait_answer(id, &answer);  // the callback may run meanwhile
	while (ipc::outstanding() > 0)
		(void) ipc::collect_answers(1000);
	if (rc == EOK)
		rc = ipc::data_write(phone, "hello", 6);
	(void) ipc::hangup(phone);  // the server gets IPC_M_PHONE_HUNGUP
	printf("client: %s\n", rc == EOK ? "done" : "failed");
	return rc == EOK ? 0 : 1;
}
