// The README's minimal server written with the IPC library, booted by the system tests as it is.
// The server, the first init task: echoes, and takes data writes of up to 64 bytes.
#include <user/ipclib.h>
#include <user/stdio.h>

constexpr uint64_t ECHO = IPC_FIRST_USER_METHOD;  // answers EOK, arg1 + 1
char text[64];

bool serve(void *, ipc_callid_t id, ipc_data_t *call)
{
	if (ipc::is_notification(id))
		return true;
	switch (ipc::method(call)) {
	case ECHO:
		(void) ipc::answer(id, EOK, call->args[1] + 1);
		break;
	case IPC_M_DATA_WRITE:  // the answer may take fewer bytes than were sent
		if (ipc::data_write_accept(id, text,
		        ipc::data_size(call) < 63 ? ipc::data_size(call) : 63) == EOK)
			printf("server: %s\n", text);
		break;
	case IPC_M_CONNECT_ME_TO:  // accepting gives the caller a new phone
	case IPC_M_PHONE_HUNGUP:
		(void) ipc::answer(id, EOK);
		break;
	default:
		(void) ipc::answer(id, ENOTSUP);
	}
	return true;
}

int main()
{
	ipc::serve(serve, nullptr);
	return 0;
}
