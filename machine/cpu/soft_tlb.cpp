// The soft TLB: per-regime, per-access-kind caches of translations to host pointers, and the
// slow paths of implicit loads and stores that fill them.
#include "cpu/cpu.h"

namespace sun4v {

namespace {
uint64_t load_host(const uint8_t *p, unsigned size, bool le) {
  uint64_t v = 0;
  switch (size) {
    case 1: v = *p; break;
    case 2:
      v = Ram::load_be<uint16_t>(p);
      if (le) v = __builtin_bswap16(static_cast<uint16_t>(v));
      break;
    case 4:
      v = Ram::load_be<uint32_t>(p);
      if (le) v = __builtin_bswap32(static_cast<uint32_t>(v));
      break;
    default:
      v = Ram::load_be<uint64_t>(p);
      if (le) v = __builtin_bswap64(v);
      break;
  }
  return v;
}
void store_host(uint8_t *p, unsigned size, uint64_t v, bool le) {
  switch (size) {
    case 1: *p = static_cast<uint8_t>(v); break;
    case 2: {
      auto x = static_cast<uint16_t>(v);
      if (le) x = __builtin_bswap16(x);
      Ram::store_be<uint16_t>(p, x);
      break;
    }
    case 4: {
      auto x = static_cast<uint32_t>(v);
      if (le) x = __builtin_bswap32(x);
      Ram::store_be<uint32_t>(p, x);
      break;
    }
    default: {
      uint64_t x = le ? __builtin_bswap64(v) : v;
      Ram::store_be<uint64_t>(p, x);
      break;
    }
  }
}
}  // namespace

uint64_t cpu_load_host(const uint8_t *p, unsigned size, bool le) { return load_host(p, size, le); }
void cpu_store_host(uint8_t *p, unsigned size, uint64_t v, bool le) { store_host(p, size, v, le); }

void Cpu::flush_soft_tlb() {
  for (unsigned r = 0; r < kRegimes; ++r)
    for (unsigned i = 0; i < kSoftTlbSize; ++i) {
      ltlb_[r][i].tag = kNoTag;
      stlb_[r][i].tag = kNoTag;
      ftlb_[r][i].tag = kNoTag;
    }
  fetch_va_ = kNoTag;
}

void Cpu::flush_soft_tlb_range(uint64_t va, uint64_t size) {
  if (size > (uint64_t{kSoftTlbSize} << 13)) {
    flush_soft_tlb();
    return;
  }
  uint64_t start = va & ~uint64_t{0x1fff};
  for (uint64_t a = start; a - start < size; a += 0x2000) {
    unsigned i = (a >> 13) & (kSoftTlbSize - 1);
    for (unsigned r = 0; r < kRegimes; ++r) {
      if ((ltlb_[r][i].tag & ~uint64_t{0x1fff}) == a) ltlb_[r][i].tag = kNoTag;
      if ((stlb_[r][i].tag & ~uint64_t{0x1fff}) == a) stlb_[r][i].tag = kNoTag;
      if (ftlb_[r][i].tag == a) ftlb_[r][i].tag = kNoTag;
    }
  }
  fetch_va_ = kNoTag;
}

bool Cpu::translate(uint64_t va, Access kind, uint16_t ctx, bool priv, bool nofault, bool atomic, Translation &t, bool,
                    unsigned) {
  AccessReq req{va, ctx, kind, priv, nofault, atomic};
  unsigned ttype = 0;
  if (mmu_.translate(req, t, ttype)) return true;
  trap(ttype);
  return false;
}

bool Cpu::load_slow(uint64_t va, unsigned size, uint64_t &v) {
  if (va & (size - 1)) {
    mmu_.report_data_fault(MMU_FT_UNALIGNED, va, implicit_ctx(), false);
    trap(TT_MEM_ADDRESS_NOT_ALIGNED);
    return false;
  }
  Translation t;
  if (!translate(va, Access::Load, implicit_ctx(), st.pstate & PSTATE_PRIV, false, false, t, true, data_regime_))
    return false;
  bool le = ((st.pstate & PSTATE_CLE) != 0) != ((t.tte & TTE_IE) != 0);
  uint8_t *page = ram_.ptr(t.ra & ~uint64_t{0x1fff}, 0x2000);
  if (__builtin_expect(!page, 0)) return io_load(va, t.ra, size, le, v);  // never cached
  v = load_host(page + (t.ra & 0x1fff), size, le);
  if (data_regime_ != kNoFast && !(t.tte & TTE_IE)) {
    SoftEntry &e = ltlb_[data_regime_][(va >> 13) & (kSoftTlbSize - 1)];
    e.tag = va & ~uint64_t{0x1fff};
    e.addend = reinterpret_cast<uintptr_t>(page) - e.tag;
  }
  return true;
}

bool Cpu::store_slow(uint64_t va, unsigned size, uint64_t v) {
  if (va & (size - 1)) {
    mmu_.report_data_fault(MMU_FT_UNALIGNED, va, implicit_ctx(), false);
    trap(TT_MEM_ADDRESS_NOT_ALIGNED);
    return false;
  }
  Translation t;
  if (!translate(va, Access::Store, implicit_ctx(), st.pstate & PSTATE_PRIV, false, false, t, true, data_regime_))
    return false;
  bool le = ((st.pstate & PSTATE_CLE) != 0) != ((t.tte & TTE_IE) != 0);
  uint64_t rpage = t.ra & ~uint64_t{0x1fff};
  uint8_t *page = ram_.ptr(rpage, 0x2000);
  if (__builtin_expect(!page, 0)) return io_store(va, t.ra, size, le, v);  // never cached
  store_host(page + (t.ra & 0x1fff), size, v, le);
  if (ram_.is_code_page(rpage)) {
    ram_.note_write(t.ra, size);
  } else if (data_regime_ != kNoFast && !(t.tte & TTE_IE)) {
    SoftEntry &e = stlb_[data_regime_][(va >> 13) & (kSoftTlbSize - 1)];
    e.tag = va & ~uint64_t{0x1fff};
    e.addend = reinterpret_cast<uintptr_t>(page) - e.tag;
  }
  return true;
}

bool Cpu::io_load(uint64_t va, uint64_t ra, unsigned size, bool le, uint64_t &v) {
  uint64_t x;
  if (!io_ || !io_->io_read(*this, ra, size, x)) {
    mmu_.report_data_fault(MMU_FT_INVALID_RA, va, implicit_ctx(), true);
    trap(TT_DATA_ACCESS_EXCEPTION);
    return false;
  }
  if (le) {
    uint8_t b[8];
    store_host(b, size, x, false);
    x = load_host(b, size, true);
  }
  v = x;
  return true;
}

bool Cpu::io_store(uint64_t va, uint64_t ra, unsigned size, bool le, uint64_t v) {
  if (le) {
    uint8_t b[8];
    store_host(b, size, v, true);
    v = load_host(b, size, false);
  }
  if (!io_ || !io_->io_write(*this, ra, size, v)) {
    mmu_.report_data_fault(MMU_FT_INVALID_RA, va, implicit_ctx(), true);
    trap(TT_DATA_ACCESS_EXCEPTION);
    return false;
  }
  return true;
}

}  // namespace sun4v
