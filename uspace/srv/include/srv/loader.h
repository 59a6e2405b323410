// The program loader's protocol. A spawner starts a loader with sys_program_spawn_loader, then
// connects to the name "loader" at the naming service (each connection reaches one fresh
// loader) and through that phone:
//
// LOADER_RUN: first an IPC_M_DATA_WRITE of the argument block (at most LOADER_ARGS_MAX bytes):
//             the program's name and its arguments, each ending in a NUL; then the call
//             LOADER_RUN. The loader finds the program in the RAM disk, builds its address
//             space and answers EOK with arg1 = the program's task id just before it enters
//             it (the task becomes the program). Any failure is answered with an error code and
//             the loader ends, leaving nothing behind:
//               ENOENT    no RAM disk, or no such program in it
//               EINVAL    not an ELF program for this machine, or a truncated image
//               ENOTSUP   an ELF image of a kind the loader does not load
//               ENOMEM    the address space could not be built
//               ELIMIT    no argument block, or too many arguments
// A hang-up before LOADER_RUN ends the loader.
//
// A program started so sees argc and argv in main's arguments (start.h) and reports its exit
// status to the naming service (NS_RETVAL).
#pragma once

#include <abi/ipc.h>

constexpr uint64_t LOADER_RUN = IPC_FIRST_USER_METHOD + 0x100;
constexpr uint64_t LOADER_ARGS_MAX = 1024;
constexpr uint64_t LOADER_ARGC_MAX = 32;
// The loader enters a program with %o0 = the argument record below and %o1 = this mark.
constexpr uint64_t LOADER_ENTRY_MARK = 0x4c4f4144u;  // "LOAD"

struct loader_args_t {
	uint64_t argc;
	char **argv;  // argc pointers and a null one
};
