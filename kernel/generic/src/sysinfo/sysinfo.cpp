// The sysinfo tree: path creation, publishing, lookup and the dump.
#include <sysinfo/sysinfo.h>
#include <debug.h>
#include <lib/str.h>
#include <mm/slab.h>
#include <print.h>
#include <synch/mutex.h>

static slab_cache_t *sysinfo_item_slab;
static sysinfo_item_t *global_root = nullptr;
static mutex_t sysinfo_lock;

static int sysinfo_item_constructor(void *obj, unsigned int)
{
	sysinfo_item_t *item = static_cast<sysinfo_item_t *>(obj);
	item->name = nullptr;
	item->val_type = SYSINFO_VAL_UNDEFINED;
	item->subtree_type = SYSINFO_SUBTREE_NONE;
	item->subtree.table = nullptr;
	item->next = nullptr;
	return 0;
}

static size_t sysinfo_item_destructor(void *obj)
{
	sysinfo_item_t *item = static_cast<sysinfo_item_t *>(obj);
	if (item->name != nullptr)
		free(item->name);
	return 0;
}

void sysinfo_init()
{
	sysinfo_item_slab = slab_cache_create("sysinfo_item_slab", sizeof(sysinfo_item_t), 0,
	    sysinfo_item_constructor, sysinfo_item_destructor, SLAB_CACHE_MAGDEFERRED);
	mutex_initialize(&sysinfo_lock, MUTEX_PASSIVE);
}

// Length of the path component at name: up to the first '.' or the end.
static size_t sysinfo_component_size(const char *name)
{
	size_t i = 0;
	while (name[i] != 0 && name[i] != '.')
		i++;
	return i;
}

// A new item named after the first component of name.
static sysinfo_item_t *sysinfo_item_new(const char *name)
{
	sysinfo_item_t *item = static_cast<sysinfo_item_t *>(slab_alloc(sysinfo_item_slab, 0));
	ASSERT(item);
	item->name = str_ndup(name, sysinfo_component_size(name));
	ASSERT(item->name);
	return item;
}

// Creates the rest of the path below a fresh item: each further component becomes a table.
static sysinfo_item_t *sysinfo_create_chain(sysinfo_item_t *item, const char *name)
{
	for (;;) {
		size_t len = sysinfo_component_size(name);
		if (name[len] == 0)
			return item;
		name += len + 1;
		item->subtree_type = SYSINFO_SUBTREE_TABLE;
		item->subtree.table = sysinfo_item_new(name);
		item = item->subtree.table;
	}
}

// Finds or creates the item of the path at name on the level whose first item *psubtree is.
// Null when the path runs into a generated subtree, which cannot hold fixed items.
static sysinfo_item_t *sysinfo_create_path(const char *name, sysinfo_item_t **psubtree)
{
	ASSERT(psubtree != NULL);

	for (;;) {
		if (*psubtree == nullptr) {
			*psubtree = sysinfo_item_new(name);
			ASSERT(*psubtree);
			ASSERT((*psubtree)->name);
			return sysinfo_create_chain(*psubtree, name);
		}

		sysinfo_item_t *cur = *psubtree;
		bool descended = false;
		while (cur != nullptr) {
			size_t i = 0;
			while (cur->name[i] != 0 && name[i] == cur->name[i])
				i++;

			if (name[i] == 0 && cur->name[i] == 0)
				return cur;

			if (name[i] == '.' && cur->name[i] == 0) {
				if (cur->subtree_type == SYSINFO_SUBTREE_NONE) {
					cur->subtree_type = SYSINFO_SUBTREE_TABLE;
					cur->subtree.table = nullptr;
				}
				if (cur->subtree_type != SYSINFO_SUBTREE_TABLE)
					return nullptr;
				name += i + 1;
				psubtree = &cur->subtree.table;
				descended = true;
				break;
			}

			if (cur->next == nullptr) {
				sysinfo_item_t *item = sysinfo_item_new(name);
				ASSERT(item);
				ASSERT(item->name);
				cur->next = item;
				return sysinfo_create_chain(item, name);
			}
			cur = cur->next;
		}
		if (!descended)
			return nullptr;
	}
}

static sysinfo_item_t *sysinfo_publish_path(const char *name, sysinfo_item_t **root)
{
	return sysinfo_create_path(name, root ? root : &global_root);
}

// Publishes one value of the given kind at the path, creating it if needed.
static void sysinfo_set_item(const char *name, sysinfo_item_t **root, uint32_t type,
    sysinfo_item_val_t val)
{
	mutex_lock(&sysinfo_lock);
	sysinfo_item_t *item = sysinfo_publish_path(name, root);
	if (item) {
		item->val_type = type;
		item->val = val;
	}
	mutex_unlock(&sysinfo_lock);
}

void sysinfo_set_item_val(const char *name, sysinfo_item_t **root, uint64_t val)
{
	sysinfo_item_val_t v;
	v.val = val;
	sysinfo_set_item(name, root, SYSINFO_VAL_VAL, v);
}

void sysinfo_set_item_data(const char *name, sysinfo_item_t **root, void *data, size_t size)
{
	sysinfo_item_val_t v;
	v.data = {data, size};
	sysinfo_set_item(name, root, SYSINFO_VAL_DATA, v);
}

void sysinfo_set_item_fn_val(const char *name, sysinfo_item_t **root, sysinfo_fn_val_t fn)
{
	sysinfo_item_val_t v;
	v.fn_val = fn;
	sysinfo_set_item(name, root, SYSINFO_VAL_FUNCTION_VAL, v);
}

