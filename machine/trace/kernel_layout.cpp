// Field offsets of the kernel's records from DWARF (libdw).
#include "trace/kernel_layout.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <libelf.h>

#include <set>

namespace sun4v {

namespace {

// The members of one structure definition that are asked for.
void read_members(Dwarf_Die *type, const std::string &name, const std::set<std::string> &wanted,
                  std::map<std::string, uint64_t> &out) {
  Dwarf_Die m;
  if (dwarf_child(type, &m) != 0) return;
  do {
    if (dwarf_tag(&m) != DW_TAG_member) continue;
    const char *mn = dwarf_diename(&m);
    if (!mn) continue;
    std::string key = name + "." + mn;
    if (!wanted.count(key) || out.count(key)) continue;
    Dwarf_Attribute a;
    Dwarf_Word off;
    if (dwarf_attr(&m, DW_AT_data_member_location, &a) && dwarf_formudata(&a, &off) == 0) out[key] = off;
  } while (dwarf_siblingof(&m, &m) == 0);
}

}  // namespace

KernelLayout KernelLayout::from_elf(const std::vector<uint8_t> &bytes, const std::vector<std::string> &members) {
  KernelLayout l;
  std::set<std::string> wanted(members.begin(), members.end()), structs;
  for (const std::string &m : members) structs.insert(m.substr(0, m.find('.')));
  elf_version(EV_CURRENT);
  // libelf reads the image in place; it never writes through this pointer in ELF_C_READ mode.
  Elf *elf = elf_memory(const_cast<char *>(reinterpret_cast<const char *>(bytes.data())), bytes.size());
  if (!elf) return l;
  if (Dwarf *dw = dwarf_begin_elf(elf, DWARF_C_READ, nullptr)) {
    Dwarf_Off off = 0, next;
    size_t hsize;
    // The records are defined at the top of some compilation unit; the first definition holds.
    while (l.offsets_.size() < wanted.size() && dwarf_nextcu(dw, off, &next, &hsize, nullptr, nullptr, nullptr) == 0) {
      Dwarf_Die cu, d;
      if (dwarf_offdie(dw, off + hsize, &cu) && dwarf_child(&cu, &d) == 0) {
        do {
          int tag = dwarf_tag(&d);
          if (tag != DW_TAG_structure_type && tag != DW_TAG_class_type) continue;
          const char *n = dwarf_diename(&d);
          if (!n || !structs.count(n) || dwarf_hasattr(&d, DW_AT_declaration)) continue;
          read_members(&d, n, wanted, l.offsets_);
        } while (dwarf_siblingof(&d, &d) == 0);
      }
      off = next;
    }
    dwarf_end(dw);
  }
  elf_end(elf);
  return l;
}

std::optional<uint64_t> KernelLayout::offset(const std::string &member) const {
  auto it = offsets_.find(member);
  if (it == offsets_.end()) return std::nullopt;
  return it->second;
}

}  // namespace sun4v
