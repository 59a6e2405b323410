// The kernel symbol table embedded in the image, and lookups over it.
#pragma once

#include <typedefs.h>
#include <abi/errno.h>

#define MAX_SYMBOL_NAME 64

// One entry: the address little-endian whatever the processor, then "object.o:symbol".
struct symtab_entry_t {
	uint64_t address_le;
	char symbol_name[MAX_SYMBOL_NAME];
};

static_assert(sizeof(symtab_entry_t) == 72);
static_assert(__builtin_offsetof(symtab_entry_t, symbol_name) == 8);

extern "C" symtab_entry_t symbol_table[];

[[nodiscard]] errno_t symtab_name_lookup(uintptr_t addr, const char **name, uintptr_t *offset);
const char *symtab_fmt_name_lookup(uintptr_t addr);
[[nodiscard]] errno_t symtab_addr_lookup(const char *name, uintptr_t *addr);
void symtab_print_search(const char *name);
size_t symtab_compl(char *input, size_t size);
bool kernel_symbol_resolve(uintptr_t addr, const char **name, uintptr_t *offset);
