// The protocol between the IPC test programs: methods, sizes and the bytes they move.
#pragma once

#include <abi/ipc.h>
#include <stdint.h>

namespace ipc_test_protocol {

constexpr uint64_t ECHO = IPC_FIRST_USER_METHOD;  // answers EOK, arg1 + 1, arg2 + 2
constexpr uint64_t PARTY =
    ECHO + 1;  // answered EOK; the server takes the next request into no memory
constexpr uint64_t BAD_DEST = ECHO + 2;   // a data write answered with an unmapped destination
constexpr uint64_t HOLD = ECHO + 3;       // kept unanswered until its sender hangs up
constexpr uint64_t UNCHECKED = ECHO + 4;  // in argument 3 of a data write: taken, not compared
constexpr size_t SIZE = 100;

inline uint8_t byte(size_t i)
{
	return static_cast<uint8_t>(i * 13 + 5);
}

}  // namespace ipc_test_protocol
