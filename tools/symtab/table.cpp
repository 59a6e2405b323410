// Building the kernel symbol table.
#include "table.h"

#include <algorithm>
#include <cctype>
#include <cxxabi.h>
#include <elf.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace ksymtab {

std::string object_name(const std::string &object_path)
{
	std::string p = object_path;
	// The object's path below its target's ".dir" folder is its source path.
	size_t dir = p.find(".dir/");
	if (dir != std::string::npos)
		p = p.substr(dir + 5);
	while (p.rfind("./", 0) == 0)
		p = p.substr(2);
	for (const char *ext : {".obj", ".o"}) {
		std::string e = ext;
		if (p.size() > e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0) {
			p.resize(p.size() - e.size());
			break;
		}
	}
	for (const char *ext : {".cpp", ".cc", ".c", ".S", ".s"}) {
		std::string e = ext;
		if (p.size() > e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0) {
			p.resize(p.size() - e.size());
			break;
		}
	}
	return p + ".o";
}

std::string plain_name(const std::string &symbol)
{
	std::string name = symbol;
	if (symbol.rfind("_Z", 0) == 0) {
		int status = 0;
		std::unique_ptr<char, void (*)(void *)> d(
		    abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
		if (status == 0 && d)
			name = d.get();
	}
	// gcc's clones: " [clone .constprop.0]" after a demangled name, ".part.0" after a plain
	// one.
	size_t clone = name.find(" [clone ");
	if (clone != std::string::npos)
		name.resize(clone);
	if (symbol.rfind("_Z", 0) != 0) {
		size_t dot = name.find('.');
		if (dot != std::string::npos && dot > 0)
			name.resize(dot);
	}
	// Drop trailing qualifiers and the parameter list: the last balanced "(...)".
	for (;;) {
		bool cut = false;
		for (const char *q : {" const", " volatile", " &&", " &"}) {
			std::string s = q;
			if (name.size() > s.size() &&
			    name.compare(name.size() - s.size(), s.size(), s) == 0) {
				name.resize(name.size() - s.size());
				cut = true;
			}
		}
		if (!cut)
			break;
	}
	if (!name.empty() && name.back() == ')') {
		int depth = 0;
		for (size_t i = name.size(); i-- > 0;) {
			if (name[i] == ')')
				depth++;
			else if (name[i] == '(' && --depth == 0) {
				if (i > 0)
					name.resize(i);
				break;
			}
		}
	}
	return name;
}

std::string typable_name(const std::string &name)
{
	std::string n = name;
	const std::string anon = "(anonymous namespace)::";
	for (size_t at; (at = n.find(anon)) != std::string::npos;)
		n.erase(at, anon.size());

	// A function template's name comes after its return type: drop that, at the last space
	// outside brackets that is not the one of an operator's name.
	int depth = 0;
	size_t cut = std::string::npos;
	for (size_t i = 0; i < n.size(); i++) {
		if (n[i] == '<' || n[i] == '(')
			depth++;
		else if ((n[i] == '>' || n[i] == ')') && depth > 0)
			depth--;
		else if (n[i] == ' ' && depth == 0 &&
		    !(i >= 8 && n.compare(i - 8, 8, "operator") == 0))
			cut = i;
	}
	if (cut != std::string::npos)
		n.erase(0, cut + 1);

	auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
	std::string out;
	for (size_t i = 0; i < n.size(); i++) {
		unsigned char c = static_cast<unsigned char>(n[i]);
		if (c == ' ') {
			if (!out.empty() && ident(out.back()) && i + 1 < n.size() &&
			    ident(n[i + 1]))
				out += '_';
		} else if (c < 0x21 || c >= 0x7f) {
			out += '_';
		} else {
			out += static_cast<char>(c);
		}
	}
	return out;
}

std::string clone_suffix(const std::string &symbol)
{
	// Neither mangled nor C names contain a dot; gcc appends its clone suffixes after one.
	size_t dot = symbol.find('.');
	if (dot == std::string::npos || dot == 0)
		return "";
	return symbol.substr(dot);
}

std::string table_symbol_name(const std::string &symbol)
{
	return typable_name(plain_name(symbol));
}

void assign_unique_names(std::vector<Entry> &entries)
{
	constexpr size_t max_len = NAME_SIZE - 1;
	auto searchable = [](const Entry &e) { return e.name.find(':') != std::string::npos; };

	std::map<std::string, size_t> uses;
	for (const Entry &e : entries) {
		if (searchable(e))
			uses[e.name]++;
	}
	auto keeps_name = [&](const Entry &e) {
		return uses[e.name] == 1 && e.name.size() <= max_len;
	};

	std::set<std::string> taken;
	for (const Entry &e : entries) {
		if (searchable(e) && keeps_name(e))
			taken.insert(e.name);
	}
	std::map<std::string, unsigned> next;
	for (Entry &e : entries) {
		if (!searchable(e) || keeps_name(e))
			continue;
		unsigned &n = next[e.name];
		std::string name;
		do {
			std::string suffix = "~" + std::to_string(++n);
			name = e.name.substr(0, max_len - suffix.size()) + suffix;
		} while (taken.count(name));
		taken.insert(name);
		e.name = name;
	}
}

namespace {

bool is_code_section(const ElfFile &f, unsigned shndx)
{
	return shndx != SHN_UNDEF && shndx < f.sections.size() &&
	    (f.sections[shndx].flags & SHF_EXECINSTR);
}

bool is_alloc_section(const ElfFile &f, unsigned shndx)
{
	return shndx != SHN_UNDEF && shndx < f.sections.size() &&
	    (f.sections[shndx].flags & SHF_ALLOC);
}

// Symbols worth naming: functions, data objects, and labels in code written in assembly.
bool wanted(const ElfFile &f, const Symbol &s)
{
	if (s.name.empty() || s.name.rfind(".L", 0) == 0 || s.shndx >= SHN_LORESERVE)
		return false;
	if (s.type == STT_FUNC || s.type == STT_OBJECT)
		return is_alloc_section(f, s.shndx);
	if (s.type == STT_NOTYPE)
		return is_code_section(f, s.shndx) && s.name.find('$') == std::string::npos;
	return false;
}

// The image's local symbols, one group per STT_FILE symbol, in table order.
struct FileGroup {
	std::string file;
	std::map<std::string, uint64_t> locals;
	bool used = false;
};

}  // namespace

bool build_entries(const ElfFile &image, const std::vector<ElfFile> &objects,
    std::vector<Entry> &entries, std::string &error)
{
	std::map<std::string, uint64_t> globals;
	std::vector<FileGroup> groups;
	for (const Symbol &s : image.symbols) {
		if (s.type == STT_FILE) {
			groups.push_back(FileGroup{s.name, {}, false});
		} else if (s.bind == STB_LOCAL) {
			if (!groups.empty() && s.shndx != SHN_UNDEF && s.type != STT_SECTION)
				groups.back().locals.emplace(s.name, s.value);
		} else if (s.shndx != SHN_UNDEF) {
			globals[s.name] = s.value;
		}
	}

	struct Sorted {
		Entry e;
		int rank;  // an object's .text before its symbols at the same address
		size_t seq;
		std::string clone;  // the symbol's clone suffix, if it is one
	};
	std::vector<Sorted> all;
	size_t seq = 0;

	for (const ElfFile &obj : objects) {
		std::string oname = object_name(obj.path);

		// This object's group of local symbols: the next unused one of its file name.
		FileGroup *group = nullptr;
		std::string file;
		for (const Symbol &s : obj.symbols) {
			if (s.type == STT_FILE) {
				file = s.name;
				break;
			}
		}
		if (!file.empty()) {
			for (FileGroup &g : groups) {
				if (!g.used && g.file == file) {
					group = &g;
					g.used = true;
					break;
				}
			}
		}

		// Where each of the object's sections landed, from the symbols found by name;
		// symbols that cannot be found by name (locals of objects without a file symbol)
		// are placed from their section's position.
		std::map<unsigned, uint64_t> section_base;
		std::vector<std::pair<const Symbol *, uint64_t>> found;
		std::vector<const Symbol *> unplaced;
		for (const Symbol &s : obj.symbols) {
			if (!wanted(obj, s))
				continue;
			const std::map<std::string, uint64_t> *names =
			    s.bind == STB_LOCAL ? (group ? &group->locals : nullptr) : &globals;
			auto it = names ? names->find(s.name) : globals.end();
			if (names == nullptr || it == names->end()) {
				if (s.bind == STB_LOCAL)
					unplaced.push_back(&s);
				continue;  // otherwise dropped, or a weak definition that lost
			}
			found.emplace_back(&s, it->second);
			section_base.emplace(s.shndx, it->second - s.value);
		}
		for (const Symbol *s : unplaced) {
			auto it = section_base.find(s->shndx);
			if (it != section_base.end())
				found.emplace_back(s, it->second + s->value);
		}

		for (auto &[shndx, base] : section_base) {
			if (obj.sections[shndx].name == ".text")
				all.push_back({Entry{base, oname}, 0, seq++, ""});
		}
		for (auto &[s, addr] : found) {
			all.push_back({Entry{addr, oname + ":" + table_symbol_name(s->name)}, 1,
			    seq++, clone_suffix(s->name)});
		}
	}

	if (all.empty()) {
		error = image.path + ": no symbols found in the objects";
		return false;
	}
	std::stable_sort(all.begin(), all.end(), [](const Sorted &a, const Sorted &b) {
		if (a.e.address != b.e.address)
			return a.e.address < b.e.address;
		return a.rank < b.rank;
	});
	// A clone beside the function it was cloned from is told apart by its suffix.
	std::map<std::string, size_t> uses;
	for (const Sorted &s : all)
		uses[s.e.name]++;
	for (Sorted &s : all) {
		if (!s.clone.empty() && uses[s.e.name] > 1)
			s.e.name += s.clone;
	}
	entries.clear();
	for (Sorted &s : all) {
		if (s.e.address == 0)
			continue;  // zero ends the table
		entries.push_back(s.e);
	}
	assign_unique_names(entries);
	return true;
}

std::vector<uint8_t> encode(const std::vector<Entry> &entries)
{
	std::vector<uint8_t> out((entries.size() + 1) * ENTRY_SIZE, 0);
	for (size_t i = 0; i < entries.size(); i++) {
		uint8_t *p = &out[i * ENTRY_SIZE];
		for (int b = 0; b < 8; b++)
			p[b] = static_cast<uint8_t>(entries[i].address >> (8 * b));
		// At most 63 bytes of name, cut at a character boundary.
		std::string name = entries[i].name;
		if (name.size() > NAME_SIZE - 1) {
			size_t n = NAME_SIZE - 1;
			while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xc0) == 0x80)
				n--;
			name.resize(n);
		}
		std::copy(name.begin(), name.end(), p + 8);
	}
	return out;
}

