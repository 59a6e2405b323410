// Symbols and source lines of the kernel ELF (libelf, libdw).
#include "trace/symbols.h"

#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace sun4v {

std::string demangle(const std::string &name) {
  if (name.size() < 2 || name[0] != '_' || name[1] != 'Z') return name;
  int status = 0;
  char *d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out(d);
  std::free(d);
  return out;
}

// Line table: address -> "file:line", read once from DWARF.
struct Symbols::Lines {
  std::map<uint64_t, std::string> rows;
};

Symbols::Symbols() = default;
Symbols::~Symbols() = default;
Symbols::Symbols(Symbols &&) noexcept = default;
Symbols &Symbols::operator=(Symbols &&) noexcept = default;

namespace {

void read_lines(Elf *elf, std::map<uint64_t, std::string> &rows) {
  Dwarf *dw = dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
  if (!dw) return;
  Dwarf_Off off = 0, next;
  size_t hsize;
  while (dwarf_nextcu(dw, off, &next, &hsize, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    if (dwarf_offdie(dw, off + hsize, &cu)) {
      Dwarf_Lines *lines;
      size_t n;
      if (dwarf_getsrclines(&cu, &lines, &n) == 0) {
        for (size_t i = 0; i < n; i++) {
          Dwarf_Line *l = dwarf_onesrcline(lines, i);
          Dwarf_Addr a;
          int line;
          const char *file = dwarf_linesrc(l, nullptr, nullptr);
          if (!l || dwarf_lineaddr(l, &a) != 0 || dwarf_lineno(l, &line) != 0 || !file) continue;
          std::string f(file);
          auto slash = f.rfind('/');
          if (slash != std::string::npos) f = f.substr(slash + 1);
          rows[a] = f + ":" + std::to_string(line);
        }
      }
    }
    off = next;
  }
  dwarf_end(dw);
}

}  // namespace

Symbols Symbols::from_elf(const std::vector<uint8_t> &bytes) {
  Symbols s;
  s.lines_ = std::make_unique<Lines>();
  elf_version(EV_CURRENT);
  // libelf reads the image in place; it never writes through this pointer in ELF_C_READ mode.
  Elf *elf = elf_memory(const_cast<char *>(reinterpret_cast<const char *>(bytes.data())), bytes.size());
  if (!elf) return s;
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(elf, scn))) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) continue;
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data) continue;
    size_t n = sh.sh_size / sh.sh_entsize;
    for (size_t i = 0; i < n; i++) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) break;
      int type = GELF_ST_TYPE(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE)) continue;
      const char *name = elf_strptr(elf, sh.sh_link, sym.st_name);
      if (!name || !*name || name[0] == '$' || (name[0] == '.' && name[1] == 'L')) continue;
      s.syms_.push_back(Symbol{sym.st_value, sym.st_size, demangle(name), name, type == STT_FUNC});
    }
  }
  // Sized symbols first at equal addresses, so that find() prefers them over labels.
  std::sort(s.syms_.begin(), s.syms_.end(), [](const Symbol &a, const Symbol &b) {
    if (a.addr != b.addr) return a.addr < b.addr;
    return a.size > b.size;
  });
  read_lines(elf, s.lines_->rows);
  elf_end(elf);
  return s;
}

const Symbols::Symbol *Symbols::find(uint64_t addr) const {
  auto by_addr = [](const Symbol &s, uint64_t a) { return s.addr < a; };
  auto it = std::lower_bound(syms_.begin(), syms_.end(), addr, by_addr);
  // A symbol at exactly this address names it best (sized ones sort first there).
  if (it != syms_.end() && it->addr == addr) return &*it;
  // Otherwise the nearest symbol below whose extent covers addr, or an unsized label close by.
  const Symbol *fallback = nullptr;
  for (int steps = 0; it != syms_.begin() && steps < 64; steps++) {
    --it;
    if (it->size && addr - it->addr < it->size) return &*it;
    if (!fallback && it->size == 0 && addr - it->addr < 0x10000) fallback = &*it;
    if (fallback && it->addr != fallback->addr) break;
  }
  return fallback;
}

std::string Symbols::describe(uint64_t addr) const {
  char buf[32];
  const Symbol *s = find(addr);
  if (!s) {
    std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(addr));
    return buf;
  }
  if (addr == s->addr) return s->name;
  std::snprintf(buf, sizeof buf, "+%#llx", static_cast<unsigned long long>(addr - s->addr));
  return s->name + buf;
}

const Symbols::Symbol *Symbols::by_name(const std::string &name) const {
  for (const Symbol &s : syms_)
    if (s.raw == name || s.name == name) return &s;
  return nullptr;
}

const Symbols::Symbol *Symbols::function(const std::string &name) const {
  for (const Symbol &s : syms_)
    if (s.func && (s.name == name || (s.name.compare(0, name.size(), name) == 0 && s.name[name.size()] == '(')))
      return &s;
  return nullptr;
}

std::optional<uint64_t> Symbols::address(const std::string &name) const {
  const Symbol *s = by_name(name);
  if (!s) return std::nullopt;
  return s->addr;
}

std::string Symbols::source_line(uint64_t addr) const {
  if (!lines_ || lines_->rows.empty()) return {};
  auto it = lines_->rows.upper_bound(addr);
  if (it == lines_->rows.begin()) return {};
  --it;
  if (addr - it->first > 0x1000) return {};
  return it->second;
}

}  // namespace sun4v
