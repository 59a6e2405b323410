// Reading ELF files with libelf: sections and symbols, enough to build the kernel symbol table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ksymtab {

struct Section {
	std::string name;
	uint64_t addr = 0;
	uint64_t size = 0;
	uint64_t flags = 0;
	uint32_t type = 0;
	std::vector<uint8_t> data;  // contents, for PROGBITS sections
};

struct Symbol {
	std::string name;
	uint64_t value = 0;
	uint64_t size = 0;
	unsigned type = 0;  // STT_*
	unsigned bind = 0;  // STB_*
	unsigned shndx = 0;
	size_t index = 0;  // position in the symbol table
};

struct ElfFile {
	std::string path;
	std::vector<Section> sections;  // indexed by section number
	std::vector<Symbol> symbols;    // in symbol-table order
	bool big_endian = false;
};

// Reads path; on failure returns false with a one-line reason in error.
bool read_elf(const std::string &path, ElfFile &out, std::string &error);

}  // namespace ksymtab
