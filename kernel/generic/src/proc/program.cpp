// Programs: an address space from an ELF image, a task with its user stack and its first thread.
#include <proc/program.h>
#include <abi/errno.h>
#include <abi/uarg.h>
#include <lib/elf.h>
#include <main/uinit.h>
#include <mm/as.h>
#include <mm/slab.h>
#include <print.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <security/cap.h>
#include <syscall/copy.h>
#include <the.h>

const void *program_loader = nullptr;
static size_t program_loader_size = 0;

static_assert(USTACK_SIZE == 8192);

int program_create(as_t *as, uintptr_t entry_addr, const char *name, program_t *prg)
{
	uspace_arg_t *kernel_uarg = static_cast<uspace_arg_t *>(malloc(sizeof(uspace_arg_t), 0));
	kernel_uarg->entry = entry_addr;
	kernel_uarg->stack = USTACK_ADDRESS;
	kernel_uarg->thread_function = 0;
	kernel_uarg->thread_arg = 0;
	kernel_uarg->user_arg = 0;

	// The task comes with the creator's reference, which keeps it alive while it is built.
	prg->task = task_create(as, name);
	prg->main_thread = nullptr;
	if (!prg->task) {
		free(kernel_uarg);
		return ELIMIT;
	}

	as_area_t *stack = as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE,
	    USTACK_SIZE, USTACK_ADDRESS, AS_AREA_ATTR_NONE, &anon_backend, nullptr);
	if (!stack) {
		// Nothing stays registered: dropping the creator's reference destroys the task and,
		// with it, the address space.
		free(kernel_uarg);
		task_release(prg->task);
		prg->task = nullptr;
		return ENOMEM;
	}

	prg->main_thread =
	    thread_create(uinit, kernel_uarg, prg->task, THREAD_FLAG_USPACE, "uinit", false);
	if (!prg->main_thread) {
		free(kernel_uarg);
		task_release(prg->task);
		prg->task = nullptr;
		return ELIMIT;
	}

	// The main thread holds the task now.
	task_release(prg->task);
	return EOK;
}

int program_create_from_image(const void *image, size_t size, const char *name, program_t *prg)
{
	as_t *as = as_create(0);
	if (!as)
		return ENOMEM;

	int rc = elf_load(static_cast<const elf_header_t *>(image), size, as, ELD_F_NONE);
	if (rc != EE_OK) {
		as_destroy(as);
		prg->task = nullptr;
		prg->main_thread = nullptr;
		if (rc != EE_LOADER)
			return ENOTSUP;
		if (program_loader)
			return ELIMIT;
		program_loader = image;
		program_loader_size = size;
		return EOK;
	}

	return program_create(as, elf_entry(static_cast<const elf_header_t *>(image)), name, prg);
}

int program_create_loader(program_t *prg, const char *name)
{
	as_t *as = as_create(0);
	if (!as)
		return ENOMEM;

	if (!program_loader) {
		as_destroy(as);
		printf("Cannot spawn loader as none was registered\n");
		return ENOENT;
	}

	const elf_header_t *image = static_cast<const elf_header_t *>(program_loader);
	int rc = elf_load(image, program_loader_size, as, ELD_F_LOADER);
	if (rc != EE_OK) {
		as_destroy(as);
		printf("Cannot spawn loader (%s)\n", elf_error(static_cast<unsigned int>(rc)));
		return ENOENT;
	}

	return program_create(as, elf_entry(image), name, prg);
}

void program_ready(program_t *prg)
{
	thread_ready(prg->main_thread);
}

sysarg_t sys_program_spawn_loader(const char *uspace_name, size_t name_len)
{
	if (name_len > TASK_NAME_BUFLEN - 1)
		name_len = TASK_NAME_BUFLEN - 1;

	char namebuf[TASK_NAME_BUFLEN];
	int rc = copy_from_uspace(namebuf, uspace_name, name_len);
	if (rc != EOK)
		return static_cast<sysarg_t>(rc);
	namebuf[name_len] = '\0';

	program_t prg;
	rc = program_create_loader(&prg, namebuf);
	if (rc != EOK)
		return static_cast<sysarg_t>(rc);

	cap_set(prg.task, cap_get(TASK));
	program_ready(&prg);
	return EOK;
}
