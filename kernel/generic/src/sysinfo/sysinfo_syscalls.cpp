// The sysinfo system calls: user space reads items by path.
#include <sysinfo/sysinfo.h>
#include <abi/errno.h>
#include <abi/sysinfo.h>
#include <mm/slab.h>
#include <syscall/copy.h>
#include <syscall/syscall.h>

static_assert(SYSINFO_PATH_MAX == SYSINFO_MAX_PATH);

// A path from user space: path_size bytes and the terminator that must follow them. Anything
// too long, unreadable or unterminated reads as undefined.
static sysinfo_return_t sysinfo_get_item_uspace(const void *path_ptr, size_t path_size,
    bool dry_run)
{
	sysinfo_return_t ret;
	ret.tag = SYSINFO_VAL_UNDEFINED;
	ret.val = 0;

	if (path_size > SYSINFO_MAX_PATH)
		return ret;

	char *path = static_cast<char *>(malloc(path_size + 1, 0));
	if (copy_from_uspace(path, path_ptr, path_size + 1) == EOK && path[path_size] == '\0')
		ret = sysinfo_get_item(path, dry_run);
	free(path);
	return ret;
}

// A block a data function or generator made for this lookup belongs to the caller.
static void sysinfo_return_release(const sysinfo_return_t &ret, bool dry_run)
{
	if (!dry_run && ret.tag == SYSINFO_VAL_FUNCTION_DATA && ret.data.data)
		free(ret.data.data);
}

sysarg_t sys_sysinfo_get_tag(void *path_ptr, size_t path_size)
{
	sysinfo_return_t ret = sysinfo_get_item_uspace(path_ptr, path_size, true);
	switch (ret.tag) {
	case SYSINFO_VAL_VAL:
	case SYSINFO_VAL_FUNCTION_VAL:
		return SYSINFO_TAG_VAL;
	case SYSINFO_VAL_DATA:
	case SYSINFO_VAL_FUNCTION_DATA:
		return SYSINFO_TAG_DATA;
	default:
		return SYSINFO_TAG_UNDEFINED;
	}
}

sysarg_t sys_sysinfo_get_value(void *path_ptr, size_t path_size, void *value_ptr)
{
	sysinfo_return_t ret = sysinfo_get_item_uspace(path_ptr, path_size, true);
	if (ret.tag != SYSINFO_VAL_VAL && ret.tag != SYSINFO_VAL_FUNCTION_VAL)
		return static_cast<sysarg_t>(EINVAL);
	return static_cast<sysarg_t>(copy_to_uspace(value_ptr, &ret.val, sizeof(ret.val)));
}

sysarg_t sys_sysinfo_get_data_size(void *path_ptr, size_t path_size, void *size_ptr)
{
	sysinfo_return_t ret = sysinfo_get_item_uspace(path_ptr, path_size, true);
	if (ret.tag != SYSINFO_VAL_DATA && ret.tag != SYSINFO_VAL_FUNCTION_DATA)
		return static_cast<sysarg_t>(EINVAL);
	uint64_t size = ret.data.size;
	return static_cast<sysarg_t>(copy_to_uspace(size_ptr, &size, sizeof(size)));
}

sysarg_t sys_sysinfo_get_data(void *path_ptr, size_t path_size, void *buffer_ptr,
    size_t buffer_size, size_t *size_ptr)
{
	sysinfo_return_t ret = sysinfo_get_item_uspace(path_ptr, path_size, false);
	if (ret.tag != SYSINFO_VAL_DATA && ret.tag != SYSINFO_VAL_FUNCTION_DATA) {
		sysinfo_return_release(ret, false);
		return static_cast<sysarg_t>(EINVAL);
	}

	uint64_t size = ret.data.size < buffer_size ? ret.data.size : buffer_size;
	int rc = copy_to_uspace(buffer_ptr, ret.data.data, size);
	if (rc == EOK)
		rc = copy_to_uspace(size_ptr, &size, sizeof(size));
	sysinfo_return_release(ret, false);
	return static_cast<sysarg_t>(rc);
}
