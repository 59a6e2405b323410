// Guest ELF images made in tests.
#include "guest_elf.h"

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sun4v::test {

namespace {

struct Out {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) { u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v)); }
  void u32(uint32_t v) { u16(static_cast<uint16_t>(v >> 16)), u16(static_cast<uint16_t>(v)); }
  void u64(uint64_t v) { u32(static_cast<uint32_t>(v >> 32)), u32(static_cast<uint32_t>(v)); }
  void pad_to(size_t n) { b.resize(std::max(b.size(), n), 0); }
  void align(size_t a) { pad_to((b.size() + a - 1) / a * a); }
};

}  // namespace

std::vector<uint8_t> make_elf(uint64_t entry, const std::vector<Segment> &segments,
                              const std::vector<Symbol> &symbols) {
  Out o;
  // Layout: header, program headers, segment data (8 KiB aligned offsets), then the symbol
  // sections and the section headers when there are symbols.
  std::vector<uint64_t> offsets;
  size_t cursor = kPhoff + kPhdrSize * segments.size();
  for (const Segment &s : segments) {
    cursor = (cursor + 8191) / 8192 * 8192;
    offsets.push_back(cursor);
    cursor += s.data.size();
  }
  std::string strtab(1, '\0'), shstrtab = std::string("\0.symtab\0.strtab\0.shstrtab\0", 27);
  std::vector<uint32_t> name_off;
  for (const Symbol &s : symbols) {
    name_off.push_back(static_cast<uint32_t>(strtab.size()));
    strtab += s.name;
    strtab += '\0';
  }
  const bool with_syms = !symbols.empty();
  size_t symtab_off = (cursor + 7) / 8 * 8, symtab_size = 24 * (symbols.size() + 1);
  size_t strtab_off = symtab_off + symtab_size, shstr_off = strtab_off + strtab.size();
  size_t shoff = (shstr_off + shstrtab.size() + 7) / 8 * 8;

  // ELF header.
  o.b = {0x7f, 'E', 'L', 'F', ELFCLASS64, ELFDATA2MSB, EV_CURRENT, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  o.u16(ET_EXEC);
  o.u16(EM_SPARCV9);
  o.u32(EV_CURRENT);
  o.u64(entry);
  o.u64(kPhoff);
  o.u64(with_syms ? shoff : 0);
  o.u32(0);
  o.u16(64);
  o.u16(kPhdrSize);
  o.u16(static_cast<uint16_t>(segments.size()));
  o.u16(64);
  o.u16(with_syms ? 4 : 0);
  o.u16(with_syms ? 3 : 0);
  for (size_t i = 0; i < segments.size(); i++) {
    const Segment &s = segments[i];
    o.u32(PT_LOAD);
    o.u32(s.flags);
    o.u64(offsets[i]);
    o.u64(s.vaddr);
    o.u64(s.vaddr);
    o.u64(s.data.size());
    o.u64(s.memsz ? s.memsz : s.data.size());
    o.u64(8192);
  }
  for (size_t i = 0; i < segments.size(); i++) {
    o.pad_to(offsets[i]);
    o.b.insert(o.b.end(), segments[i].data.begin(), segments[i].data.end());
  }
  if (!with_syms) return o.b;

  o.pad_to(symtab_off);
  for (int i = 0; i < 24; i++) o.u8(0);  // symbol 0
  for (size_t i = 0; i < symbols.size(); i++) {
    o.u32(name_off[i]);
    o.u8(static_cast<uint8_t>((STB_GLOBAL << 4) | (symbols[i].func ? STT_FUNC : STT_OBJECT)));
    o.u8(0);
    o.u16(SHN_ABS);
    o.u64(symbols[i].value);
    o.u64(symbols[i].size);
  }
  o.b.insert(o.b.end(), strtab.begin(), strtab.end());
  o.b.insert(o.b.end(), shstrtab.begin(), shstrtab.end());
  o.pad_to(shoff);
  auto shdr = [&](uint32_t name, uint32_t type, uint64_t off, uint64_t size, uint32_t link, uint32_t info,
                  uint64_t entsize) {
    o.u32(name);
    o.u32(type);
    o.u64(0);
    o.u64(0);
    o.u64(off);
    o.u64(size);
    o.u32(link);
    o.u32(info);
    o.u64(8);
    o.u64(entsize);
  };
  shdr(0, SHT_NULL, 0, 0, 0, 0, 0);
  shdr(1, SHT_SYMTAB, symtab_off, symtab_size, 2, 1, 24);
  shdr(9, SHT_STRTAB, strtab_off, strtab.size(), 0, 0, 0);
  shdr(17, SHT_STRTAB, shstr_off, shstrtab.size(), 0, 0, 0);
  return o.b;
}

std::vector<uint8_t> words_be(const std::vector<uint32_t> &words) {
  Out o;
  for (uint32_t w : words) o.u32(w);
  return o.b;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string temp_dir(const std::string &tag) {
  const char *base = std::getenv("TMPDIR");
  std::filesystem::path p =
      std::filesystem::path(base ? base : "/tmp") / ("sun4v-test-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

}  // namespace sun4v::test
