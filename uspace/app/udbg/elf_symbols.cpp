// Fields are read byte by byte in big-endian order: the image lies in the RAM disk at any
// alignment, and the host tests read the same SPARC images.
#include "elf_symbols.h"

namespace {

constexpr uint64_t EHDR_SIZE = 64;
constexpr uint64_t PHDR_SIZE = 56;
constexpr uint64_t SHDR_SIZE = 64;
constexpr uint64_t SYM_SIZE = 24;
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_SPARCV9 = 43;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint8_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2;

uint64_t be(const uint8_t *p, unsigned bytes)
{
	uint64_t v = 0;
	for (unsigned i = 0; i < bytes; i++)
		v = v << 8 | p[i];
	return v;
}

bool fits(uint64_t offset, uint64_t length, uint64_t size)
{
	return offset <= size && length <= size - offset;
}

struct section_t {
	uint32_t type;
	uint64_t addr, offset, size;
	uint32_t link;
	uint64_t entsize;
};

// The n-th section header; false when it is missing or its bytes lie outside the image.
bool section(const elf_symbols_t &syms, unsigned n, section_t *s)
{
	if (n >= syms.shnum)
		return false;
	const uint8_t *h = syms.image + syms.shoff + n * SHDR_SIZE;
	s->type = static_cast<uint32_t>(be(h + 4, 4));
	s->addr = be(h + 16, 8);
	s->offset = be(h + 24, 8);
	s->size = be(h + 32, 8);
	s->link = static_cast<uint32_t>(be(h + 40, 4));
	s->entsize = be(h + 56, 8);
	return s->type == SHT_NOBITS || fits(s->offset, s->size, syms.size);
}

struct symbol_t {
	uint32_t name;
	uint8_t type;
	uint16_t shndx;
	uint64_t value, size;
};

symbol_t symbol(const elf_symbols_t &syms, uint64_t n)
{
	const uint8_t *p = syms.image + syms.symoff + n * SYM_SIZE;
	return {static_cast<uint32_t>(be(p, 4)), static_cast<uint8_t>(p[4] & 0xf),
	    static_cast<uint16_t>(be(p + 6, 2)), be(p + 8, 8), be(p + 16, 8)};
}

// The symbol's name in the string table, or null when it runs off its end.
const char *name_of(const elf_symbols_t &syms, uint32_t offset)
{
	if (offset >= syms.strsize)
		return nullptr;
	const char *s = reinterpret_cast<const char *>(syms.image + syms.stroff + offset);
	for (uint64_t i = 0; i < syms.strsize - offset; i++)
		if (s[i] == 0)
			return s;
	return nullptr;
}

// A function or object of a real section, with a name worth printing.
bool named(const elf_symbols_t &syms, const symbol_t &s, const char **name)
{
	if (s.type != STT_FUNC && s.type != STT_OBJECT && s.type != STT_NOTYPE)
		return false;
	if (s.shndx == 0 || s.shndx >= syms.shnum)
		return false;
	*name = name_of(syms, s.name);
	return *name && (*name)[0] && !((*name)[0] == '.' && (*name)[1] == 'L');
}

bool same(const char *a, const char *b)
{
	while (*a && *a == *b)
		a++, b++;
	return *a == *b;
}

bool starts_with(const char *s, const char *prefix)
{
	while (*prefix && *s == *prefix)
		s++, prefix++;
	return *prefix == 0;
}

}  // namespace

bool elf_is_program(const uint8_t *image, uint64_t size)
{
	if (size < EHDR_SIZE || image[0] != 0x7f || image[1] != 'E' || image[2] != 'L' ||
	    image[3] != 'F')
		return false;
	// 64-bit, big-endian, version 1, an executable for SPARC V9.
	return image[4] == 2 && image[5] == 2 && image[6] == 1 && be(image + 16, 2) == ET_EXEC &&
	    be(image + 18, 2) == EM_SPARCV9;
}

bool elf_segment(const uint8_t *image, uint64_t size, unsigned n, elf_segment_t *segment)
{
	if (!elf_is_program(image, size) || be(image + 54, 2) != PHDR_SIZE)
		return false;
	uint64_t phoff = be(image + 32, 8);
	uint64_t phnum = be(image + 56, 2);
	if (!fits(phoff, phnum * PHDR_SIZE, size))
		return false;
	for (uint64_t i = 0; i < phnum; i++) {
		const uint8_t *h = image + phoff + i * PHDR_SIZE;
		if (be(h, 4) != PT_LOAD)
			continue;
		elf_segment_t s = {be(h + 16, 8), be(h + 8, 8), be(h + 32, 8), be(h + 40, 8),
		    static_cast<uint32_t>(be(h + 4, 4))};
		if (!fits(s.offset, s.filesz, size) || s.filesz > s.memsz)
			continue;
		if (n-- == 0) {
			*segment = s;
			return true;
		}
	}
	return false;
}

