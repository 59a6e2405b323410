// The sun4v MMU of one processor: small replacing TLBs loaded through the hypervisor, permanent
// mappings, the TSB walk, the fault status area and the choice of MMU trap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Statuses and the MAP_DTLB / MAP_ITLB flags of the mapping calls.
#include <arch/sun4v/hv_abi.h>

namespace sun4v {

class Ram;
class Cpu;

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

// sun4v TTE data word fields.
namespace tte {
constexpr uint64_t V = uint64_t{1} << 63;
constexpr uint64_t NFO = uint64_t{1} << 62;
constexpr uint64_t RA_MASK = ((uint64_t{1} << 56) - 1) & ~uint64_t{0x1fff};
constexpr uint64_t IE = 1u << 12;
constexpr uint64_t E = 1u << 11;
constexpr uint64_t CP = 1u << 10;
constexpr uint64_t CV = 1u << 9;
constexpr uint64_t P = 1u << 8;
constexpr uint64_t X = 1u << 7;
constexpr uint64_t W = 1u << 6;
constexpr uint64_t SZ_MASK = 0xf;
inline unsigned page_shift(unsigned sz) { return 13 + 3 * sz; }
// Page size codes this processor supports (8K, 64K, 4M, 256M).
inline bool size_supported(unsigned sz) { return sz == 0 || sz == 1 || sz == 3 || sz == 5; }
}  // namespace tte

// MMU fault types written to the fault status area.
enum FaultType : uint64_t {
  FT_FAST_MISS = 1, FT_FAST_PROT = 2, FT_MISS = 3, FT_INVALID_RA = 4, FT_PRIV = 5, FT_PROT = 6,
  FT_NFO = 7, FT_SO = 8, FT_INVALID_VA = 9, FT_INVALID_ASI = 10, FT_NC_ATOMIC = 11,
  FT_PRIV_ACTION = 12, FT_UNALIGNED = 14, FT_PAGE_SIZE = 15,
};

// Fault status area layout (offsets from its real address).
namespace fsa {
constexpr uint64_t IFT = 0x00, IFA = 0x08, IFC = 0x10, DFT = 0x40, DFA = 0x48, DFC = 0x50;
constexpr uint64_t SIZE = 0x80;
}  // namespace fsa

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

struct TsbDescriptor {
  uint16_t idx_pgsz;
  uint16_t assoc;
  uint32_t entries;
  uint32_t ctx_index;  // 0xffffffff = context-match, else context-ignoring
  uint32_t pgsz_mask;
  uint64_t base;
  uint64_t reserved;
};

class Mmu {
 public:
  static constexpr unsigned kDefaultTlbEntries = 64;
  static constexpr unsigned kMaxPerm = 8;
  static constexpr unsigned kMaxTsbs = 4;

  explicit Mmu(Ram &ram, unsigned tlb_entries = kDefaultTlbEntries);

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
  // Number of TSBs registered for the class, and the real address they were registered from.
  uint64_t tsb_count(bool ctx0) const { return tsbs_[ctx0 ? 0 : 1].size(); }
  uint64_t tsb_descriptors_ra(bool ctx0) const { return tsb_ra_[ctx0 ? 0 : 1]; }
  const std::vector<TsbDescriptor> &tsbs(bool ctx0) const { return tsbs_[ctx0 ? 0 : 1]; }
  // 64-byte aligned real address inside RAM (0 = none).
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
  std::vector<TlbEntry> tlb_[2];  // 0 instruction, 1 data
  unsigned next_victim_[2] = {0, 0};
  std::array<PermEntry, kMaxPerm> perm_{};
  std::vector<TsbDescriptor> tsbs_[2];  // 0 context 0, 1 non-zero contexts
  uint64_t tsb_ra_[2] = {0, 0};
  uint64_t fault_area_ = 0;
  uint64_t tsb_hits_ = 0;
  std::vector<Cpu *> cpus_;
};

}  // namespace sun4v
