// Alternate-space loads and stores: the ASI table, control-register ASIs, real-address and
// as-if-user accesses, and the pointer for atomic read-modify-write.
#include "cpu/asi.h"

#include "cpu/cpu.h"

namespace sun4v {

AsiSpace classify_asi(unsigned a) {
  using K = AsiSpace;
  AsiSpace s{K::Bad, K::Primary, false, (a & 8) != 0, false, false, false};
  switch (a) {
    case ASI_NUCLEUS:
    case ASI_NUCLEUS_LITTLE:
      s.kind = K::Mem;
      s.ctx = K::Nucleus;
      break;
    case ASI_AIUP:
    case ASI_AIUP_L:
      s.kind = K::Mem;
      s.user = true;
      break;
    case ASI_AIUS:
    case ASI_AIUS_L:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      s.user = true;
      break;
    case ASI_REAL:
    case ASI_REAL_IO:
    case ASI_REAL_L:
    case ASI_REAL_IO_L: s.kind = K::Real; break;
    case ASI_BLK_AIUP:
    case ASI_BLK_AIUP_L:
      s.kind = K::Mem;
      s.user = true;
      s.block = true;
      break;
    case ASI_BLK_AIUS:
    case ASI_BLK_AIUS_L:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      s.user = true;
      s.block = true;
      break;
    case ASI_SCRATCHPAD:
      s.kind = K::Scratch;
      s.le = false;
      break;
    case ASI_MMU:
      s.kind = K::MmuCtx;
      s.le = false;
      break;
    case ASI_TWINX_AIUP:
    case ASI_TWINX_AIUP_L:
      s.kind = K::Mem;
      s.user = true;
      s.twin = true;
      break;
    case ASI_TWINX_AIUS:
    case ASI_TWINX_AIUS_L:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      s.user = true;
      s.twin = true;
      break;
    case ASI_QUAD_LDD_NUCLEUS:
    case ASI_QUAD_LDD_NUCLEUS_L:
    case ASI_TWINX_NUCLEUS:
    case ASI_TWINX_NUCLEUS_L:
      s.kind = K::Mem;
      s.ctx = K::Nucleus;
      s.twin = true;
      break;
    case ASI_QUEUE:
      s.kind = K::Queue;
      s.le = false;
      break;
    case ASI_TWINX_REAL:
    case ASI_TWINX_REAL_L:
      s.kind = K::Real;
      s.twin = true;
      break;
    case ASI_PRIMARY:
    case ASI_PRIMARY_LITTLE: s.kind = K::Mem; break;
    case ASI_SECONDARY:
    case ASI_SECONDARY_LITTLE:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      break;
    case ASI_PRIMARY_NOFAULT:
    case ASI_PRIMARY_NOFAULT_LITTLE:
      s.kind = K::Mem;
      s.nofault = true;
      break;
    case ASI_SECONDARY_NOFAULT:
    case ASI_SECONDARY_NOFAULT_LITTLE:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      s.nofault = true;
      break;
    case ASI_BLK_COMMIT_P:
    case ASI_BLK_P:
    case ASI_BLK_PL:
      s.kind = K::Mem;
      s.block = true;
      break;
    case ASI_BLK_COMMIT_S:
    case ASI_BLK_S:
    case ASI_BLK_SL:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      s.block = true;
      break;
    case ASI_TWINX_P:
    case ASI_TWINX_PL:
      s.kind = K::Mem;
      s.twin = true;
      break;
    case ASI_TWINX_S:
    case ASI_TWINX_SL:
      s.kind = K::Mem;
      s.ctx = K::Secondary;
      s.twin = true;
      break;
    default:
      if (a >= 0x30 && a < 0x80) s.kind = K::Hyper;
      break;
  }
  return s;
}

namespace {
bool bad_asi(Cpu &c, uint64_t va) {
  c.mmu().report_data_fault(MMU_FT_INVALID_ASI, va, c.implicit_ctx(), true);
  c.trap(TT_DATA_ACCESS_EXCEPTION);
  return false;
}

uint16_t ctx_of(const Cpu &c, AsiSpace::Ctx k) {
  switch (k) {
    case AsiSpace::Primary: return static_cast<uint16_t>(c.st.primary_ctx);
    case AsiSpace::Secondary: return static_cast<uint16_t>(c.st.secondary_ctx);
    default: return 0;
  }
}

// The context an alternate-space access uses, as the fault status area reports it: the ASI's own
// for translated spaces, 0 for untranslated ones, the implicit one where the ASI names none.
uint16_t access_ctx(const Cpu &c, const AsiSpace &s) {
  switch (s.kind) {
    case AsiSpace::Mem: return ctx_of(c, s.ctx);
    case AsiSpace::Bad:
    case AsiSpace::Hyper: return c.implicit_ctx();
    default: return 0;
  }
}

// Real address of an alternate-space memory access (with traps), and the byte order. Outside RAM
// the host pointer is null and io_ra holds the device register's real address (atomics, which no
// device serves, trap instead).
uint8_t *resolve(Cpu &c, const AsiSpace &s, uint64_t va, unsigned size, Access kind, bool atomic, bool &le,
                 uint64_t &io_ra) {
  io_ra = UINT64_MAX;
  uint64_t ra = va;
  if (s.kind == AsiSpace::Real) {
    le = s.le;
  } else {
    bool priv = !s.user && (c.st.pstate & PSTATE_PRIV);
    Translation t;
    if (!c.translate(va, kind, ctx_of(c, s.ctx), priv, s.nofault, atomic, t, false, 0)) return nullptr;
    le = s.le != ((t.tte & TTE_IE) != 0);
    ra = t.ra;
  }
  if (uint8_t *p = c.ram().ptr(ra, size)) return p;
  if (!atomic && c.io() && c.io()->io_contains(ra, size)) {
    io_ra = ra;
    return nullptr;
  }
  c.mmu().report_data_fault(MMU_FT_INVALID_RA, va, s.kind == AsiSpace::Real ? 0 : ctx_of(c, s.ctx), true);
  c.trap(TT_DATA_ACCESS_EXCEPTION);
  return nullptr;
}

// A double FP access that is word-aligned has its own trap type.
unsigned misaligned_tt(uint64_t va, unsigned size, bool is_fp, bool store) {
  if (is_fp && size == 8 && !(va & 3)) return store ? TT_STDF_MEM_ADDRESS_NOT_ALIGNED : TT_LDDF_MEM_ADDRESS_NOT_ALIGNED;
  return TT_MEM_ADDRESS_NOT_ALIGNED;
}

bool scratch_index(uint64_t va, unsigned &i) {
  if (va & 7 || va > 0x38 || va == 0x20 || va == 0x28) return false;
  i = static_cast<unsigned>(va >> 3);
  return true;
}
}  // namespace

bool Cpu::check_asi_access(unsigned a, uint64_t va, uint64_t align, unsigned tt) {
  AsiSpace s = classify_asi(a);
  if (va & (align - 1)) {
    mmu_.report_data_fault(MMU_FT_UNALIGNED, va, access_ctx(*this, s), false);
    trap(tt);
    return false;
  }
  if ((a < 0x80 && !(st.pstate & PSTATE_PRIV)) || s.kind == AsiSpace::Hyper) {
    mmu_.report_data_fault(MMU_FT_PRIV_ACTION, va, access_ctx(*this, s), false);
    trap(TT_PRIVILEGED_ACTION);
    return false;
  }
  return true;
}

bool Cpu::load_asi(unsigned a, uint64_t va, unsigned size, uint64_t &v, bool is_fp) {
  va &= addr_mask_;
  if (!check_asi_access(a, va, size, misaligned_tt(va, size, is_fp, false))) return false;
  AsiSpace s = classify_asi(a);
  switch (s.kind) {
    case AsiSpace::Bad: return bad_asi(*this, va);
    case AsiSpace::Scratch: {
      unsigned i;
      if (size != 8 || !scratch_index(va, i)) return bad_asi(*this, va);
      v = st.scratchpad[i];
      return true;
    }
    case AsiSpace::MmuCtx:
      if (size != 8) return bad_asi(*this, va);
      if (va == VA_PRIMARY_CONTEXT_REG || va == VA_PRIMARY_CONTEXT_1_REG) v = st.primary_ctx;
      else if (va == VA_SECONDARY_CONTEXT_REG || va == VA_SECONDARY_CONTEXT_1_REG) v = st.secondary_ctx;
      else return bad_asi(*this, va);
      return true;
    case AsiSpace::Queue:
      if (size != 8 || va < 0x3c0 || va > 0x3f8 || (va & 7)) return bad_asi(*this, va);
      v = st.queue[(va - 0x3c0) >> 3];
      return true;
    default: break;
  }
  if (s.block && !is_fp) return bad_asi(*this, va);
  bool le;
  uint64_t io_ra;
  uint8_t *p = resolve(*this, s, va, size, Access::Load, false, le, io_ra);
  if (!p) return io_ra != UINT64_MAX && io_load(va, io_ra, size, le, v);
  v = cpu_load_host(p, size, le);
  return true;
}

bool Cpu::store_asi(unsigned a, uint64_t va, unsigned size, uint64_t v, bool is_fp) {
  va &= addr_mask_;
  if (!check_asi_access(a, va, size, misaligned_tt(va, size, is_fp, true))) return false;
  AsiSpace s = classify_asi(a);
  switch (s.kind) {
    case AsiSpace::Bad: return bad_asi(*this, va);
    case AsiSpace::Scratch: {
      unsigned i;
      if (size != 8 || !scratch_index(va, i)) return bad_asi(*this, va);
      st.scratchpad[i] = v;
      return true;
    }
    case AsiSpace::MmuCtx:
      if (size != 8) return bad_asi(*this, va);
      if (va == VA_PRIMARY_CONTEXT_REG || va == VA_PRIMARY_CONTEXT_1_REG) write_context(true, v);
      else if (va == VA_SECONDARY_CONTEXT_REG || va == VA_SECONDARY_CONTEXT_1_REG) write_context(false, v);
      else return bad_asi(*this, va);
      return true;
    case AsiSpace::Queue:
      // Heads are the guest's; tails belong to the hypervisor.
      if (size != 8 || va < 0x3c0 || va > 0x3f8 || (va & 7) || (va & 8)) return bad_asi(*this, va);
      st.queue[(va - 0x3c0) >> 3] = v & ~uint64_t{63};
      interrupts_changed();  // a queue left with entries traps once PSTATE.IE allows
      return true;
    default: break;
  }
  if (s.nofault || (s.block && !is_fp)) return bad_asi(*this, va);
  bool le;
  uint64_t io_ra;
  uint8_t *p = resolve(*this, s, va, size, Access::Store, false, le, io_ra);
  if (!p) return io_ra != UINT64_MAX && io_store(va, io_ra, size, le, v);
  cpu_store_host(p, size, v, le);
  ram_.note_write(ram_.base() + static_cast<uint64_t>(p - ram_.ptr(ram_.base(), 1)), size);
  return true;
}

uint8_t *Cpu::atomic_ptr(int a, uint64_t va, unsigned size, bool &le) {
  va &= addr_mask_;
  AsiSpace s{AsiSpace::Mem, AsiSpace::Primary, false, false, false, false, false};
  if (a >= 0) {
    if (!check_asi_access(static_cast<unsigned>(a), va, size)) return nullptr;
    s = classify_asi(static_cast<unsigned>(a));
    if ((s.kind != AsiSpace::Mem && s.kind != AsiSpace::Real) || s.nofault || s.block || s.twin) {
      bad_asi(*this, va);
      return nullptr;
    }
  } else {
    if (st.tl > 0) s.ctx = AsiSpace::Nucleus;
    s.le = (st.pstate & PSTATE_CLE) != 0;
    if (va & (size - 1)) {
      mmu_.report_data_fault(MMU_FT_UNALIGNED, va, implicit_ctx(), false);
      trap(TT_MEM_ADDRESS_NOT_ALIGNED);
      return nullptr;
    }
  }
  uint64_t io_ra;
  uint8_t *p = resolve(*this, s, va, size, Access::Store, true, le, io_ra);
  if (!p) return nullptr;
  ram_.note_write(ram_.base() + static_cast<uint64_t>(p - ram_.ptr(ram_.base(), 1)), size);
  return p;
}

}  // namespace sun4v
