// The boot loader: kernel and init images into RAM, the boot-information record, the entry state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot_info.h"
#include "boot/elf_image.h"

namespace sun4v {

class Ram;
class Cpu;
class Mmu;

// One --init NAME=PATH[@ADDR]. addr is a real address; without it the image goes to the next
// 8 KiB-aligned real address after everything placed so far.
struct InitSpec {
  std::string name;
  std::string path;
  std::optional<uint64_t> addr;
};

// Parses NAME=PATH[@ADDR] (ADDR decimal or 0x hex; an '@' whose suffix is not a number belongs to
// the path). Throws BootError.
InitSpec parse_init_spec(const std::string &text);

// Where everything went.
struct BootLayout {
  uint64_t entry = 0;         // e_entry (virtual)
  uint64_t kernel_start = 0;  // real address of the lowest loaded byte
  uint64_t kernel_end = 0;    // real address after the highest loaded byte
  struct Image {
    std::string name;
    uint64_t ra;
    uint64_t size;
  };
  std::vector<Image> inits;
  uint64_t bootinfo_ra = 0;  // real address of the boot-information record
  BootInfo info;             // what the record says
};

// Copies the kernel's loadable segments to physmem_base + p_vaddr (clearing the rest of each
// segment), each init image to its real address, and writes the boot-information record at the
// next 8 KiB boundary after everything. Misaligned or overlapping explicit addresses are honoured
// (a later image overwrites an earlier one) so that the kernel's handling of them can be tested.
// Throws BootError when something does not fit in RAM or a file cannot be read.
BootLayout load_boot_images(Ram &ram, const ElfImage &kernel, const std::vector<InitSpec> &inits);

// The state a firmware loader leaves: Cpu::reset(e_entry), the permanent 4 MiB translation of
// virtual 4 MiB to real physmem_base + 4 MiB in context 0, %o0 = physmem_base | bootstrap,
// %o1 = kernel address of the boot-information record.
void enter_kernel(Cpu &cpu, Mmu &mmu, const Ram &ram, const BootLayout &layout, bool bootstrap);

constexpr uint64_t KERNEL_PAGE_VA = 4 << 20;    // the image's locked page, virtual
constexpr uint64_t KERNEL_PAGE_SIZE = 4 << 20;  // 4 MiB

}  // namespace sun4v
