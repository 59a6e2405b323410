// Lookups in the kernel symbol table: by address, by name, and completion of names.
#include <debug/symtab.h>
#include <lib/str.h>
#include <print.h>

static uint64_t entry_address(const symtab_entry_t *e)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	return __builtin_bswap64(e->address_le);
#else
	return e->address_le;
#endif
}

errno_t symtab_name_lookup(uintptr_t addr, const char **name, uintptr_t *offset)
{
	// An image linked without its table has nothing to look in.
	if (entry_address(&symbol_table[0]) == 0) {
		*name = nullptr;
		return ENOENT;
	}

	size_t i;
	for (i = 1; entry_address(&symbol_table[i]) != 0; i++) {
		if (addr < entry_address(&symbol_table[i]))
			break;
	}

	const symtab_entry_t *candidate = &symbol_table[i - 1];
	if (addr >= entry_address(candidate)) {
		*name = candidate->symbol_name;
		if (offset)
			*offset = addr - entry_address(candidate);
		return EOK;
	}

	*name = nullptr;
	return ENOENT;
}

const char *symtab_fmt_name_lookup(uintptr_t addr)
{
	const char *name;
	if (symtab_name_lookup(addr, &name, nullptr) == EOK)
		return name;
	return "unknown";
}

bool kernel_symbol_resolve(uintptr_t addr, const char **name, uintptr_t *offset)
{
	return symtab_name_lookup(addr, name, offset) == EOK;
}

// The next entry from *pos on whose name begins with the n characters of name; returns its
// hint (the rest of its name) and leaves *pos on it, or null at the end of the table.
static const char *symtab_search_one(const char *name, size_t *pos)
{
	size_t n = str_length(name);
	if (entry_address(&symbol_table[0]) == 0)
		return nullptr;

	for (; *pos == 0 || entry_address(&symbol_table[*pos]) != 0; (*pos)++) {
		const char *entry = symbol_table[*pos].symbol_name;
		if (str_chr(entry, ':') == nullptr)
			continue;
		if (str_length(entry) < n)
			continue;
		if (str_lcmp(entry, name, n) == 0)
			return entry + str_lsize(entry, n);
	}
	return nullptr;
}

errno_t symtab_addr_lookup(const char *name, uintptr_t *addr)
{
	size_t found = 0;
	size_t pos = 0;
	const char *hint;
	while ((hint = symtab_search_one(name, &pos)) != nullptr) {
		if (hint[0] == '\0') {
			found++;
			*addr = entry_address(&symbol_table[pos]);
		}
		pos++;
	}
	if (found > 1)
		return EOVERFLOW;
	if (found < 1)
		return ENOENT;
	return EOK;
}

void symtab_print_search(const char *name)
{
	size_t pos = 0;
	while (symtab_search_one(name, &pos) != nullptr) {
		printf("%p: %s\n", reinterpret_cast<void *>(entry_address(&symbol_table[pos])),
		    symbol_table[pos].symbol_name);
		pos++;
	}
}

size_t symtab_compl(char *input, size_t size)
{
	const char *name = input;
	// Pointer and address arguments complete too.
	if (name[0] == '*' || name[0] == '&')
		name++;
	if (name[0] == '\0')
		return 0;

	char output[MAX_SYMBOL_NAME];
	output[0] = '\0';
	size_t found = 0;
	size_t pos = 0;
	const char *hint;
	while ((hint = symtab_search_one(name, &pos)) != nullptr) {
		if (found == 0 || str_length(hint) < str_length(output))
			str_cpy(output, sizeof(output), hint);
		found++;
		pos++;
	}

	// Several matches are always listed, so that the prompt comes back on a line of its own.
	if (found > 1) {
		printf("\n");
		pos = 0;
		while (symtab_search_one(name, &pos) != nullptr) {
			printf("%s\n", symbol_table[pos].symbol_name);
			pos++;
		}
	}

	if (found > 0)
		str_cpy(input, size, output);
	return found;
}
