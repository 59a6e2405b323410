// Lookups in the kernel symbol table by address and name, searches and completion, over a small
// table.
#include <gtest/gtest.h>

#include <string>

#include "host_errno.h"
#include "kernel_names.h"
#include <console/console.h>
#include <debug/symtab.h>
#include <lib/str.h>
#include <the.h>

// What the kernel printed.
static std::string out;

void putchar(wchar_t ch)
{
	out += static_cast<char>(ch);
}

void *malloc(size_t size, unsigned int)
{
	return ::operator new(size);
}

void free(void *p)
{
	::operator delete(p);
}

// Addresses are little-endian in the table; this host is too.
extern "C" {
symtab_entry_t symbol_table[] = {
    {0x1000, "generic/src/proc/thread.o"},
    {0x1000, "generic/src/proc/thread.o:thread_create"},
    {0x1100, "generic/src/proc/thread.o:thread_ready"},
    {0x2000, "generic/src/proc/task.o"},
    {0x2000, "generic/src/proc/task.o:task_create"},
    {0x2200, "generic/src/proc/task.o:task_create_arch"},
    {0x3000, "generic/src/main/main.o:main_bsp"},
    {0, ""},
};
}

namespace
{

class Symtab : public ::testing::Test
{
protected:
	void SetUp() override
	{
		the_initialize(THE);
		out.clear();
	}
};

TEST_F(Symtab, AddressLookups)
{
	struct {
		uintptr_t addr;
		errno_t rc;
		const char *name;
		uintptr_t offset;
	} cases[] = {
	    // The function, not its object's .text entry, at a shared address.
	    {0x1000, EOK, "generic/src/proc/thread.o:thread_create", 0},
	    {0x1004, EOK, "generic/src/proc/thread.o:thread_create", 4},
	    {0x10ff, EOK, "generic/src/proc/thread.o:thread_create", 0xff},
	    {0x1100, EOK, "generic/src/proc/thread.o:thread_ready", 0},
	    {0x2210, EOK, "generic/src/proc/task.o:task_create_arch", 0x10},
	    // Beyond the last symbol: still the last one.
	    {0x900000, EOK, "generic/src/main/main.o:main_bsp", 0x8fd000},
	    {0xfff, ENOENT, nullptr, 0},
	    {0, ENOENT, nullptr, 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.addr);
		const char *name = "x";
		uintptr_t offset = 0;
		EXPECT_EQ(symtab_name_lookup(c.addr, &name, &offset), c.rc);
		if (c.name) {
			EXPECT_STREQ(name, c.name);
			EXPECT_EQ(offset, c.offset);
		} else {
			EXPECT_EQ(name, nullptr);
		}
	}
	EXPECT_STREQ(symtab_fmt_name_lookup(0x10), "unknown");
	EXPECT_STREQ(symtab_fmt_name_lookup(0x3000), "generic/src/main/main.o:main_bsp");
}

TEST_F(Symtab, NameLookups)
{
	struct {
		const char *name;
		errno_t rc;
		uintptr_t addr;
	} cases[] = {
	    {"generic/src/proc/thread.o:thread_create", EOK, 0x1000},
	    {"generic/src/main/main.o:main_bsp", EOK, 0x3000},
	    // A prefix of one name that is another whole name is that one.
	    {"generic/src/proc/task.o:task_create", EOK, 0x2000},
	    // A prefix shared by entries without being any of them.
	    {"generic/src/proc/thread.o:thread_", ENOENT, 0},
	    {"generic/src/proc/thread.o", ENOENT, 0},
	    {"thread_create", ENOENT, 0},
	    {"generic/src/proc/thread.o:thread_create_x", ENOENT, 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		uintptr_t addr = 0;
		EXPECT_EQ(symtab_addr_lookup(c.name, &addr), c.rc);
		if (c.rc == EOK) {
			EXPECT_EQ(addr, c.addr);
		}
	}
}

TEST_F(Symtab, PrintSearchListsMatchesInTableOrder)
{
	symtab_print_search("generic/src/proc/t");
	EXPECT_EQ(out, "0x0000000000001000: generic/src/proc/thread.o:thread_create\n"
	               "0x0000000000001100: generic/src/proc/thread.o:thread_ready\n"
	               "0x0000000000002000: generic/src/proc/task.o:task_create\n"
	               "0x0000000000002200: generic/src/proc/task.o:task_create_arch\n");
}

TEST_F(Symtab, CompletionOfAUniquePrefix)
{
	char input[64] = "generic/src/ma";
	EXPECT_EQ(symtab_compl(input, sizeof(input)), 1u);
	// The rest of the one matching name.
	EXPECT_STREQ(input, "in/main.o:main_bsp");
	EXPECT_EQ(out, "");
}

TEST_F(Symtab, CompletionOfAnObjectListsItsEntries)
{
	char input[64] = "&generic/src/proc/thread.o:";
	EXPECT_EQ(symtab_compl(input, sizeof(input)), 2u);
	// The shortest remainder is kept; every match is listed.
	EXPECT_STREQ(input, "thread_ready");
	EXPECT_EQ(out,
	    "\ngeneric/src/proc/thread.o:thread_create\ngeneric/src/proc/thread.o:thread_ready\n");
}

TEST_F(Symtab, CompletionOfAWholeNameThatPrefixesAnotherListsBoth)
{
	char input[64] = "generic/src/proc/task.o:task_create";
	EXPECT_EQ(symtab_compl(input, sizeof(input)), 2u);
	// Nothing to add, and still both listed, so that the prompt comes back on a line of its
	// own.
	EXPECT_STREQ(input, "");
	EXPECT_EQ(out,
	    "\ngeneric/src/proc/task.o:task_create\ngeneric/src/proc/task.o:task_create_arch\n");
}

TEST_F(Symtab, CompletionOfNothingIsNothing)
{
	char input[64] = "*";
	EXPECT_EQ(symtab_compl(input, sizeof(input)), 0u);
	char nomatch[64] = "nothing";
	EXPECT_EQ(symtab_compl(nomatch, sizeof(nomatch)), 0u);
	EXPECT_STREQ(nomatch, "nothing");
}

} // namespace
