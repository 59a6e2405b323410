// The hypervisor's machine description: a tree of nodes with properties.
#pragma once

#include <typedefs.h>

#define MACH_DESC_SIZE 65536

// A node is the index of its 'N' element; an arc iterator is the index of an 'a' element.
using md_node_t = uint64_t;
using md_child_iter_t = uint64_t;

// The list-end marker: no such node.
constexpr md_node_t MD_NODE_NONE = ~0ul;

void md_init();
md_node_t md_get_root();
bool md_next_node(md_node_t *node, const char *name);
bool md_get_integer_property(md_node_t node, const char *name, uint64_t *value);
bool md_get_string_property(md_node_t node, const char *name, const char **string);
// Raw bytes (a "d" property): their address in the description and their length.
bool md_get_data_property(md_node_t node, const char *name, const uint8_t **data, size_t *size);
md_node_t md_get_child(md_node_t node, const char *path);
md_child_iter_t md_get_child_iterator(md_node_t node);
bool md_next_child(md_child_iter_t *it);
md_node_t md_get_child_node(md_child_iter_t it);
const char *md_get_node_name(md_node_t node);
