// The symbols of a program image: an ELF64 big-endian SPARC executable as it lies in the RAM
// disk. Every offset and count is checked against the image, so a damaged or hostile image gives
// "no symbols" and never a read outside it. Shared with the host tests, hence no runtime calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct elf_symbols_t {
	const uint8_t *image;
	uint64_t size;
	uint64_t shoff;  // section headers
	uint16_t shnum;
	uint64_t symoff;  // the symbol table
	uint64_t symcount;
	uint64_t stroff;  // its string table
	uint64_t strsize;
};

// One loadable segment of the image: its bytes in the file and where they lie in memory.
struct elf_segment_t {
	uint64_t vaddr;
	uint64_t offset;
	uint64_t filesz;
	uint64_t memsz;
	uint32_t flags;  // 1 executable, 2 writable, 4 readable
};

constexpr uint32_t ELF_PF_X = 1;
// Room for a symbol's name as udbg prints it.
constexpr size_t ELF_SYMBOL_NAME_MAX = 64;

// Whether the image is an executable for this machine.
[[nodiscard]] bool elf_is_program(const uint8_t *image, uint64_t size);

// The n-th loadable segment (counting only PT_LOAD headers whose bytes lie in the image).
[[nodiscard]] bool elf_segment(const uint8_t *image, uint64_t size, unsigned n,
    elf_segment_t *segment);

// Finds the image's symbol table; false when it has none (or a damaged one).
[[nodiscard]] bool elf_symbols_open(const uint8_t *image, uint64_t size, elf_symbols_t *syms);

// The symbol an address lies in: its readable name and the offset into it. False when the
// address is outside every function and object of the image.
[[nodiscard]] bool elf_symbol_at(const elf_symbols_t &syms, uint64_t addr, char *name,
    size_t name_size, uint64_t *offset);

// The address of the symbol called name, as printed or as in the image.
[[nodiscard]] bool elf_symbol_find(const elf_symbols_t &syms, const char *name, uint64_t *addr);

// The readable form of a C++ name: the qualified name without its parameters, anonymous
// namespaces left out. Names it does not understand are copied as they are; always terminated.
void elf_demangle(const char *mangled, char *out, size_t out_size);
