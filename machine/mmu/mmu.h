// The sun4v MMU of one processor: small replacing TLBs loaded through the hypervisor, permanent
// mappings, the TSB walk, the fault status area and the choice of MMU trap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Statuses and the MAP_DTLB / MAP_ITLB flags of the mapping calls, the fault status area and
// the TSB description.
#include <arch/mm/tsb_desc.h>
#include <arch/sun4v/hv_abi.h>
#include <arch/sun4v/mmu_fault_area.h>

#include "mmu/tte.h"

namespace sun4v {

class Ram;
class Cpu;
struct IoPort;

// Status of an MMU operation; the values are the hypervisor's error numbers.
enum class MmuStatus : uint8_t {
  Ok = HV_EOK,
  NoRaddr = HV_ENORADDR,
  BadPgsz = HV_EBADPGSZ,
  BadTsb = HV_EBADTSB,
  Inval = HV_EINVAL,
  BadAlign = HV_EBADALIGN,
  NoMap = HV_ENOMAP,
  TooMany = HV_ETOOMANY,
};

// A TSB description in guest memory (big-endian, at its TSB_DESC_* offsets), read and written.
tsb_descr_t read_tsb_descr(Ram &ram, uint64_t ra);
void write_tsb_descr(Ram &ram, uint64_t ra, const tsb_descr_t &d);

enum class Access : uint8_t { Fetch, Load, Store };

// One translation request. ctx is the context number the access uses (already resolved from
// primary, secondary or nucleus).
struct AccessReq {
  uint64_t va;
  uint16_t ctx;
  Access kind;
  bool priv;     // privilege the access is checked with (as-if-user ASIs pass false)
  bool nofault;  // a no-fault ASI
  bool atomic;
};

// A successful translation. ra is the real address of va; [page_va, page_va + page_size) maps
// to [page_ra, ...).
struct Translation {
  uint64_t ra;
  uint64_t page_va;
  uint64_t page_ra;
  uint64_t page_size;
  uint64_t tte;  // data word (W, X, P, E, IE, NFO ... as loaded)
};

struct TlbEntry {
  uint64_t va;  // page-aligned
  uint64_t tte;
  uint16_t ctx;
  bool valid;
  uint8_t shift;
};

class Mmu {
 public:
  static constexpr unsigned kDefaultTlbEntries = 64;
  static constexpr unsigned kMaxPerm = 8;
  static constexpr unsigned kMaxTsbs = 4;

  explicit Mmu(Ram &ram, unsigned tlb_entries = kDefaultTlbEntries);

  // Device registers outside RAM are real addresses translations may name too.
  void set_io(const IoPort *io) { io_ = io; }
  // [ra, ra + len) lies in RAM or inside one device's registers.
  bool ra_valid(uint64_t ra, uint64_t len) const;

  // Hypervisor-side operations. flags: MAP_DTLB | MAP_ITLB. Arguments are checked again here.
  MmuStatus map_perm(uint64_t va, uint64_t tte_data, unsigned flags);
  MmuStatus unmap_perm(uint64_t va, unsigned flags);
  MmuStatus map_addr(uint64_t va, uint64_t ctx, uint64_t tte_data, unsigned flags);
  MmuStatus unmap_addr(uint64_t va, uint64_t ctx, unsigned flags);
  MmuStatus demap_page(uint64_t va, uint64_t ctx, unsigned flags);
  MmuStatus demap_ctx(uint64_t ctx, unsigned flags);
  MmuStatus demap_all(unsigned flags);
  // Reads ntsb descriptors from real address ra; ntsb 0 clears. On error the class is left empty.
  MmuStatus set_tsbs(bool ctx0, uint64_t ntsb, uint64_t ra_of_descriptors);
  // Whether one description is acceptable (the status set_tsbs answers for it).
  MmuStatus check_tsb(const tsb_descr_t &d) const;
  // Number of TSBs registered for the class, and the real address they were registered from.
  uint64_t tsb_count(bool ctx0) const { return tsbs_[ctx0 ? 0 : 1].size(); }
  uint64_t tsb_descriptors_ra(bool ctx0) const { return tsb_ra_[ctx0 ? 0 : 1]; }
  const std::vector<tsb_descr_t> &tsbs(bool ctx0) const { return tsbs_[ctx0 ? 0 : 1]; }
  // 64-byte aligned real address inside RAM; fault_area() is 0 until one is registered.
  MmuStatus set_fault_area(uint64_t ra);
  uint64_t fault_area() const { return fault_area_; }

  // Processor side. translate() finds the translation (TLB, then TSBs, then permanent
  // mappings for context 0, loading the TLB on a hit) and checks permissions; on failure it
  // writes the fault status area and returns false with the trap type in tt.
  bool translate(const AccessReq &req, Translation &out, unsigned &tt);
  // The same without side effects (no TLB load, no fault area, no traps): for the debugger.
  bool probe(const AccessReq &req, Translation &out);
  // Writes the data-side fault fields (used by the processor for alignment and
  // privileged-action traps, which carry DFA/DFC only, and for ASI faults with a type).
  void report_data_fault(uint64_t type, uint64_t va, uint16_t ctx, bool write_type);
  void report_insn_fault(uint64_t type, uint64_t va, uint16_t ctx, bool write_type, bool write_ctx);

  // The processors whose soft TLBs depend on this MMU (Cpu registers itself).
  void attach(Cpu *cpu);
  void detach(Cpu *cpu);

  // Inspection for tests and dumps.
  const std::vector<TlbEntry> &itlb() const { return tlb_[0]; }
  const std::vector<TlbEntry> &dtlb() const { return tlb_[1]; }
  struct PermEntry {
    uint64_t va, tte;
    unsigned flags;
    bool used;
  };
  const std::array<PermEntry, kMaxPerm> &perm() const { return perm_; }
  uint64_t tsb_hits() const { return tsb_hits_; }

  static bool va_in_hole(uint64_t va) {
    uint64_t top = va >> 47;
    return top != 0 && top != 0x1ffff;
  }

 private:
  bool lookup(const AccessReq &req, bool side_effects, TlbEntry &hit, bool &from_tsb, unsigned &miss_tt,
              uint64_t &fault_type);
  bool tlb_find(unsigned side, uint64_t va, uint16_t ctx, TlbEntry *&e);
  void tlb_insert(unsigned side, uint64_t va, uint16_t ctx, uint64_t tte_data);
  void tlb_remove_if(unsigned side, uint64_t va, int ctx, bool all);
  bool tsb_walk(const AccessReq &req, TlbEntry &hit, uint64_t &fault_type);
  bool perm_find(unsigned side, uint64_t va, TlbEntry &hit);
  void drop_soft(uint64_t va, uint64_t size);
  void drop_soft_all();
  void trace(const char *what, uint64_t va, uint64_t ra, int ctx);

  Ram &ram_;
  const IoPort *io_ = nullptr;
  std::vector<TlbEntry> tlb_[2];  // 0 instruction, 1 data
  unsigned next_victim_[2] = {0, 0};
  std::array<PermEntry, kMaxPerm> perm_{};
  std::vector<tsb_descr_t> tsbs_[2];  // 0 context 0, 1 non-zero contexts
  uint64_t tsb_ra_[2] = {0, 0};
  uint64_t fault_area_ = 0;
  uint64_t tsb_hits_ = 0;
  std::vector<Cpu *> cpus_;
};

}  // namespace sun4v
