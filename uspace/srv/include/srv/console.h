// The console service's protocol (registered as "console"). Clients connect by name at the
// naming service; every connection is one client.
//
// CONSOLE_WRITE:   IPC_M_DATA_WRITE of the bytes to print (a line feed prints as CR LF).
// CONSOLE_READ:    IPC_M_DATA_READ, arg1 the buffer, arg2 its size, arg3 the mode:
//                  CONSOLE_MODE_LINE: the service echoes, handles Backspace, and answers once
//                  Enter ends a line (the line with its '\n', cut to the size);
//                  CONSOLE_MODE_RAW: answers with the keys typed so far, at least one, no echo.
//                  Reads wait in the order they came. Ctrl-C (outside raw mode) answers every
//                  waiting read with EINTR and raises the interrupt mark.
// CONSOLE_INTR:    EOK with arg1 = 1 when Ctrl-C was typed since the last CONSOLE_INTR (the
//                  mark is cleared), 0 otherwise. The shell asks while a program runs in the
//                  foreground.
// CONSOLE_KCON:    hands the console back to the kernel console; its `continue` gives it back to
//                  user space. Answered once the kernel has released the console again.
#pragma once

#include <abi/ipc.h>

constexpr uint64_t CONSOLE_INTR = IPC_FIRST_USER_METHOD + 0x200;
constexpr uint64_t CONSOLE_KCON = IPC_FIRST_USER_METHOD + 0x201;
constexpr uint64_t CONSOLE_MODE_LINE = 0;
constexpr uint64_t CONSOLE_MODE_RAW = 1;
constexpr char CONSOLE_NAME[] = "console";
