// The machine-description reader: nodes, properties and arcs of the hypervisor's description.
#include <arch/sun4v/md.h>
#include <arch/sun4v/md_format.h>
#include <arch/sun4v/hypercall.h>
#include <arch/mm/page.h>
#include <print.h>

namespace {

struct md_header_t {
	uint32_t transport_version;
	uint32_t node_blk_sz;
	uint32_t name_blk_sz;
	uint32_t data_blk_sz;
};

struct md_element_t {
	uint8_t tag;
	uint8_t name_len;
	uint16_t reserved;
	uint32_t name_offset;
	union {
		uint64_t val;
		struct {
			uint32_t data_len;
			uint32_t data_offset;
		} y;
	} d;
};

static_assert(sizeof(md_header_t) == MD_HEADER_SIZE);
static_assert(sizeof(md_element_t) == MD_ELEMENT_SIZE);

}  // namespace

// The hypervisor copies into it by real address; it wants 16-byte alignment.
alignas(16) static uint8_t mach_desc[MACH_DESC_SIZE];

static const md_header_t *md_header()
{
	return reinterpret_cast<const md_header_t *>(mach_desc);
}

// Elements that fit the buffer; a description we could not fetch has none.
static uint64_t md_element_count()
{
	uint64_t n = md_header()->node_blk_sz / sizeof(md_element_t);
	uint64_t max = (MACH_DESC_SIZE - sizeof(md_header_t)) / sizeof(md_element_t);
	return n < max ? n : max;
}

static const md_element_t *md_element(uint64_t i)
{
	if (i >= md_element_count())
		return nullptr;
	return reinterpret_cast<const md_element_t *>(mach_desc + sizeof(md_header_t)) + i;
}

// The element's name, or "" when its offset lies outside the buffer.
static const char *md_name(const md_element_t *e)
{
	uint64_t off =
	    sizeof(md_header_t) + static_cast<uint64_t>(md_header()->node_blk_sz) + e->name_offset;
	if (off >= MACH_DESC_SIZE)
		return "";
	return reinterpret_cast<const char *>(mach_desc + off);
}

// Is the element's name terminated within its declared length and the buffer?
static bool md_name_terminated(const md_element_t *e, const char *name)
{
	const char *end = reinterpret_cast<const char *>(mach_desc) + MACH_DESC_SIZE;
	for (size_t i = 0; i <= e->name_len && name + i < end; i++) {
		if (name[i] == '\0')
			return true;
	}
	return false;
}

// Does the name at n equal the len bytes of s? Never reads past the buffer.
static bool md_name_equals(const char *n, const char *s, size_t len)
{
	size_t room =
	    static_cast<size_t>(reinterpret_cast<const char *>(mach_desc) + MACH_DESC_SIZE - n);
	if (len >= room)
		return false;
	for (size_t i = 0; i < len; i++) {
		if (n[i] != s[i])
			return false;
	}
	return n[len] == '\0';
}

static bool md_name_is(const md_element_t *e, const char *name)
{
	size_t len = 0;
	while (name[len] != '\0')
		len++;
	return md_name_equals(md_name(e), name, len);
}

void md_init()
{
	uint64_t size;
	uint64_t rc = hypercall_fast(MACH_DESC, KA2PA(mach_desc), MACH_DESC_SIZE, 0, 0, 0, &size);
	if (rc != HV_EOK)
		printf("Could not retrieve machine description, error=%lu.\n", rc);
}

md_node_t md_get_root()
{
	return 0;
}

bool md_next_node(md_node_t *node, const char *name)
{
	for (uint64_t i = *node + 1;; i++) {
		const md_element_t *e = md_element(i);
		if (e == nullptr || e->tag == MD_LIST_END)
			return false;
		if (e->tag == MD_NODE && md_name_is(e, name)) {
			*node = i;
			return true;
		}
	}
}

