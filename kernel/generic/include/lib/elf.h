// ELF64 program images: the records the loader reads and the loader's interface.
#pragma once

#include <typedefs.h>

struct as_t;

// File header (big-endian on this platform; the loader reads fields byte by byte).
struct elf_header_t {
	uint8_t e_ident[16];
	uint16_t e_type;
	uint16_t e_machine;
	uint32_t e_version;
	uint64_t e_entry;
	uint64_t e_phoff;
	uint64_t e_shoff;
	uint32_t e_flags;
	uint16_t e_ehsize;
	uint16_t e_phentsize;
	uint16_t e_phnum;
	uint16_t e_shentsize;
	uint16_t e_shnum;
	uint16_t e_shstrndx;
};

// Program header.
struct elf_segment_header_t {
	uint32_t p_type;
	uint32_t p_flags;
	uint64_t p_offset;
	uint64_t p_vaddr;
	uint64_t p_paddr;
	uint64_t p_filesz;
	uint64_t p_memsz;
	uint64_t p_align;
};

static_assert(sizeof(elf_header_t) == 64);
static_assert(sizeof(elf_segment_header_t) == 56);
static_assert(__builtin_offsetof(elf_header_t, e_entry) == 24);
static_assert(__builtin_offsetof(elf_header_t, e_phoff) == 32);
static_assert(__builtin_offsetof(elf_header_t, e_phentsize) == 54);
static_assert(__builtin_offsetof(elf_header_t, e_phnum) == 56);
static_assert(__builtin_offsetof(elf_header_t, e_shentsize) == 58);
static_assert(__builtin_offsetof(elf_segment_header_t, p_offset) == 8);
static_assert(__builtin_offsetof(elf_segment_header_t, p_vaddr) == 16);
static_assert(__builtin_offsetof(elf_segment_header_t, p_filesz) == 32);
static_assert(__builtin_offsetof(elf_segment_header_t, p_memsz) == 40);
static_assert(__builtin_offsetof(elf_segment_header_t, p_align) == 48);

// Identification and header values this platform accepts.
constexpr uint8_t ELFCLASS64 = 2;
constexpr uint8_t ELFDATA2MSB = 2;
constexpr uint8_t EV_CURRENT = 1;
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_SPARCV9 = 43;

// Program header types.
constexpr uint32_t PT_NULL = 0;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_DYNAMIC = 2;
constexpr uint32_t PT_INTERP = 3;
constexpr uint32_t PT_NOTE = 4;
constexpr uint32_t PT_SHLIB = 5;
constexpr uint32_t PT_PHDR = 6;

// Segment permission bits.
constexpr uint32_t PF_X = 1;
constexpr uint32_t PF_W = 2;
constexpr uint32_t PF_R = 4;

// Load results; elf_error names them.
enum elf_rc_t : int {
	EE_OK = 0,
	EE_INVALID = 1,
	EE_MEMORY = 2,
	EE_INCOMPATIBLE = 3,
	EE_UNSUPPORTED = 4,
	EE_LOADER = 5,
};

// Load flags.
constexpr unsigned int ELD_F_NONE = 0;
constexpr unsigned int ELD_F_LOADER = 1;  // the program loader itself: dynamic headers accepted

// Checks the image of size bytes at header (a kernel address) and creates one area per loadable
// segment in as; nothing is mapped or copied.
[[nodiscard]] int elf_load(const elf_header_t *header, size_t size, as_t *as, unsigned int flags);
const char *elf_error(unsigned int rc);

// The image's entry point (the header has been accepted by elf_load).
uint64_t elf_entry(const elf_header_t *header);

// Creates the area of one loadable segment, served on demand from the image: false when the
// address space refuses it. Provided by the address-space side.
bool elf_area_create(as_t *as, unsigned int flags, uintptr_t base, size_t size,
    const elf_header_t *header, const elf_segment_header_t *segment);
