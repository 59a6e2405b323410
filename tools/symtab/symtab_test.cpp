// The symbol table of the real kernel image: known functions resolve to their names and back.
#include "table.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace ksymtab;

TEST(SymtabNames, ObjectNames)
{
	struct {
		const char *path;
		const char *name;
	} cases[] = {
	    {"/b/target/kernel/CMakeFiles/kernel_objs.dir/generic/src/proc/thread.cpp.obj",
	        "generic/src/proc/thread.o"},
	    {"/b/kernel/CMakeFiles/kernel_objs.dir/arch/sparc64/src/start.S.obj",
	        "arch/sparc64/src/start.o"},
	    {"CMakeFiles/selftest.dir/boot_selftest.cpp.obj", "boot_selftest.o"},
	};
	for (auto &c : cases)
		EXPECT_EQ(object_name(c.path), c.name) << c.path;
}

TEST(SymtabNames, PlainNames)
{
	struct {
		const char *symbol;
		const char *name;
	} cases[] = {
	    {"_Z13thread_createjPv", "thread_create"},
	    {"main_bsp", "main_bsp"},
	    {"_ZL10md_elementm", "md_element"},
	    {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo"},
	    {"_ZNK3Foo3barEv", "Foo::bar"},
	    {"_ZL3bazi.constprop.0", "baz"},
	    {"panic_common.part.0", "panic_common"},
	    {"_Z3maxIiET_S0_S0_", "int max<int>"},
	};
	for (auto &c : cases)
		EXPECT_EQ(plain_name(c.symbol), c.name) << c.symbol;
}

TEST(SymtabNames, TableNamesAreTypable)
{
	struct {
		const char *symbol;
		const char *name;
	} cases[] = {
	    {"_ZN12_GLOBAL__N_13fooEv", "foo"},
	    {"_ZN12_GLOBAL__N_1L10digits_bigE", "digits_big"},
	    {"_Z3maxIiET_S0_S0_", "max<int>"},
	    {"_ZN3FoonwEm", "Foo::operator_new"},
	    {"_Z3fooImiEvT_T0_", "foo<unsigned_long,int>"},
	    {"_ZL3bazi.constprop.0", "baz"},
	    {"panic_common.part.0", "panic_common"},
	    {"_Z13thread_createjPv", "thread_create"},
	    {"_ZZ18arch_post_smp_initvE8platform", "arch_post_smp_init()::platform"},
	};
	for (auto &c : cases) {
		EXPECT_EQ(table_symbol_name(c.symbol), c.name) << c.symbol;
		EXPECT_EQ(std::string(c.name).find(' '), std::string::npos);
	}
}

TEST(SymtabNames, SharedAndLongNamesBecomeUnique)
{
	const std::string o = "generic/src/mm/frame.o:";
	const std::string long_a = o + std::string(50, 'a') + "_one";
	const std::string long_b = o + std::string(50, 'a') + "_two";
	std::vector<Entry> entries = {
	    {0x100, "generic/src/mm/frame.o"},
	    {0x100, o + "overloaded"},
	    {0x140, o + "overloaded"},
	    {0x180, o + "alone"},
	    {0x200, long_a},
	    {0x240, long_b},
	    {0x280, o + "overloaded"},
	    {0x2c0, o + "exactly_sixty_three_bytes_long_name_xxxx"},
	};
	ASSERT_EQ(entries.back().name.size(), 63u);
	assign_unique_names(entries);
	std::vector<std::string> names;
	for (auto &e : entries)
		names.push_back(e.name);
	const std::string cut = (o + std::string(50, 'a')).substr(0, 61);
	EXPECT_EQ(names,
	    (std::vector<std::string>{
	        "generic/src/mm/frame.o",
	        o + "overloaded~1",
	        o + "overloaded~2",
	        o + "alone",
	        cut + "~1",
	        cut + "~2",
	        o + "overloaded~3",
	        o + "exactly_sixty_three_bytes_long_name_xxxx",
	    }));
}

TEST(SymtabNames, EncodingIsLittleEndianAndTerminated)
{
	std::vector<Entry> entries = {{0x400000, "a.o"}, {0x401234, std::string(80, 'x')}};
	std::vector<uint8_t> bytes = encode(entries);
	ASSERT_EQ(bytes.size(), 3 * ENTRY_SIZE);
	EXPECT_EQ(bytes[72 + 0], 0x34);
	EXPECT_EQ(bytes[72 + 1], 0x12);
	EXPECT_EQ(bytes[72 + 2], 0x40);
	EXPECT_EQ(bytes[72 + 8 + 63], 0);  // names keep 63 bytes and their terminator
	std::vector<Entry> back = decode(bytes);
	ASSERT_EQ(back.size(), 2u);
	EXPECT_EQ(back[1].name, std::string(63, 'x'));
}

class KernelImage : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		ASSERT_TRUE(std::filesystem::exists(KERNEL_ELF)) << KERNEL_ELF << " is not built";
		std::string error;
		ASSERT_TRUE(read_elf(KERNEL_ELF, image, error)) << error;
		for (const Section &s : image.sections) {
			if (s.name == ".ksymtab")
				table = decode(s.data);
		}
		ASSERT_GT(table.size(), 10u);
	}

	uint64_t elf_symbol(const std::string &name, bool prefix = false)
	{
		for (const Symbol &s : image.symbols) {
			if (s.name == name || (prefix && s.name.rfind(name, 0) == 0))
				return s.value;
		}
		return 0;
	}

	ElfFile image;
	std::vector<Entry> table;
};

