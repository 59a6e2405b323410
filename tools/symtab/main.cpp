// ksymtab: builds the kernel symbol table from a first link, checks the second link, looks names
// up.
//
//   ksymtab build --image FIRST.elf --objects LIST --output TABLE.bin
//   ksymtab verify --first FIRST.elf --image FINAL.elf --table TABLE.bin
//   ksymtab lookup --image KERNEL.elf (ADDRESS | NAME)...
#include "table.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace ksymtab;

namespace {

int fail(const std::string &msg)
{
	std::fprintf(stderr, "ksymtab: %s\n", msg.c_str());
	return 1;
}

const Section *find_section(const ElfFile &f, const std::string &name)
{
	for (const Section &s : f.sections) {
		if (s.name == name)
			return &s;
	}
	return nullptr;
}

int cmd_build(const std::map<std::string, std::string> &opt)
{
	std::string error;
	ElfFile image;
	if (!read_elf(opt.at("--image"), image, error))
		return fail(error);
	std::ifstream list(opt.at("--objects"));
	if (!list)
		return fail(opt.at("--objects") + ": cannot open");
	std::vector<ElfFile> objects;
	for (std::string line; std::getline(list, line);) {
		if (line.empty())
			continue;
		ElfFile obj;
		if (!read_elf(line, obj, error))
			return fail(error);
		objects.push_back(std::move(obj));
	}
	std::vector<Entry> entries;
	if (!build_entries(image, objects, entries, error))
		return fail(error);
	std::vector<uint8_t> bytes = encode(entries);
	std::ofstream out(opt.at("--output"), std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(bytes.data()),
	    static_cast<std::streamsize>(bytes.size()));
	if (!out)
		return fail(opt.at("--output") + ": cannot write");
	return 0;
}

int cmd_verify(const std::map<std::string, std::string> &opt)
{
	std::string error;
	ElfFile first, final;
	if (!read_elf(opt.at("--first"), first, error) ||
	    !read_elf(opt.at("--image"), final, error))
		return fail(error);
	const Section *tab1 = find_section(first, ".ksymtab");
	const Section *tab2 = find_section(final, ".ksymtab");
	if (!tab1 || !tab2)
		return fail("no .ksymtab section in the images");
	if (tab1->addr != tab2->addr)
		return fail("the symbol table moved between the links");

	// Everything before the table must be where the first link put it.
	std::map<std::string, const Section *> by_name;
	for (const Section &s : final.sections)
		by_name[s.name] = &s;
	for (const Section &s : first.sections) {
		if (!(s.flags & SHF_ALLOC) || s.name == ".ksymtab")
			continue;
		auto it = by_name.find(s.name);
		if (it == by_name.end() || it->second->addr != s.addr || it->second->size != s.size)
			return fail(
			    "section " + s.name + " moved or changed size between the links");
	}
	std::map<std::string, uint64_t> addrs;
	for (const Symbol &y : final.symbols)
		addrs[y.name + "#" + std::to_string(y.index)] = y.value;
	for (const Symbol &y : first.symbols) {
		if (y.value >= tab1->addr || y.type == STT_FILE)
			continue;
		auto it = addrs.find(y.name + "#" + std::to_string(y.index));
		if (it == addrs.end() || it->second != y.value)
			return fail("symbol " + y.name + " moved between the links");
	}

	std::ifstream in(opt.at("--table"), std::ios::binary);
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	if (bytes.empty() || tab2->data.size() < bytes.size() ||
	    !std::equal(bytes.begin(), bytes.end(), tab2->data.begin()))
		return fail("the image does not carry the table that was built for it");
	return 0;
}

int cmd_lookup(const std::string &image_path, const std::vector<std::string> &queries)
{
	std::string error;
	ElfFile image;
	if (!read_elf(image_path, image, error))
		return fail(error);
	const Section *tab = find_section(image, ".ksymtab");
	if (!tab)
		return fail(image_path + ": no .ksymtab section");
	std::vector<Entry> table = decode(tab->data);
	int rc = 0;
	for (const std::string &q : queries) {
		char *end = nullptr;
		uint64_t addr = std::strtoull(q.c_str(), &end, 0);
		if (!q.empty() && end && *end == '\0') {
			std::string name;
			uint64_t off;
			if (lookup_address(table, addr, name, off)) {
				std::printf("%#" PRIx64 " %s+%#" PRIx64 "\n", addr, name.c_str(),
				    off);
			} else {
				std::printf("%#" PRIx64 " unknown\n", addr);
				rc = 1;
			}
		} else {
			size_t n = lookup_name(table, q, addr);
			if (n == 1) {
				std::printf("%s %#" PRIx64 "\n", q.c_str(), addr);
			} else {
				std::printf("%s %s\n", q.c_str(),
				    n == 0 ? "not found" : "ambiguous");
				rc = 1;
			}
		}
	}
	return rc;
}

}  // namespace

int main(int argc, char **argv)
{
	const char *usage =
	    "usage: ksymtab build --image FIRST.elf --objects LIST --output TABLE.bin\n"
	    "       ksymtab verify --first FIRST.elf --image FINAL.elf --table TABLE.bin\n"
	    "       ksymtab lookup --image KERNEL.elf (ADDRESS | NAME)...";
	if (argc < 2)
		return fail(usage);
	std::string cmd = argv[1];
	std::map<std::string, std::string> opt;
	std::vector<std::string> rest;
	for (int i = 2; i < argc; i++) {
		std::string a = argv[i];
		if (a.rfind("--", 0) == 0) {
			if (i + 1 >= argc)
				return fail("option " + a + " needs a value");
			opt[a] = argv[++i];
		} else {
			rest.push_back(a);
		}
	}
	auto need = [&](std::initializer_list<const char *> names) {
		for (const char *n : names) {
			if (!opt.count(n))
				return false;
		}
		return true;
	};
	if (cmd == "build" && need({"--image", "--objects", "--output"}))
		return cmd_build(opt);
	if (cmd == "verify" && need({"--first", "--image", "--table"}))
		return cmd_verify(opt);
	if (cmd == "lookup" && need({"--image"}) && !rest.empty())
		return cmd_lookup(opt["--image"], rest);
	return fail(usage);
}
