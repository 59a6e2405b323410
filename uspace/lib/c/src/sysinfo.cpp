// Reading the kernel's sysinfo tree: paths go with their length, the terminator after them.
#include <user/sysinfo.h>
#include <user/string.h>
#include <user/syscall.h>

sysinfo_tag_t sysinfo_get_tag(const char *path)
{
	return static_cast<sysinfo_tag_t>(__syscall_sysinfo_get_tag(sysarg(path), strlen(path)));
}

long sysinfo_get_value(const char *path, uint64_t *value)
{
	return static_cast<long>(
	    __syscall_sysinfo_get_value(sysarg(path), strlen(path), sysarg(value)));
}

long sysinfo_get_data_size(const char *path, uint64_t *size)
{
	return static_cast<long>(
	    __syscall_sysinfo_get_data_size(sysarg(path), strlen(path), sysarg(size)));
}

long sysinfo_get_data(const char *path, void *buf, size_t size, uint64_t *copied)
{
	return static_cast<long>(__syscall_sysinfo_get_data(sysarg(path), strlen(path), sysarg(buf),
	    size, sysarg(copied)));
}