TEST_F(KernelImage, TableIsSorted)
{
	for (size_t i = 1; i < table.size(); i++)
		EXPECT_LE(table[i - 1].address, table[i].address) << table[i].name;
}

TEST_F(KernelImage, KnownFunctionsResolveBothWays)
{
	struct {
		const char *elf_name;
		const char *table_name;
	} cases[] = {
	    {"main_bsp", "generic/src/main/main.o:main_bsp"},
	    {"_Z24main_bsp_separated_stackv", "generic/src/main/main.o:main_bsp_separated_stack"},
	    {"_Z7putcharw", "generic/src/console/console.o:putchar"},
	    {"_Z18symtab_name_lookupmPPKcPm", "generic/src/debug/symtab.o:symtab_name_lookup"},
	    {"kernel_image_start", "arch/sparc64/src/start.o:kernel_image_start"},
	    {"trap_entry", "arch/sparc64/src/trap/trap_table.o:trap_entry"},
	    {"illegal_instruction", "arch/sparc64/src/trap/exception.o:illegal_instruction"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.table_name);
		uint64_t addr = elf_symbol(c.elf_name);
		ASSERT_NE(addr, 0u);
		std::string name;
		uint64_t offset = 1;
		ASSERT_TRUE(lookup_address(table, addr, name, offset));
		EXPECT_EQ(name, c.table_name);
		EXPECT_EQ(offset, 0u);
		ASSERT_TRUE(lookup_address(table, addr + 4, name, offset));
		EXPECT_EQ(name, c.table_name);
		EXPECT_EQ(offset, 4u);
		uint64_t back = 0;
		EXPECT_EQ(lookup_name(table, c.table_name, back), 1u);
		EXPECT_EQ(back, addr);
	}
}

TEST_F(KernelImage, StaticFunctionsCarryTheirObject)
{
	struct {
		const char *elf_prefix;
		const char *table_name;
	} cases[] = {
	    {"_ZL10md_name_is", "arch/sparc64/src/sun4v/md.o:md_name_is"},
	    {"set_primary_context", "arch/sparc64/src/start.o:set_primary_context"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.table_name);
		std::string name;
		uint64_t offset;
		uint64_t addr = elf_symbol(c.elf_prefix, true);
		ASSERT_NE(addr, 0u);
		ASSERT_TRUE(lookup_address(table, addr, name, offset));
		EXPECT_EQ(name, c.table_name);
	}
}

TEST_F(KernelImage, EveryNameIsTypableUniqueAndWhole)
{
	std::set<std::string> seen;
	for (const Entry &e : table) {
		if (e.name.find(':') == std::string::npos)
			continue;
		EXPECT_TRUE(seen.insert(e.name).second) << "twice: " << e.name;
		EXPECT_LE(e.name.size(), NAME_SIZE - 1) << e.name;
		for (char c : e.name)
			EXPECT_TRUE(c > ' ' && c < 0x7f) << "untypable: " << e.name;
		uint64_t addr;
		EXPECT_EQ(lookup_name(table, e.name, addr), 1u) << e.name;
	}
}

TEST_F(KernelImage, AnonymousNamespacesAndClonesByTheirNames)
{
	// Two functions of one object whose names differed only past the old cut, and a variable.
	struct {
		const char *elf_prefix;
		const char *table_name;
	} cases[] = {
	    {"_ZN12_GLOBAL__N_121zone_buddy_find_block",
	        "generic/src/mm/zone.o:zone_buddy_find_block"},
	    {"_ZN12_GLOBAL__N_121zone_buddy_find_buddy",
	        "generic/src/mm/zone.o:zone_buddy_find_buddy"},
	    {"_ZN12_GLOBAL__N_1L12digits_small", "generic/src/printf/printf_core.o:digits_small"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.table_name);
		uint64_t addr = elf_symbol(c.elf_prefix, true);
		ASSERT_NE(addr, 0u);
		uint64_t back = 0;
		EXPECT_EQ(lookup_name(table, c.table_name, back), 1u);
		EXPECT_EQ(back, addr);
	}
	// A clone beside its origin carries its suffix; the origin keeps the plain name.
	size_t pairs = 0;
	for (const Symbol &clone : image.symbols) {
		std::string suffix = clone_suffix(clone.name);
		if (clone.type != STT_FUNC || suffix.empty())
			continue;
		std::string origin_name = clone.name.substr(0, clone.name.size() - suffix.size());
		uint64_t origin = elf_symbol(origin_name);
		if (origin == 0 || origin == clone.value)
			continue;
		pairs++;
		std::string a, b;
		uint64_t offset;
		ASSERT_TRUE(lookup_address(table, origin, a, offset));
		ASSERT_TRUE(lookup_address(table, clone.value, b, offset));
		EXPECT_EQ(b, a + suffix) << clone.name;
	}
	EXPECT_GT(pairs, 0u);
}

TEST_F(KernelImage, AddressBelowTheFirstSymbolIsUnknown)
{
	std::string name;
	uint64_t offset;
	EXPECT_FALSE(lookup_address(table, 0x1000, name, offset));
}