void sysinfo_set_item_fn_data(const char *name, sysinfo_item_t **root, sysinfo_fn_data_t fn)
{
	sysinfo_item_val_t v;
	v.fn_data = fn;
	sysinfo_set_item(name, root, SYSINFO_VAL_FUNCTION_DATA, v);
}

// The path exists but holds nothing; an earlier value stays in the record unused.
void sysinfo_set_item_undefined(const char *name, sysinfo_item_t **root)
{
	mutex_lock(&sysinfo_lock);
	sysinfo_item_t *item = sysinfo_publish_path(name, root);
	if (item)
		item->val_type = SYSINFO_VAL_UNDEFINED;
	mutex_unlock(&sysinfo_lock);
}

void sysinfo_set_subtree_fn(const char *name, sysinfo_item_t **root, sysinfo_fn_subtree_t fn)
{
	mutex_lock(&sysinfo_lock);
	sysinfo_item_t *item = sysinfo_publish_path(name, root);
	// A branch that already holds fixed children keeps them.
	if (item && item->subtree_type != SYSINFO_SUBTREE_TABLE) {
		item->subtree_type = SYSINFO_SUBTREE_FUNCTION;
		item->subtree.get_data = fn;
	}
	mutex_unlock(&sysinfo_lock);
}

static void sysinfo_indent(unsigned depth)
{
	for (unsigned i = 0; i < depth; i++)
		printf("  ");
}

static void sysinfo_dump_internal(sysinfo_item_t *root, unsigned depth)
{
	for (sysinfo_item_t *cur = root; cur != nullptr; cur = cur->next) {
		sysinfo_indent(depth);

		size_t size;
		uint64_t val;
		switch (cur->val_type) {
		case SYSINFO_VAL_UNDEFINED:
			printf("+ %s\n", cur->name);
			break;
		case SYSINFO_VAL_VAL:
			printf("+ %s -> %lu (%#lx)\n", cur->name, cur->val.val, cur->val.val);
			break;
		case SYSINFO_VAL_DATA:
			printf("+ %s (%zu bytes)\n", cur->name, cur->val.data.size);
			break;
		case SYSINFO_VAL_FUNCTION_VAL:
			val = cur->val.fn_val(cur);
			printf("+ %s -> %lu (%#lx) [generated]\n", cur->name, val, val);
			break;
		case SYSINFO_VAL_FUNCTION_DATA:
			size = 0;
			(void) cur->val.fn_data(cur, &size, true);
			printf("+ %s (%zu bytes) [generated]\n", cur->name, size);
			break;
		default:
			printf("+ %s [unknown]\n", cur->name);
			break;
		}

		switch (cur->subtree_type) {
		case SYSINFO_SUBTREE_NONE:
			break;
		case SYSINFO_SUBTREE_TABLE:
			sysinfo_dump_internal(cur->subtree.table, depth + 1);
			break;
		case SYSINFO_SUBTREE_FUNCTION:
			sysinfo_indent(depth + 1);
			printf("+ [generated subtree]\n");
			break;
		default:
			sysinfo_indent(depth + 1);
			printf("+ [unknown subtree]\n");
			break;
		}
	}
}

void sysinfo_dump(sysinfo_item_t *root)
{
	mutex_lock(&sysinfo_lock);
	sysinfo_dump_internal(root ? root : global_root, 0);
	mutex_unlock(&sysinfo_lock);
}

// The value of an item found by name, with the caller holding sysinfo_lock.
static sysinfo_return_t sysinfo_get_item_internal(const char *name, sysinfo_item_t *subtree,
    bool dry_run)
{
	sysinfo_return_t ret;
	ret.tag = SYSINFO_VAL_UNDEFINED;
	ret.val = 0;

	for (sysinfo_item_t *cur = subtree; cur != nullptr; cur = cur->next) {
		size_t i = 0;
		while (cur->name[i] != 0 && name[i] == cur->name[i])
			i++;

		if (name[i] == 0 && cur->name[i] == 0) {
			ret.tag = cur->val_type;
			switch (cur->val_type) {
			case SYSINFO_VAL_VAL:
				ret.val = cur->val.val;
				break;
			case SYSINFO_VAL_DATA:
				ret.data = cur->val.data;
				break;
			case SYSINFO_VAL_FUNCTION_VAL:
				ret.val = cur->val.fn_val(cur);
				break;
			case SYSINFO_VAL_FUNCTION_DATA:
				ret.data.size = 0;
				ret.data.data = cur->val.fn_data(cur, &ret.data.size, dry_run);
				break;
			default:
				break;
			}
			return ret;
		}

		if (name[i] == '.' && cur->name[i] == 0) {
			if (cur->subtree_type == SYSINFO_SUBTREE_TABLE)
				return sysinfo_get_item_internal(name + i + 1, cur->subtree.table,
				    dry_run);
			if (cur->subtree_type == SYSINFO_SUBTREE_FUNCTION)
				return cur->subtree.get_data(name + i + 1, dry_run);
			return ret;
		}
	}
	return ret;
}

sysinfo_return_t sysinfo_get_item(const char *path, bool dry_run)
{
	mutex_lock(&sysinfo_lock);
	sysinfo_return_t ret;
	if (global_root == nullptr) {
		// Nothing published yet: every path reads as undefined.
		ret.tag = SYSINFO_VAL_UNDEFINED;
		ret.val = 0;
	} else {
		ret = sysinfo_get_item_internal(path, global_root, dry_run);
	}
	mutex_unlock(&sysinfo_lock);
	return ret;
}
