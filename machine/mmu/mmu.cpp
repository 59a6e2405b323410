// The sun4v MMU: TLB maintenance, permanent mappings, TSB walk, permission checks and MMU traps.
#include "mmu/mmu.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "cpu/state.h"
#include "mem/ram.h"

namespace sun4v {

namespace {
constexpr unsigned kI = 0, kD = 1;
bool flags_ok(unsigned flags) { return flags != 0 && (flags & ~(MAP_DTLB | MAP_ITLB)) == 0; }
bool side_in(unsigned side, unsigned flags) { return flags & (side == kI ? MAP_ITLB : MAP_DTLB); }
}  // namespace

Mmu::Mmu(Ram &ram, unsigned tlb_entries) : ram_(ram) {
  tlb_entries = std::clamp(tlb_entries, 1u, 4096u);
  for (auto &t : tlb_) t.assign(tlb_entries, TlbEntry{});
}

bool Mmu::ra_valid(uint64_t ra, uint64_t len) const {
  return ram_.contains(ra, len) || (io_ && io_->io_contains(ra, len));
}

void Mmu::attach(Cpu *cpu) {
  if (std::find(cpus_.begin(), cpus_.end(), cpu) == cpus_.end()) cpus_.push_back(cpu);
}
void Mmu::detach(Cpu *cpu) { cpus_.erase(std::remove(cpus_.begin(), cpus_.end(), cpu), cpus_.end()); }

void Mmu::trace(const char *what, uint64_t va, uint64_t ra, int ctx) {
  for (Cpu *c : cpus_)
    if (TraceHooks *h = c->trace_hooks()) h->on_mmu(*c, what, va, ra, ctx);
}

void Mmu::drop_soft(uint64_t va, uint64_t size) {
  for (Cpu *c : cpus_) c->flush_soft_tlb_range(va, size);
}
void Mmu::drop_soft_all() {
  for (Cpu *c : cpus_) c->flush_soft_tlb();
}

bool Mmu::tlb_find(unsigned side, uint64_t va, uint16_t ctx, TlbEntry *&e) {
  for (TlbEntry &t : tlb_[side]) {
    if (t.valid && t.ctx == ctx && ((va ^ t.va) >> t.shift) == 0) {
      e = &t;
      return true;
    }
  }
  return false;
}

void Mmu::tlb_remove_if(unsigned side, uint64_t va, int ctx, bool all) {
  for (TlbEntry &t : tlb_[side]) {
    if (!t.valid) continue;
    if (all || (t.ctx == ctx && (va == UINT64_MAX || ((va ^ t.va) >> t.shift) == 0))) {
      t.valid = false;
      drop_soft(t.va, uint64_t{1} << t.shift);
    }
  }
}

void Mmu::tlb_insert(unsigned side, uint64_t va, uint16_t ctx, uint64_t tte_data) {
  unsigned shift = tte::page_shift_of(tte_data);
  va &= ~((uint64_t{1} << shift) - 1);
  auto &tlb = tlb_[side];
  // Entries of the same context overlapping the new page go first, so lookups stay unique.
  for (TlbEntry &t : tlb) {
    if (t.valid && t.ctx == ctx && ((va ^ t.va) >> std::max<unsigned>(shift, t.shift)) == 0) {
      t.valid = false;
      drop_soft(t.va, uint64_t{1} << t.shift);
    }
  }
  TlbEntry *slot = nullptr;
  for (TlbEntry &t : tlb)
    if (!t.valid) {
      slot = &t;
      break;
    }
  if (!slot) {
    slot = &tlb[next_victim_[side]];
    next_victim_[side] = (next_victim_[side] + 1) % tlb.size();
    trace("evict", slot->va, tte::page_ra(slot->tte), slot->ctx);
    drop_soft(slot->va, uint64_t{1} << slot->shift);
  }
  *slot = TlbEntry{va, tte_data, ctx, true, static_cast<uint8_t>(shift)};
}

bool Mmu::perm_find(unsigned side, uint64_t va, TlbEntry &hit) {
  for (const PermEntry &p : perm_) {
    if (!p.used || !side_in(side, p.flags)) continue;
    unsigned shift = tte::page_shift_of(p.tte);
    if (((va ^ p.va) >> shift) == 0) {
      hit = TlbEntry{p.va, p.tte, 0, true, static_cast<uint8_t>(shift)};
      return true;
    }
  }
  return false;
}

// One probe per registered TSB of the context class. A hit needs a matching tag (context
// compared only in context-match TSBs; context-ignoring ones hold context 0 in their tags) and
// a valid TTE; the TLB entry gets the context of the access.
bool Mmu::tsb_walk(const AccessReq &req, TlbEntry &hit, uint64_t &fault_type) {
  const auto &list = tsbs_[req.ctx == 0 ? 0 : 1];
  constexpr uint64_t kTagVaMask = (uint64_t{1} << TSB_TAG_VA_BITS) - 1;
  for (const tsb_descr_t &d : list) {
    uint64_t index = (req.va >> tte::page_shift(d.page_size)) & (d.num_ttes - 1);
    uint64_t ea = d.tsb_base + TSB_ENTRY_SIZE * index;
    uint64_t tag, data;
    if (!ram_.read(ea + TSB_ENTRY_TAG, tag) || !ram_.read(ea + TSB_ENTRY_DATA, data)) continue;
    if (!(data & TTE_V)) continue;
    uint64_t tag_ctx = tag >> TSB_TAG_CONTEXT_SHIFT;
    if ((tag >> TSB_TAG_RESERVED_SHIFT) & 0x3f) continue;
    if (d.context == TSB_CTX_MATCH ? tag_ctx != req.ctx : tag_ctx != 0) continue;
    unsigned sz = tte::size_code(data);
    if (sz > TTE_SZ_16G || !tte::size_supported(sz) || !(d.pgsize_mask & (1u << sz))) {
      fault_type = MMU_FT_PAGE_SIZE;
      return false;
    }
    uint64_t psize = tte::page_size_of(data);
    uint64_t want = ((req.va & ~(psize - 1)) >> TSB_TAG_VA_SHIFT) & kTagVaMask;
    if ((tag & kTagVaMask) != want) continue;
    if (req.kind == Access::Fetch && !(data & TTE_X)) continue;
    uint64_t ra = tte::page_ra(data);
    if (!ra_valid(ra, psize)) {
      fault_type = MMU_FT_INVALID_TSB_ENTRY;
      return false;
    }
    hit = TlbEntry{req.va & ~(psize - 1), data, req.ctx, true, static_cast<uint8_t>(tte::page_shift(sz))};
    return true;
  }
  return false;
}

void Mmu::report_data_fault(uint64_t type, uint64_t va, uint16_t ctx, bool write_type) {
  if (!fault_area_) return;
  if (write_type) ram_.write<uint64_t>(fault_area_ + MMU_FSA_DFT, type);
  ram_.write<uint64_t>(fault_area_ + MMU_FSA_DFA, va);
  ram_.write<uint64_t>(fault_area_ + MMU_FSA_DFC, ctx);
}

void Mmu::report_insn_fault(uint64_t type, uint64_t va, uint16_t ctx, bool write_type, bool write_ctx) {
  if (!fault_area_) return;
  if (write_type) ram_.write<uint64_t>(fault_area_ + MMU_FSA_IFT, type);
  ram_.write<uint64_t>(fault_area_ + MMU_FSA_IFA, va);
  if (write_ctx) ram_.write<uint64_t>(fault_area_ + MMU_FSA_IFC, ctx);
}

bool Mmu::lookup(const AccessReq &req, bool side_effects, TlbEntry &hit, bool &from_tsb, unsigned &miss_tt,
                 uint64_t &fault_type) {
  unsigned side = req.kind == Access::Fetch ? kI : kD;
  from_tsb = false;
  fault_type = 0;
  TlbEntry *e;
  if (tlb_find(side, req.va, req.ctx, e)) {
    hit = *e;
    return true;
  }
  if (tsb_walk(req, hit, fault_type)) {
    if (side_effects) {
      tlb_insert(side, hit.va, hit.ctx, hit.tte);
      ++tsb_hits_;
      trace("tsb-fill", hit.va, tte::page_ra(hit.tte), hit.ctx);
    }
    from_tsb = true;
    return true;
  }
  if (fault_type) return false;
  if (req.ctx == 0 && perm_find(side, req.va, hit)) return true;
  bool have_tsbs = !tsbs_[req.ctx == 0 ? 0 : 1].empty();
  if (side == kI) miss_tt = have_tsbs ? TT_INSTRUCTION_ACCESS_MMU_MISS : TT_FAST_INSTRUCTION_ACCESS_MMU_MISS;
  else miss_tt = have_tsbs ? TT_DATA_ACCESS_MMU_MISS : TT_FAST_DATA_ACCESS_MMU_MISS;
  fault_type = have_tsbs ? MMU_FT_MISS : MMU_FT_FAST_MISS;
  return false;
}

bool Mmu::probe(const AccessReq &req, Translation &out) {
  if (va_in_hole(req.va)) return false;
  TlbEntry hit;
  bool from_tsb;
  unsigned miss_tt = 0;
  uint64_t ft;
  if (!lookup(req, false, hit, from_tsb, miss_tt, ft)) return false;
  uint64_t size = uint64_t{1} << hit.shift;
  out.page_size = size;
  out.page_va = req.va & ~(size - 1);
  out.page_ra = tte::page_ra(hit.tte);
  out.ra = out.page_ra | (req.va & (size - 1));
  out.tte = hit.tte;
  return ram_.contains(out.ra, 1);
}

bool Mmu::translate(const AccessReq &req, Translation &out, unsigned &trap_type) {
  const bool fetch = req.kind == Access::Fetch;
  auto exc = [&](uint64_t type) {
    trap_type = fetch ? TT_INSTRUCTION_ACCESS_EXCEPTION : TT_DATA_ACCESS_EXCEPTION;
    if (fetch) report_insn_fault(type, req.va, req.ctx, true, type != MMU_FT_INVALID_RA);
    else report_data_fault(type, req.va, req.ctx, true);
    trace("fault", req.va, 0, req.ctx);
    return false;
  };
  if (va_in_hole(req.va)) return exc(MMU_FT_INVALID_VA);
  TlbEntry hit;
  bool from_tsb;
  unsigned miss_tt = 0;
  uint64_t ft;
  if (!lookup(req, true, hit, from_tsb, miss_tt, ft)) {
    if (!miss_tt) return exc(ft);  // bad TSB entry
    trap_type = miss_tt;
    uint64_t page = req.va & ~uint64_t{0x1fff};
    if (fetch) report_insn_fault(ft, page, req.ctx, ft == MMU_FT_MISS, true);
    else report_data_fault(ft, page, req.ctx, ft == MMU_FT_MISS);
    trace("miss", req.va, 0, req.ctx);
    return false;
  }
  uint64_t d = hit.tte;
  uint64_t size = uint64_t{1} << hit.shift;
  if ((d & TTE_P) && !req.priv) return exc(MMU_FT_PRIV);
  if (fetch && !(d & TTE_X)) return exc(MMU_FT_PROT);
  if (!fetch) {
    if ((d & TTE_NFO) && !req.nofault) return exc(MMU_FT_NFO);
    if (req.nofault && (d & TTE_E)) return exc(MMU_FT_SO);
    if (req.atomic && !(d & TTE_CP)) return exc(MMU_FT_NC_ATOMIC);
    if (req.kind == Access::Store && !(d & TTE_W)) {
      // The faulting entry leaves the TLB so that the handler can upgrade it without a demap.
      tlb_remove_if(kD, req.va, req.ctx, false);
      trap_type = TT_FAST_DATA_ACCESS_PROTECTION;
      report_data_fault(MMU_FT_FAST_PROT, req.va & ~uint64_t{0x1fff}, req.ctx, false);
      trace("fault", req.va, 0, req.ctx);
      return false;
    }
  }
  out.page_size = size;
  out.page_va = req.va & ~(size - 1);
  out.page_ra = tte::page_ra(d);
  out.ra = out.page_ra | (req.va & (size - 1));
  out.tte = d;
  if (!ra_valid(out.page_ra, size)) return exc(MMU_FT_INVALID_RA);
  return true;
}

// ---- Hypervisor-side operations ----

MmuStatus Mmu::map_addr(uint64_t va, uint64_t ctx, uint64_t tte_data, unsigned flags) {
  if (!flags_ok(flags) || va_in_hole(va) || ctx >= 8192 || !(tte_data & TTE_V)) return MmuStatus::Inval;
  unsigned sz = tte::size_code(tte_data);
  if (!tte::size_supported(sz)) return MmuStatus::BadPgsz;
  uint64_t size = tte::page_size_of(tte_data);
  uint64_t ra = tte::page_ra(tte_data);
  if (!ra_valid(ra, size)) return MmuStatus::NoRaddr;
  for (unsigned side : {kI, kD})
    if (side_in(side, flags)) tlb_insert(side, va, static_cast<uint16_t>(ctx), tte_data);
  trace("map", va & ~(size - 1), ra, static_cast<int>(ctx));
  return MmuStatus::Ok;
}

MmuStatus Mmu::unmap_addr(uint64_t va, uint64_t ctx, unsigned flags) { return demap_page(va, ctx, flags); }

MmuStatus Mmu::demap_page(uint64_t va, uint64_t ctx, unsigned flags) {
  if (!flags_ok(flags) || va_in_hole(va) || ctx >= 8192) return MmuStatus::Inval;
  for (unsigned side : {kI, kD})
    if (side_in(side, flags)) tlb_remove_if(side, va, static_cast<int>(ctx), false);
  drop_soft(va & ~uint64_t{0x1fff}, 0x2000);
  trace("demap-page", va, 0, static_cast<int>(ctx));
  return MmuStatus::Ok;
}

MmuStatus Mmu::demap_ctx(uint64_t ctx, unsigned flags) {
  if (!flags_ok(flags) || ctx >= 8192) return MmuStatus::Inval;
  for (unsigned side : {kI, kD})
    if (side_in(side, flags)) tlb_remove_if(side, UINT64_MAX, static_cast<int>(ctx), false);
  drop_soft_all();
  trace("demap-ctx", 0, 0, static_cast<int>(ctx));
  return MmuStatus::Ok;
}

MmuStatus Mmu::demap_all(unsigned flags) {
  if (!flags_ok(flags)) return MmuStatus::Inval;
  for (unsigned side : {kI, kD})
    if (side_in(side, flags)) tlb_remove_if(side, 0, -1, true);
  drop_soft_all();
  trace("demap-all", 0, 0, -1);
  return MmuStatus::Ok;
}

MmuStatus Mmu::map_perm(uint64_t va, uint64_t tte_data, unsigned flags) {
  if (!flags_ok(flags) || va_in_hole(va) || !(tte_data & TTE_V)) return MmuStatus::Inval;
  unsigned sz = tte::size_code(tte_data);
  if (!tte::size_supported(sz)) return MmuStatus::BadPgsz;
  uint64_t size = tte::page_size_of(tte_data);
  if (va & (size - 1)) return MmuStatus::Inval;
  uint64_t ra = tte::page_ra(tte_data);
  if (!ra_valid(ra, size)) return MmuStatus::NoRaddr;
  PermEntry *slot = nullptr;
  for (PermEntry &p : perm_) {
    if (!p.used || p.va != va) continue;
    if (p.tte != tte_data || (p.flags & flags)) return MmuStatus::Inval;
    p.flags |= flags;
    slot = &p;
  }
  if (!slot) {
    for (PermEntry &p : perm_)
      if (!p.used) {
        slot = &p;
        break;
      }
    if (!slot) return MmuStatus::TooMany;
    *slot = PermEntry{va, tte_data, flags, true};
  }
  // Non-permanent context-0 entries that overlap would shadow the permanent mapping.
  for (unsigned side : {kI, kD})
    if (side_in(side, flags))
      for (TlbEntry &t : tlb_[side])
        if (t.valid && t.ctx == 0 && ((va ^ t.va) >> std::max<unsigned>(t.shift, tte::page_shift(sz))) == 0)
          t.valid = false;
  drop_soft_all();
  trace("map-perm", va, ra, 0);
  return MmuStatus::Ok;
}

MmuStatus Mmu::unmap_perm(uint64_t va, unsigned flags) {
  if (!flags_ok(flags) || va_in_hole(va)) return MmuStatus::Inval;
  bool found = false;
  for (PermEntry &p : perm_) {
    if (!p.used || !(p.flags & flags)) continue;
    unsigned shift = tte::page_shift_of(p.tte);
    if (((va ^ p.va) >> shift) != 0) continue;
    p.flags &= ~flags;
    if (!p.flags) p.used = false;
    found = true;
  }
  if (!found) return MmuStatus::NoMap;
  drop_soft_all();
  trace("unmap", va, 0, 0);
  return MmuStatus::Ok;
}

tsb_descr_t read_tsb_descr(Ram &ram, uint64_t ra) {
  tsb_descr_t d{};
  ram.read(ra + TSB_DESC_IDXPGSZ, d.page_size);
  ram.read(ra + TSB_DESC_ASSOC, d.associativity);
  ram.read(ra + TSB_DESC_NTTES, d.num_ttes);
  ram.read(ra + TSB_DESC_CTXIDX, d.context);
  ram.read(ra + TSB_DESC_PGSZS, d.pgsize_mask);
  ram.read(ra + TSB_DESC_BASE, d.tsb_base);
  ram.read(ra + TSB_DESC_RESERVED, d.reserved);
  return d;
}

void write_tsb_descr(Ram &ram, uint64_t ra, const tsb_descr_t &d) {
  ram.write(ra + TSB_DESC_IDXPGSZ, d.page_size);
  ram.write(ra + TSB_DESC_ASSOC, d.associativity);
  ram.write(ra + TSB_DESC_NTTES, d.num_ttes);
  ram.write(ra + TSB_DESC_CTXIDX, d.context);
  ram.write(ra + TSB_DESC_PGSZS, d.pgsize_mask);
  ram.write(ra + TSB_DESC_BASE, d.tsb_base);
  ram.write(ra + TSB_DESC_RESERVED, d.reserved);
}

// The one check of a TSB description, in the order of the published interface's errors.
MmuStatus Mmu::check_tsb(const tsb_descr_t &d) const {
  if (d.page_size > TTE_SZ_16G || !tte::size_supported(d.page_size)) return MmuStatus::BadPgsz;
  if (d.pgsize_mask & ~0xffu) return MmuStatus::Inval;
  if (d.pgsize_mask & ~tte::SUPPORTED_SIZES) return MmuStatus::BadPgsz;
  // The index page size must be the smallest size the TSB holds.
  if (!((d.pgsize_mask >> d.page_size) & 1) || (d.pgsize_mask & ((1u << d.page_size) - 1))) return MmuStatus::Inval;
  if (d.associativity != 1) return MmuStatus::BadTsb;
  if (d.num_ttes < TSB_MIN_ENTRIES || d.num_ttes > TSB_MAX_ENTRIES || (d.num_ttes & (d.num_ttes - 1)))
    return MmuStatus::BadTsb;
  // Context-match, or context register index 0: this processor has one primary/secondary pair.
  if (d.context != TSB_CTX_MATCH && d.context != 0) return MmuStatus::Inval;
  if (d.reserved != 0) return MmuStatus::Inval;
  uint64_t bytes = uint64_t{d.num_ttes} * TSB_ENTRY_SIZE;
  if (!ram_.contains(d.tsb_base, bytes)) return MmuStatus::NoRaddr;
  if (d.tsb_base & (bytes - 1)) return MmuStatus::BadAlign;
  return MmuStatus::Ok;
}

MmuStatus Mmu::set_tsbs(bool ctx0, uint64_t ntsb, uint64_t ra) {
  auto &list = tsbs_[ctx0 ? 0 : 1];
  list.clear();
  tsb_ra_[ctx0 ? 0 : 1] = 0;
  if (ntsb == 0) return MmuStatus::Ok;
  if (ntsb > kMaxTsbs) return MmuStatus::Inval;
  if (ra & (TSB_DESC_ALIGNMENT - 1)) return MmuStatus::BadAlign;
  if (!ram_.contains(ra, TSB_DESC_SIZE * ntsb)) return MmuStatus::NoRaddr;
  std::vector<tsb_descr_t> out;
  for (uint64_t i = 0; i < ntsb; ++i) {
    tsb_descr_t d = read_tsb_descr(ram_, ra + TSB_DESC_SIZE * i);
    if (MmuStatus st = check_tsb(d); st != MmuStatus::Ok) return st;
    out.push_back(d);
  }
  list = std::move(out);
  tsb_ra_[ctx0 ? 0 : 1] = ra;
  return MmuStatus::Ok;
}

MmuStatus Mmu::set_fault_area(uint64_t ra) {
  if (ra & (MMU_FSA_ALIGNMENT - 1)) return MmuStatus::BadAlign;
  if (!ram_.contains(ra, MMU_FSA_SIZE)) return MmuStatus::NoRaddr;
  fault_area_ = ra;
  return MmuStatus::Ok;
}

}  // namespace sun4v
