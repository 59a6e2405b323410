// The sysinfo tree: named values, blobs and generated records for user space.
#pragma once

#include <typedefs.h>

#define SYSINFO_MAX_PATH 2048

enum sysinfo_item_val_type_t {
	SYSINFO_VAL_UNDEFINED = 0,
	SYSINFO_VAL_VAL = 1,
	SYSINFO_VAL_DATA = 2,
	SYSINFO_VAL_FUNCTION_VAL = 3,
	SYSINFO_VAL_FUNCTION_DATA = 4,
};

enum sysinfo_subtree_type_t {
	SYSINFO_SUBTREE_NONE = 0,
	SYSINFO_SUBTREE_TABLE = 1,
	SYSINFO_SUBTREE_FUNCTION = 2,
};

struct sysinfo_item_t;

struct sysinfo_data_t {
	void *data;
	size_t size;
};

struct sysinfo_return_t {
	uint32_t tag;  // a sysinfo_item_val_type_t
	union {
		uint64_t val;
		sysinfo_data_t data;
	};
};

using sysinfo_fn_val_t = uint64_t (*)(sysinfo_item_t *item);
// Stores the size of the result; with dry_run only the size, else a heap block the caller frees.
using sysinfo_fn_data_t = void *(*) (sysinfo_item_t *item, size_t *size, bool dry_run);
// Serves a whole branch: name is the rest of the path below the item.
using sysinfo_fn_subtree_t = sysinfo_return_t (*)(const char *name, bool dry_run);

union sysinfo_item_val_t {
	uint64_t val;
	sysinfo_data_t data;
	sysinfo_fn_val_t fn_val;
	sysinfo_fn_data_t fn_data;
};

union sysinfo_subtree_t {
	sysinfo_item_t *table;
	sysinfo_fn_subtree_t get_data;
};

struct sysinfo_item_t {
	char *name;
	uint32_t val_type;
	sysinfo_item_val_t val;
	uint32_t subtree_type;
	sysinfo_subtree_t subtree;
	sysinfo_item_t *next;
};

static_assert(sizeof(sysinfo_item_t) == 56);

void sysinfo_init();
void sysinfo_set_item_val(const char *name, sysinfo_item_t **root, uint64_t val);
void sysinfo_set_item_data(const char *name, sysinfo_item_t **root, void *data, size_t size);
void sysinfo_set_item_fn_val(const char *name, sysinfo_item_t **root, sysinfo_fn_val_t fn);
void sysinfo_set_item_fn_data(const char *name, sysinfo_item_t **root, sysinfo_fn_data_t fn);
void sysinfo_set_item_undefined(const char *name, sysinfo_item_t **root);
void sysinfo_set_subtree_fn(const char *name, sysinfo_item_t **root, sysinfo_fn_subtree_t fn);
void sysinfo_dump(sysinfo_item_t *root);

// Looks a kernel-side path up (the same search the system calls use); a generated data block
// in the result belongs to the caller.
sysinfo_return_t sysinfo_get_item(const char *path, bool dry_run);

sysarg_t sys_sysinfo_get_tag(void *path_ptr, size_t path_size);
sysarg_t sys_sysinfo_get_value(void *path_ptr, size_t path_size, void *value_ptr);
sysarg_t sys_sysinfo_get_data_size(void *path_ptr, size_t path_size, void *size_ptr);
sysarg_t sys_sysinfo_get_data(void *path_ptr, size_t path_size, void *buffer_ptr,
    size_t buffer_size, size_t *size_ptr);