std::vector<Entry> decode(const std::vector<uint8_t> &bytes)
{
	std::vector<Entry> out;
	for (size_t i = 0; (i + 1) * ENTRY_SIZE <= bytes.size(); i++) {
		const uint8_t *p = &bytes[i * ENTRY_SIZE];
		uint64_t addr = 0;
		for (int b = 0; b < 8; b++)
			addr |= static_cast<uint64_t>(p[b]) << (8 * b);
		if (addr == 0 && i > 0)
			break;
		const char *name = reinterpret_cast<const char *>(p + 8);
		out.push_back(Entry{addr, std::string(name, strnlen(name, NAME_SIZE))});
	}
	return out;
}

bool lookup_address(const std::vector<Entry> &table, uint64_t addr, std::string &name,
    uint64_t &offset)
{
	if (table.empty() || table[0].address == 0)
		return false;
	size_t i;
	for (i = 1; i < table.size(); i++) {
		if (addr < table[i].address)
			break;
	}
	const Entry &c = table[i - 1];
	if (addr < c.address)
		return false;
	name = c.name;
	offset = addr - c.address;
	return true;
}

size_t lookup_name(const std::vector<Entry> &table, const std::string &name, uint64_t &addr)
{
	size_t n = 0;
	for (const Entry &e : table) {
		if (e.name.find(':') != std::string::npos && e.name == name) {
			n++;
			addr = e.address;
		}
	}
	return n;
}

}  // namespace ksymtab
