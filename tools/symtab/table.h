// The kernel symbol table: building it from a linked image and its objects, and looking it up.
#pragma once

#include "elf_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ksymtab {

constexpr size_t ENTRY_SIZE = 72;
constexpr size_t NAME_SIZE = 64;

struct Entry {
	uint64_t address;
	std::string name;  // "object.o:symbol", or "object.o" for an object's .text
};

// "generic/src/proc/thread.o" from
// ".../CMakeFiles/kernel_objs.dir/generic/src/proc/thread.cpp.obj".
std::string object_name(const std::string &object_path);

// "thread_create" from "_Z13thread_createjPv"; clones and parameter lists are dropped.
std::string plain_name(const std::string &symbol);

// The name the console can take as one word: anonymous namespaces dropped (the object path
// scopes them already), a space between two identifier characters made '_', other spaces dropped.
std::string typable_name(const std::string &name);

// gcc's clone suffix of a symbol (".part.0", ".constprop.0"), or nothing.
std::string clone_suffix(const std::string &symbol);

// The symbol's part of its table name, typable.
std::string table_symbol_name(const std::string &symbol);

// Gives every entry with a colon a name of its own of at most NAME_SIZE - 1 bytes: names that
// several entries share, and names too long, become a base cut to fit and "~N" (N from 1 in table
// order for each base).
void assign_unique_names(std::vector<Entry> &entries);

// The sorted entries of the table; a clone that would share its name with another entry is named
// with its clone suffix, and the names are then made unique. for image (first link) and the objects
// it was linked from.
bool build_entries(const ElfFile &image, const std::vector<ElfFile> &objects,
    std::vector<Entry> &entries, std::string &error);

// The table's bytes: 72-byte entries with little-endian addresses, then a zero entry.
std::vector<uint8_t> encode(const std::vector<Entry> &entries);
// And back, up to the terminating entry (the first entry is never the terminator).
std::vector<Entry> decode(const std::vector<uint8_t> &bytes);

// The kernel's lookups over decoded entries.
bool lookup_address(const std::vector<Entry> &table, uint64_t addr, std::string &name,
    uint64_t &offset);
// Number of entries whose whole name is `name`; addr gets the last one's address.
size_t lookup_name(const std::vector<Entry> &table, const std::string &name, uint64_t &addr);

}  // namespace ksymtab