bool elf_symbols_open(const uint8_t *image, uint64_t size, elf_symbols_t *syms)
{
	if (!elf_is_program(image, size) || be(image + 58, 2) != SHDR_SIZE)
		return false;
	elf_symbols_t s = {image, size, be(image + 40, 8), static_cast<uint16_t>(be(image + 60, 2)),
	    0, 0, 0, 0};
	if (s.shnum == 0 || !fits(s.shoff, uint64_t{s.shnum} * SHDR_SIZE, size))
		return false;
	for (unsigned i = 1; i < s.shnum; i++) {
		section_t sym, str;
		if (!section(s, i, &sym) || sym.type != SHT_SYMTAB)
			continue;
		if (sym.entsize != SYM_SIZE || !section(s, sym.link, &str) ||
		    str.type != SHT_STRTAB)
			return false;
		s.symoff = sym.offset;
		s.symcount = sym.size / SYM_SIZE;
		s.stroff = str.offset;
		s.strsize = str.size;
		*syms = s;
		return true;
	}
	return false;
}

bool elf_symbol_at(const elf_symbols_t &syms, uint64_t addr, char *name, size_t name_size,
    uint64_t *offset)
{
	const char *best = nullptr;
	uint64_t best_value = 0;
	bool best_sized = false;
	for (uint64_t i = 1; i < syms.symcount; i++) {
		symbol_t s = symbol(syms, i);
		const char *n;
		if (s.value > addr || !named(syms, s, &n))
			continue;
		// A symbol without a size (an assembler label) covers the rest of its section.
		if (s.size > 0) {
			if (addr - s.value >= s.size)
				continue;
		} else {
			section_t sec;
			if (!section(syms, s.shndx, &sec) || addr < sec.addr ||
			    addr - sec.addr >= sec.size)
				continue;
		}
		if (!best || s.value > best_value ||
		    (s.value == best_value && s.size > 0 && !best_sized)) {
			best = n;
			best_value = s.value;
			best_sized = s.size > 0;
		}
	}
	if (!best)
		return false;
	elf_demangle(best, name, name_size);
	*offset = addr - best_value;
	return true;
}

bool elf_symbol_find(const elf_symbols_t &syms, const char *name, uint64_t *addr)
{
	for (uint64_t i = 1; i < syms.symcount; i++) {
		symbol_t s = symbol(syms, i);
		const char *n;
		if (!named(syms, s, &n))
			continue;
		char readable[ELF_SYMBOL_NAME_MAX];
		elf_demangle(n, readable, sizeof(readable));
		if (same(n, name) || same(readable, name)) {
			*addr = s.value;
			return true;
		}
	}
	return false;
}

void elf_demangle(const char *mangled, char *out, size_t out_size)
{
	if (out_size == 0)
		return;
	size_t o = 0;
	auto put = [&](const char *s, size_t n) {
		for (size_t i = 0; i < n && o + 1 < out_size; i++)
			out[o++] = s[i];
	};
	const char *p = mangled;
	bool ok = p[0] == '_' && p[1] == 'Z';
	if (ok) {
		p += 2;
		if (*p == 'L')  // internal linkage
			p++;
		bool nested = *p == 'N';
		if (nested) {
			p++;
			while (*p == 'r' || *p == 'V' || *p == 'K')
				p++;
		}
		const char *last = nullptr;
		size_t last_len = 0;
		bool any = false;
		for (;;) {
			if (nested && *p == 'E')
				break;
			if (*p >= '0' && *p <= '9') {
				size_t len = 0;
				while (*p >= '0' && *p <= '9' && len < 1000)
					len = len * 10 + static_cast<size_t>(*p++ - '0');
				for (size_t i = 0; i < len && ok; i++)
					ok = p[i] != 0;
				if (!ok || len == 0) {
					ok = false;
					break;
				}
				// The anonymous namespace, _GLOBAL__N_1, is left out.
				bool anonymous = len >= 10 && starts_with(p, "_GLOBAL__N");
				if (!anonymous) {
					if (any)
						put("::", 2);
					put(p, len);
					any = true;
					last = p;
					last_len = len;
				}
				p += len;
			} else if (nested && last &&
			    ((p[0] == 'C' && p[1] >= '1' && p[1] <= '5') ||
			        (p[0] == 'D' && p[1] >= '0' && p[1] <= '5'))) {
				put("::", 2);
				if (p[0] == 'D')
					put("~", 1);
				put(last, last_len);
				p += 2;
			} else {
				ok =
				    false;  // templates, substitutions, operators: left as they are
				break;
			}
			if (!nested)
				break;
		}
		ok = ok && any;
	}
	if (!ok) {
		o = 0;
		for (const char *s = mangled; *s && o + 1 < out_size; s++)
			out[o++] = *s;
	}
	out[o] = 0;
}
