// The debugger's symbols: the real program images of the RAM disk read as udbg reads them, C++
// names made readable, and damaged images that must give "no symbols" without a stray read.
#include "elf_symbols.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> image(const std::string &name)
{
	std::ifstream f(std::string(OUT_DIR) + "/rd/" + name, std::ios::binary);
	return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string at(const elf_symbols_t &s, uint64_t addr)
{
	char name[ELF_SYMBOL_NAME_MAX];
	uint64_t off = 0;
	if (!elf_symbol_at(s, addr, name, sizeof(name), &off))
		return "-";
	char buf[ELF_SYMBOL_NAME_MAX + 24];
	std::snprintf(buf, sizeof(buf), "%s+%lu", name, static_cast<unsigned long>(off));
	return buf;
}

TEST(UdbgSymbols, TheProgramsOfTheRamDiskAreSymbolisedByTheirOwnSymbols)
{
	std::vector<uint8_t> load = image("load");
	ASSERT_GT(load.size(), 64u) << "no image rd/load";
	ASSERT_TRUE(elf_is_program(load.data(), load.size()));
	elf_symbols_t s;
	ASSERT_TRUE(elf_symbols_open(load.data(), load.size(), &s));

	uint64_t main_at = 0, rounds = 0, get_value = 0, coalesce = 0;
	ASSERT_TRUE(elf_symbol_find(s, "main", &main_at));
	ASSERT_TRUE(elf_symbol_find(s, "rounds", &rounds));
	// By the readable name and by the one in the image.
	ASSERT_TRUE(elf_symbol_find(s, "sysinfo_get_value", &get_value));
	uint64_t same = 0;
	ASSERT_TRUE(elf_symbol_find(s, "_Z17sysinfo_get_valuePKcPm", &same));
	EXPECT_EQ(same, get_value);
	ASSERT_TRUE(elf_symbol_find(s, "coalesce", &coalesce));  // in an anonymous namespace
	EXPECT_FALSE(elf_symbol_find(s, "no_such_symbol", &same));

	EXPECT_EQ(at(s, main_at), "main+0");
	EXPECT_EQ(at(s, main_at + 8), "main+8");
	EXPECT_EQ(at(s, get_value + 12), "sysinfo_get_value+12");
	EXPECT_EQ(at(s, coalesce), "coalesce+0");
	EXPECT_EQ(at(s, rounds), "rounds+0");
	EXPECT_EQ(at(s, 0x2000), "-");
	EXPECT_EQ(at(s, ~uint64_t{0}), "-");

	// The text segment starts with the ELF header at 0x10000 and holds main.
	elf_segment_t text;
	ASSERT_TRUE(elf_segment(load.data(), load.size(), 0, &text));
	EXPECT_EQ(text.vaddr, 0x10000u);
	EXPECT_EQ(text.offset, 0u);
	EXPECT_TRUE(text.flags & ELF_PF_X);
	EXPECT_GT(text.vaddr + text.filesz, main_at);
	elf_segment_t data;
	ASSERT_TRUE(elf_segment(load.data(), load.size(), 1, &data));
	EXPECT_FALSE(data.flags & ELF_PF_X);
	EXPECT_FALSE(elf_segment(load.data(), load.size(), 2, &data));
}

TEST(UdbgSymbols, NamesAreMadeReadable)
{
	struct Row {
		const char *mangled, *readable;
	} rows[] = {
	    {"main", "main"},
	    {"_Z17sysinfo_get_valuePKcPm", "sysinfo_get_value"},
	    {"_ZN12_GLOBAL__N_111emit_paddedERNS_5out_tEPKcmibc.constprop.0", "emit_padded"},
	    {"_ZN3ipc9call_syncEimmmmP10ipc_data_t", "ipc::call_sync"},
	    {"_ZNK3foo3barEv", "foo::bar"},
	    {"_ZL6helperv", "helper"},
	    {"_ZN3fooC2Ev", "foo::foo"},
	    {"_ZN3fooD0Ev", "foo::~foo"},
	    // What it does not read stays as it is.
	    {"_ZN3ipc4callIiEEvT_", "_ZN3ipc4callIiEEvT_"},
	    {"_ZNSt6vectorIiE9push_backEi", "_ZNSt6vectorIiE9push_backEi"},
	    {"_Z", "_Z"},
	    {"_ZN5", "_ZN5"},
	    {"_Z99short", "_Z99short"},
	};
	for (const Row &r : rows) {
		char out[ELF_SYMBOL_NAME_MAX];
		elf_demangle(r.mangled, out, sizeof(out));
		EXPECT_STREQ(out, r.readable) << r.mangled;
	}
	char small[5];
	elf_demangle("_ZN3ipc9call_syncEv", small, sizeof(small));
	EXPECT_STREQ(small, "ipc:");
}

TEST(UdbgSymbols, DamagedImagesGiveNoSymbolsAndNoStrayRead)
{
	std::vector<uint8_t> load = image("load");
	ASSERT_GT(load.size(), 64u) << "no image rd/load";
	// Cut short anywhere: each cut is a buffer of its own, so the sanitizer sees any read
	// past it.
	for (size_t cut = 0; cut < load.size(); cut += 61) {
		std::vector<uint8_t> part(load.begin(), load.begin() + cut);
		elf_symbols_t s;
		elf_segment_t seg;
		(void) elf_segment(part.data(), part.size(), 0, &seg);
		if (elf_symbols_open(part.data(), part.size(), &s))
			(void) at(s, 0x10100);
	}
	// Random bytes over the headers, the section table and the symbols.
	std::mt19937 rng(1);
	for (int round = 0; round < 3000; round++) {
		std::vector<uint8_t> bad = load;
		for (int k = 0; k < 4; k++) {
			size_t where = rng() % bad.size();
			if (round % 3 == 0)
				where = rng() % 64;
			bad[where] = static_cast<uint8_t>(rng());
		}
		elf_symbols_t s;
		elf_segment_t seg;
		for (unsigned n = 0; n < 3; n++)
			(void) elf_segment(bad.data(), bad.size(), n, &seg);
		if (elf_symbols_open(bad.data(), bad.size(), &s)) {
			(void) at(s, 0x10100 + rng() % 0x4000);
			uint64_t a;
			(void) elf_symbol_find(s, "main", &a);
		}
	}
	std::vector<uint8_t> text(load.begin(), load.begin() + 64);
	text[0] = 'x';
	EXPECT_FALSE(elf_is_program(text.data(), text.size()));
}

}  // namespace
