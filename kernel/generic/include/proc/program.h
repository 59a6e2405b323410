// Programs: a task with one user thread built from an ELF image, and the user-space loader.
#pragma once

#include <typedefs.h>

struct as_t;
struct task_t;
struct thread_t;

struct program_t {
	task_t *task;  // null when no task was created (the image was the loader)
	thread_t *main_thread;
};

// The loader's image, registered at most once by the first image that needs an interpreter.
extern const void *program_loader;

[[nodiscard]] int program_create(as_t *as, uintptr_t entry_addr, const char *name, program_t *prg);
// image: a kernel address, size bytes long.
[[nodiscard]] int program_create_from_image(const void *image, size_t size, const char *name,
    program_t *prg);
[[nodiscard]] int program_create_loader(program_t *prg, const char *name);
void program_ready(program_t *prg);

sysarg_t sys_program_spawn_loader(const char *uspace_name, size_t name_len);
