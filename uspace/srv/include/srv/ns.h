// The naming service's protocol. The naming service is the first init task, so phone 0 of every
// other task reaches it.
//
// Register:  IPC_M_CONNECT_TO_ME, arg1-2 the name (names.h). The service's answer box then gets
//            the connections of its clients. Answers EOK, EEXISTS (the name is taken), ELIMIT
//            (no room), EINVAL (a bad name). A task registers any number of names.
//            The name "loader" is special: each spawned program loader registers under it,
//            and each connection to "loader" takes one of them (it waits for one).
// Connect:   IPC_M_CONNECT_ME_TO, arg1-2 the name. Forwarded to the service, whose answer gives
//            the client its phone (answer arg5); ENOENT when no service has that name.
// List:      IPC_M_DATA_READ, arg1 a buffer, arg2 its size: the registered names one after
//            another, each ending in a NUL, cut to the size (loaders waiting are not listed).
// NS_RETVAL: arg1 the exit status, arg2 the task id of the caller (sent by the runtime of
//            programs the loader started when they end); answers EOK. The naming service
//            cannot check the id: the status is a report, not a proof.
// NS_WAIT:   arg1 a task id. EOK with arg1 = the status once that task sent NS_RETVAL, ENOENT
//            when it did not (yet); each status is given out once.
#pragma once

#include <abi/ipc.h>
#include <srv/names.h>

constexpr uint64_t NS_RETVAL = IPC_FIRST_USER_METHOD + 1;
constexpr uint64_t NS_WAIT = IPC_FIRST_USER_METHOD + 2;

constexpr char NS_LOADER_NAME[] = "loader";