// The first property element of `node` with this tag and name, or null.
static const md_element_t *md_find_property(md_node_t node, uint8_t tag, const char *name)
{
	for (uint64_t i = node + 1;; i++) {
		const md_element_t *e = md_element(i);
		if (e == nullptr || e->tag == MD_NODE_END || e->tag == MD_LIST_END ||
		    e->tag == MD_NODE)
			return nullptr;
		if (e->tag == tag && md_name_is(e, name))
			return e;
	}
}

bool md_get_integer_property(md_node_t node, const char *name, uint64_t *value)
{
	const md_element_t *e = md_find_property(node, MD_PROP_VAL, name);
	if (e == nullptr)
		return false;
	*value = e->d.val;
	return true;
}

bool md_get_string_property(md_node_t node, const char *name, const char **string)
{
	const md_element_t *e = md_find_property(node, MD_PROP_DATA, name);
	if (e == nullptr)
		e = md_find_property(node, MD_PROP_STR, name);
	if (e == nullptr)
		return false;
	uint64_t off = sizeof(md_header_t) + static_cast<uint64_t>(md_header()->node_blk_sz) +
	    md_header()->name_blk_sz + e->d.y.data_offset;
	if (off + e->d.y.data_len > MACH_DESC_SIZE || e->d.y.data_len == 0)
		return false;
	// Strings and string lists end in a terminator; without one the text would run on.
	if (mach_desc[off + e->d.y.data_len - 1] != '\0')
		return false;
	*string = reinterpret_cast<const char *>(mach_desc + off);
	return true;
}

bool md_get_data_property(md_node_t node, const char *name, const uint8_t **data, size_t *size)
{
	const md_element_t *e = md_find_property(node, MD_PROP_DATA, name);
	if (e == nullptr)
		return false;
	uint64_t off = sizeof(md_header_t) + static_cast<uint64_t>(md_header()->node_blk_sz) +
	    md_header()->name_blk_sz + e->d.y.data_offset;
	if (off > MACH_DESC_SIZE || e->d.y.data_len > MACH_DESC_SIZE - off)
		return false;
	*data = mach_desc + off;
	*size = e->d.y.data_len;
	return true;
}

md_child_iter_t md_get_child_iterator(md_node_t node)
{
	return node;
}

bool md_next_child(md_child_iter_t *it)
{
	for (uint64_t i = *it + 1;; i++) {
		const md_element_t *e = md_element(i);
		if (e == nullptr || e->tag == MD_NODE_END || e->tag == MD_LIST_END ||
		    e->tag == MD_NODE)
			return false;
		if (e->tag == MD_PROP_ARC && md_name_is(e, "fwd")) {
			*it = i;
			return true;
		}
	}
}

md_node_t md_get_child_node(md_child_iter_t it)
{
	const md_element_t *e = md_element(it);
	return e ? e->d.val : MD_NODE_NONE;
}

const char *md_get_node_name(md_node_t node)
{
	const md_element_t *e = md_element(node);
	if (e == nullptr)
		return "";
	const char *name = md_name(e);
	return md_name_terminated(e, name) ? name : "";
}

md_node_t md_get_child(md_node_t node, const char *path)
{
	while (*path != '\0') {
		// One component, up to the next '/'.
		size_t len = 0;
		while (path[len] != '\0' && path[len] != '/')
			len++;

		md_child_iter_t it = md_get_child_iterator(node);
		md_node_t found = MD_NODE_NONE;
		while (md_next_child(&it)) {
			md_node_t child = md_get_child_node(it);
			const md_element_t *e = md_element(child);
			if (e == nullptr || e->tag != MD_NODE)
				continue;
			if (md_name_equals(md_name(e), path, len)) {
				found = child;
				break;
			}
		}
		if (found == MD_NODE_NONE)
			return MD_NODE_NONE;
		node = found;
		path += len;
		if (*path == '/')
			path++;
	}
	return node;
}
