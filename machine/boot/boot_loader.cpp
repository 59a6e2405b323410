// The boot loader: kernel and init images into RAM, the boot-information record, the entry state.
#include "boot/boot_loader.h"

#include <cstring>

#include "boot/boot_error.h"
#include "cpu/cpu.h"
#include "mem/ram.h"
#include "mmu/mmu.h"

namespace sun4v {

namespace {

constexpr uint64_t kAlign = 8192;

bool align_up(uint64_t v, uint64_t &out) {
  if (v > UINT64_MAX - (kAlign - 1)) return false;
  out = (v + kAlign - 1) & ~(kAlign - 1);
  return true;
}

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
  return buf;
}

bool parse_number(const std::string &s, uint64_t &v) {
  if (s.empty()) return false;
  size_t pos = 0;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    pos = 2;
  }
  uint64_t r = 0;
  for (; pos < s.size(); pos++) {
    char c = s[pos];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    if (r > (UINT64_MAX - d) / static_cast<unsigned>(base)) return false;
    r = r * static_cast<unsigned>(base) + d;
  }
  v = r;
  return true;
}

}  // namespace

InitSpec parse_init_spec(const std::string &text) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw BootError("--init " + text + ": expected NAME=PATH[@ADDR]");
  InitSpec spec;
  spec.name = text.substr(0, eq);
  spec.path = text.substr(eq + 1);
  auto at = spec.path.rfind('@');
  if (at != std::string::npos) {
    uint64_t addr;
    std::string suffix = spec.path.substr(at + 1);
    if (parse_number(suffix, addr)) {
      spec.addr = addr;
      spec.path.resize(at);
    } else if (suffix.size() > 2 && suffix[0] == '0' && (suffix[1] == 'x' || suffix[1] == 'X')) {
      throw BootError("--init " + text + ": bad address '" + suffix + "'");
    }
  }
  if (spec.path.empty()) throw BootError("--init " + text + ": empty path");
  if (spec.name.size() >= bootinfo::NAME_SIZE)
    throw BootError("--init " + text + ": name longer than " + std::to_string(bootinfo::NAME_SIZE - 1) + " bytes");
  return spec;
}

BootLayout load_boot_images(Ram &ram, const ElfImage &kernel, const std::vector<InitSpec> &inits) {
  if (inits.size() > bootinfo::MAX_TASKS)
    throw BootError("too many init images (" + std::to_string(inits.size()) + ", at most " +
                    std::to_string(bootinfo::MAX_TASKS) + ")");
  BootLayout layout;
  layout.entry = kernel.entry;
  const uint64_t base = ram.base();
  layout.kernel_start = UINT64_MAX;

  for (const ElfSegment &s : kernel.segments) {
    uint64_t ra = base + s.vaddr;
    uint8_t *dst = ra < base ? nullptr : ram.ptr(ra, s.memsz);
    if (!dst)
      throw BootError(kernel.label + ": segment at " + hex(s.vaddr) + " (" + std::to_string(s.memsz) +
                      " bytes) does not fit in RAM [" + hex(base) + ", " + hex(base + ram.size()) + ")");
    std::memcpy(dst, kernel.bytes.data() + s.offset, s.filesz);
    std::memset(dst + s.filesz, 0, s.memsz - s.filesz);
    ram.note_write(ra, s.memsz);
    layout.kernel_start = std::min(layout.kernel_start, ra);
    layout.kernel_end = std::max(layout.kernel_end, ra + s.memsz);
  }

  uint64_t cursor = layout.kernel_end;  // end of everything placed so far
  for (const InitSpec &spec : inits) {
    uint64_t ra;
    if (spec.addr) ra = *spec.addr;
    else if (!align_up(cursor, ra)) ra = UINT64_MAX;
    if (!ram.contains(ra, 0))
      throw BootError("init image " + spec.name + " at " +
                      (ra == UINT64_MAX ? std::string("the end of memory") : hex(ra)) + " does not fit in RAM [" +
                      hex(base) + ", " + hex(base + ram.size()) + ")");
    // Never more than the room left in RAM from where the image goes.
    uint64_t room = base + ram.size() - ra;
    std::vector<uint8_t> bytes = read_whole_file(spec.path, "init image " + spec.name + ":", room);
    uint8_t *dst = ram.ptr(ra, bytes.size());
    if (!dst)
      throw BootError("init image " + spec.name + " (" + std::to_string(bytes.size()) + " bytes at " + hex(ra) +
                      ") does not fit in RAM [" + hex(base) + ", " + hex(base + ram.size()) + ")");
    if (!bytes.empty()) {
      std::memcpy(dst, bytes.data(), bytes.size());
      ram.note_write(ra, bytes.size());
    }
    layout.inits.push_back(BootLayout::Image{spec.name, ra, bytes.size()});
    layout.info.tasks.push_back(BootInfo::Task{ra - base, bytes.size(), spec.name});
    cursor = std::max(cursor, ra + bytes.size());
  }

  layout.info.memory_word = ram.size();
  layout.info.zones.push_back(BootInfo::Zone{base, ram.size()});
  std::vector<uint8_t> record;
  try {
    record = encode_boot_info(layout.info);
  } catch (const std::length_error &e) {
    throw BootError(e.what());
  }
  if (!align_up(cursor, layout.bootinfo_ra) || !ram.ptr(layout.bootinfo_ra, record.size()))
    throw BootError("no room in RAM for the boot-information record after the images (RAM ends at " +
                    hex(base + ram.size()) + ")");
  ram.write_bytes(layout.bootinfo_ra, record.data(), record.size());
  return layout;
}

void enter_kernel(Cpu &cpu, Mmu &mmu, const Ram &ram, const BootLayout &layout, bool bootstrap) {
  cpu.reset(layout.entry);
  const uint64_t tte_data =
      TTE_V | ((ram.base() + KERNEL_PAGE_VA) & TTE_RA_MASK) | TTE_CP | TTE_CV | TTE_P | TTE_X | TTE_W | TTE_SZ_4M;
  mmu.map_perm(KERNEL_PAGE_VA, tte_data, MAP_DTLB | MAP_ITLB);
  cpu.set_reg(8, ram.base() | (bootstrap ? 1 : 0));  // %o0
  cpu.set_reg(9, layout.bootinfo_ra - ram.base());   // %o1
}

}  // namespace sun4v
