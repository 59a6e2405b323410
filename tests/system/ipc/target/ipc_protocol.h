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

// The hub, the first init task of the method, orphan and stress tests, served with the IPC
// library. Its methods and what it answers:
namespace hub {

constexpr uint64_t ECHO = IPC_FIRST_USER_METHOD;  // EOK, arg1 + 1, arg2 + 2
constexpr uint64_t TOKEN = ECHO + 10;             // EOK, the sender's task token
constexpr uint64_t HOLD = ECHO + 11;              // kept until RELEASE (or the hub dies)
constexpr uint64_t RELEASE = ECHO + 12;           // answers every held call EOK; EOK, how many
constexpr uint64_t FORWARD = ECHO + 13;   // forwarded through the callback phone as ECHO; arg1:
                                          // a FWD_* mode
constexpr uint64_t CALLBACK = ECHO + 14;  // a synchronous ECHO of arg1 through the callback phone;
                                          // EOK, what it answered
constexpr uint64_t SLAM = ECHO + 15;      // answered EHANGUP: the phone is slammed
constexpr uint64_t HUNGUPS = ECHO + 16;   // EOK, how many IPC_M_PHONE_HUNGUP it got
constexpr uint64_t SHARED_SUM = ECHO + 17;  // EOK, the pages of the area shared out last that
                                            // held their pattern (each page touched)
constexpr uint64_t COUNT = ECHO + 18;       // EOK, requests answered so far
// Sends an asynchronous ECHO of arg1 through the callback phone, then answers every held call
// and this one: the caller's box has a request queued before two answers.
constexpr uint64_t CALLBACK_ASYNC = ECHO + 19;

// Argument 1 of FORWARD.
constexpr uint64_t FWD_PLAIN = 0;
constexpr uint64_t FWD_ROUTE = 1;      // with IPC_FF_ROUTE_FROM_ME
constexpr uint64_t FWD_BAD_PHONE = 2;  // through no phone: the caller gets EFORWARD
constexpr uint64_t FWD_TO_SYSTEM = 3;  // rewritten to IPC_M_DATA_WRITE: refused, EFORWARD

// Argument 3 of IPC_M_DATA_WRITE and IPC_M_DATA_READ: how the hub answers.
constexpr uint64_t XFER_FULL = 0;  // all of it, the bytes byte(i)
constexpr uint64_t XFER_HALF = 1;  // half of it
constexpr uint64_t XFER_MORE = 2;  // one byte more than asked: ELIMIT
constexpr uint64_t XFER_ANY = 3;   // all of it, not compared (stress)

// Argument 1 of IPC_M_CONNECT_ME_TO: refused with ELIMIT.
constexpr uint64_t CONNECT_REFUSE = 1;

// Where the hub maps areas shared out to it, and the area it shares in, of SHARE_SIZE bytes.
constexpr uintptr_t SHARE_DST = 0x50000000;
constexpr uintptr_t SHARE_SRC = 0x51000000;
constexpr size_t SHARE_SIZE = 65536;
constexpr size_t PAGE = 8192;

inline uint8_t page_mark(size_t page)
{
	return static_cast<uint8_t>(0xa0 + page);
}

}  // namespace hub
