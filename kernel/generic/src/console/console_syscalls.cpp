// The console's system calls: text into the kernel log, and handing the console over.
#include <syscall/copy.h>
#include <syscall/syscall.h>
#include <abi/errno.h>
#include <console/console.h>
#include <console/indev.h>
#include <mm/slab.h>
#include <print.h>
#include <syscall/syscall.h>

sysarg_t sys_klog(int, const void *buf, size_t size)
{
	if (size > KLOG_MAX_SIZE)
		return static_cast<sysarg_t>(ELIMIT);

	if (size == 0) {
		klog_update();
		return 0;
	}

	char *data = static_cast<char *>(malloc(size + 1, FRAME_ATOMIC));
	if (!data)
		return static_cast<sysarg_t>(ENOMEM);

	int rc = copy_from_uspace(data, buf, size);
	if (rc != EOK) {
		free(data);
		return static_cast<sysarg_t>(rc);
	}
	data[size] = '\0';

	printf("%s", data);
	free(data);
	return size;
}

sysarg_t sys_debug_enable_console()
{
	grab_console();
	return 1;
}

sysarg_t sys_debug_disable_console()
{
	release_console();
	return 1;
}
