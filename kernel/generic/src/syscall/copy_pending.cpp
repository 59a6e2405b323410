// User copies before address spaces exist: no user memory is accessible yet.
#include <syscall/syscall.h>
#include <abi/errno.h>

int copy_from_uspace(void *, const void *, size_t)
{
	return EPERM;
}

int copy_to_uspace(void *, const void *, size_t)
{
	return EPERM;
}
