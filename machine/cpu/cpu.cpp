// The processor: reset, the run loops, time and timers, interrupts and debugger access.
#include "cpu/cpu.h"
#include "cpu/ops.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace sun4v {

HypervisorPort::~HypervisorPort() = default;
IoPort::~IoPort() = default;
TraceHooks::~TraceHooks() = default;

const char *stop_reason_name(StopReason r) {
  switch (r) {
    case StopReason::Budget: return "budget";
    case StopReason::Halted: return "halted";
    case StopReason::Idle: return "idle";
    case StopReason::ErrorState: return "error state";
    case StopReason::Exit: return "exit";
    case StopReason::Break: return "break";
    case StopReason::StopRequested: return "stop requested";
  }
  return "?";
}

namespace {
constexpr uint64_t kSlice = 1u << 16;
constexpr uint64_t kHostSlice = 1u << 12;
constexpr uint64_t kCounterMask = ~(uint64_t{1} << 63);
}  // namespace

Cpu::Cpu(Ram &ram, Mmu &mmu, unsigned id) : ram_(ram), mmu_(mmu), id_(id) {
  pages_.resize((ram.size() + Ram::kPageSize - 1) / Ram::kPageSize);
  ram_.add_listener(this);
  mmu_.attach(this);
  flush_soft_tlb();
  reset(0);
}

Cpu::~Cpu() {
  for (auto &p : pages_)
    if (p && p->live) ram_.clear_code_page(p->ra);
  mmu_.detach(this);
  ram_.remove_listener(this);
}

void Cpu::reset(uint64_t entry_pc) {
  st = CpuState{};
  st.pc = entry_pc;
  st.npc = entry_pc + 4;
  st.pstate = PSTATE_PRIV;
  st.cansave = NWINDOWS - 2;
  st.cleanwin = NWINDOWS - 1;
  st.tick_cmpr = uint64_t{1} << 63;
  st.stick_cmpr = uint64_t{1} << 63;
  tick_armed_ = stick_armed_ = false;
  set_tick(0);
  set_stick(0);
  update_regime();
  flush_soft_tlb();
  stop_pending_ = false;
  error_tt_ = 0;
}

// ---- Time ----

uint64_t Cpu::host_ticks() const {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  uint64_t d = static_cast<uint64_t>(ns) - host_base_ns_;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(d) * host_freq_ / 1000000000u);
}

uint64_t Cpu::tick() const { return ((host_freq_ ? host_ticks() : instret) + tick_offset_) & kCounterMask; }
uint64_t Cpu::stick() const { return ((host_freq_ ? host_ticks() : instret) + stick_offset_) & kCounterMask; }

void Cpu::set_tick(uint64_t v) {
  tick_offset_ = (v & kCounterMask) - (host_freq_ ? host_ticks() : instret);
  recompute_timer_events();
}
void Cpu::set_stick(uint64_t v) {
  stick_offset_ = (v & kCounterMask) - (host_freq_ ? host_ticks() : instret);
  recompute_timer_events();
}

// The leap fires compares that it reaches, as running the instructions would have.
void Cpu::advance_time(uint64_t delta) {
  tick_offset_ += delta;
  stick_offset_ += delta;
  check_timers();
  uint64_t t = tick(), s = stick();
  tick_fire_at_ = tick_armed_ && !host_freq_ ? instret + (tick_target_ - t) : UINT64_MAX;
  stick_fire_at_ = stick_armed_ && !host_freq_ ? instret + (stick_target_ - s) : UINT64_MAX;
  io_fire_at_ = io_armed_ && !host_freq_ ? instret + (io_target_ - s) : UINT64_MAX;
  interrupts_changed();
}

// Switching clocks keeps the counters' values; from then on they follow the new clock.
void Cpu::set_host_clock(uint64_t freq_hz) {
  uint64_t t = tick(), s = stick();
  host_freq_ = freq_hz;
  if (freq_hz)
    host_base_ns_ = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  set_tick(t);
  set_stick(s);
}

// A compare arms when written with INT_DIS clear and a value ahead of the counter; it fires once
// when the counter reaches it.
void Cpu::write_tick_cmpr(uint64_t v) {
  st.tick_cmpr = v;
  recompute_timer_events();
}
void Cpu::write_stick_cmpr(uint64_t v) {
  st.stick_cmpr = v;
  recompute_timer_events();
}

// With the host clock the host may pause the machine between a guest's reading of the counter
// and its writing of the compare; a compare that fell at most a second behind fires at once
// instead of waiting for the counter to wrap.
bool Cpu::late(uint64_t target, uint64_t now) const { return host_freq_ && now - target < host_freq_; }

void Cpu::recompute_timer_events() {
  uint64_t t = tick(), s = stick();
  tick_target_ = st.tick_cmpr & kCounterMask;
  stick_target_ = st.stick_cmpr & kCounterMask;
  tick_armed_ = !(st.tick_cmpr >> 63) && (tick_target_ > t || late(tick_target_, t));
  stick_armed_ = !(st.stick_cmpr >> 63) && (stick_target_ > s || late(stick_target_, s));
  tick_fire_at_ = tick_armed_ && !host_freq_ ? instret + (tick_target_ - t) : UINT64_MAX;
  stick_fire_at_ = stick_armed_ && !host_freq_ ? instret + (stick_target_ - s) : UINT64_MAX;
  slice_end_ = std::min({slice_end_, tick_fire_at_, stick_fire_at_});
  recompute_io_event();
}

// Device events count in %stick ticks, like a device's own timebase would.
void Cpu::recompute_io_event() {
  uint64_t at = io_ ? io_->io_next_event() : UINT64_MAX;
  io_armed_ = at != UINT64_MAX;
  io_target_ = at;
  if (!io_armed_ || host_freq_) {
    io_fire_at_ = UINT64_MAX;
    return;
  }
  uint64_t s = stick();
  io_fire_at_ = io_target_ > s ? instret + (io_target_ - s) : instret;
  slice_end_ = std::min(slice_end_, io_fire_at_);
}

void Cpu::io_events_changed() { recompute_io_event(); }

uint64_t Cpu::cycles_to_next_timer_event() const {
  uint64_t best = UINT64_MAX;
  if (tick_armed_) best = std::min(best, tick_target_ - tick());
  if (stick_armed_) best = std::min(best, stick_target_ - stick());
  if (io_armed_) best = std::min(best, io_target_ > stick() ? io_target_ - stick() : 0);
  return best;
}

uint64_t Cpu::next_timer_event() const {
  uint64_t d = cycles_to_next_timer_event();
  return d == UINT64_MAX ? d : tick() + d;
}

void Cpu::check_timers() {
  if (tick_armed_ && tick() >= tick_target_) {
    tick_armed_ = false;
    tick_fire_at_ = UINT64_MAX;
    st.softint |= 1;
  }
  if (stick_armed_ && stick() >= stick_target_) {
    stick_armed_ = false;
    stick_fire_at_ = UINT64_MAX;
    st.softint |= 1u << 16;
  }
  if (io_armed_ && stick() >= io_target_) {
    io_->io_run_events(*this, stick());
    recompute_io_event();
  }
}

void Cpu::write_softint(uint64_t v) {
  st.softint = v & 0x1ffff;
  interrupts_changed();
}

void Cpu::write_context(bool primary, uint64_t v) {
  v &= 0x1fff;
  if (primary) {
    if (st.primary_ctx != v) {
      st.primary_ctx = v;
      for (unsigned r = 0; r < 2; ++r)
        for (unsigned i = 0; i < kSoftTlbSize; ++i) {
          ltlb_[r][i].tag = stlb_[r][i].tag = kNoTag;
          ftlb_[r][i].tag = kNoTag;
        }
      fetch_va_ = kNoTag;
    }
  } else {
    st.secondary_ctx = v;
  }
}

void Cpu::hv_exit_requested(uint64_t code) {
  exit_code_ = code;
  stop(StopReason::Exit);
}

void Cpu::hypercall(unsigned trapnum) {
  if (!hv_) {
    trap(TT_TRAP_INSTRUCTION_0 + trapnum);
    return;
  }
  uint64_t pc0 = st.pc, npc0 = st.npc;
  hv_->hypercall(*this, trapnum);
  if (st.pc == pc0 && st.npc == npc0) next();
}

// A processor spinning on a branch to itself waits for an interrupt (Idle) or for ever (Halted).
void Cpu::self_branch(bool) {
  bool can_wake = (st.pstate & PSTATE_IE) && !(st.pil == 15 && !(st.softint & (1u << 15)));
  --instret;
  stop(can_wake ? StopReason::Idle : StopReason::Halted);
}

// ---- Hooks and breakpoints ----

void Cpu::set_trace_hooks(TraceHooks *h) {
  hooks_ = h;
  slice_end_ = instret;
}
void Cpu::add_breakpoint(uint64_t va) {
  breakpoints_.insert(va);
  slice_end_ = instret;
}
void Cpu::remove_breakpoint(uint64_t va) { breakpoints_.erase(va); }
void Cpu::set_single_step(bool on) {
  single_step_ = on;
  slice_end_ = instret;
}

std::vector<Cpu::RecentPc> Cpu::recent_pcs() const {
  std::vector<RecentPc> out;
  unsigned n = std::min<unsigned>(run_pos_, 64);
  auto pass = [&](const Run &r, uint64_t end) {
    for (uint64_t pc = end; pc != r.pc && out.size() < 64;) {
      pc -= 4;
      uint32_t w = 0;
      ram_.read((r.page->ra | (r.pc & 0x1ffc)) + (pc - r.pc), w);
      out.push_back({pc, w});
    }
  };
  for (unsigned i = 0; i < n && out.size() < 64; ++i) {
    const Run &r = runs_[(run_pos_ - 1 - i) & 63];
    uint64_t end = i == 0 ? seq_pc_ : runs_[(run_pos_ - i) & 63].prev_end;
    if (end == kNoSeq) end = r.closed_end;
    pass(r, end);
    for (uint64_t k = 0; k < r.repeats && out.size() < 64; ++k) pass(r, r.prev_end);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- The run loops ----

namespace {
using namespace ops;
#define SUN4V_HANDLER(id, f, h) h,
#define SUN4V_LOCAL_HANDLER(id, general, t, a, h) h,
const InsnFn kInlineHandlers[] = {nullptr, SUN4V_FAST_OPS(SUN4V_HANDLER) SUN4V_LOCAL_OPS(SUN4V_LOCAL_HANDLER)};
#undef SUN4V_HANDLER
#undef SUN4V_LOCAL_HANDLER
// The own-page forms follow the general operations (whose handlers they share), and the
// end-of-page marker follows them.
#define SUN4V_ONE(...) 1 +
constexpr uint8_t kFirstLocalOp = 1 + SUN4V_FAST_OPS(SUN4V_ONE) 0;
#undef SUN4V_ONE
constexpr uint8_t kPageEndOp = std::size(kInlineHandlers);
static_assert(std::size(kInlineHandlers) < 256);

// An operation's register form (name `X_r`) is followed by its immediate form (`X_i`). With %g0 as
// the second operand (or, for a commutative one, the first) the register form is the immediate
// form with 0, which reads one register less.
#define SUN4V_NAME(id, f, h) #id,
constexpr const char *kOpNames[] = {"", SUN4V_FAST_OPS(SUN4V_NAME)};
#undef SUN4V_NAME
static_assert(std::size(kOpNames) == kFirstLocalOp);
constexpr size_t name_len(const char *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
constexpr bool same_name(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
struct RegForms {
  bool reg[kFirstLocalOp] = {}, commutes[kFirstLocalOp] = {};
  constexpr RegForms() {
    for (size_t i = 1; i + 1 < kFirstLocalOp; ++i) {
      const char *r = kOpNames[i], *imm = kOpNames[i + 1];
      size_t n = name_len(r);
      reg[i] = n > 2 && name_len(imm) == n && same_name(r, imm, n - 1) && r[n - 2] == '_' && r[n - 1] == 'r' &&
               imm[n - 1] == 'i';
      for (const char *c : {"add_r", "and_r", "or_r", "xor_r"})
        if (name_len(c) == n && same_name(r, c, n)) commutes[i] = true;
    }
  }
};
constexpr RegForms kRegForms;
static_assert(kRegForms.reg[1] && !kRegForms.reg[2] && kRegForms.commutes[1], "add_r, add_i lead the list");
}  // namespace

bool Cpu::refill_fetch() {
  uint64_t va = st.pc;
  if (va & 3) {
    mmu_.report_data_fault(MMU_FT_UNALIGNED, va, implicit_ctx(), false);
    trap(TT_MEM_ADDRESS_NOT_ALIGNED);
    return false;
  }
  if (fetch_hit(va)) return true;
  FetchEntry &fe = ftlb_[fetch_regime_][(va >> 13) & (kSoftTlbSize - 1)];
  uint64_t vpage = va & ~uint64_t{0x1fff};
  Translation t;
  if (!translate(va, Access::Fetch, implicit_ctx(), st.pstate & PSTATE_PRIV, false, false, t, false, fetch_regime_))
    return false;
  if (!ram_.contains(t.ra & ~uint64_t{0x1fff}, 0x2000)) {
    // Device registers hold no instructions.
    mmu_.report_insn_fault(MMU_FT_INVALID_RA, va, implicit_ctx(), true, false);
    trap(TT_INSTRUCTION_ACCESS_EXCEPTION);
    return false;
  }
  DecodedPage *page = decoded_page(t.ra & ~uint64_t{0x1fff});
  if (fetch_regime_ != kNoFast) fe = FetchEntry{vpage, page};
  fetch_page_ = page;
  fetch_va_ = vpage;
  return true;
}

DecodedPage *Cpu::decoded_page(uint64_t ra) {
  uint64_t idx = (ra - ram_.base()) >> Ram::kPageShift;
  auto &p = pages_[idx];
  if (!p) {
    p = std::make_unique<DecodedPage>();
    for (Insn &i : p->insn) i = Insn{exec_decode_slot, 0, 0, 0, 0, 0};
    p->op[kInsnsPerPage] = kPageEndOp;
    p->ra = ra;
  }
  return p.get();
}

uint32_t Cpu::fetch_word_for_slot(const Insn &slot) {
  uint64_t off = static_cast<uint64_t>(&slot - fetch_page_->insn) * 4;
  uint32_t w = 0;
  ram_.read(fetch_page_->ra + off, w);
  return w;
}

void exec_decode_slot(Cpu &c, const Insn &slot) {
  Insn &s = const_cast<Insn &>(slot);
  DecodedPage *page = c.fetch_page_;
  if (page->live++ == 0) c.ram().mark_code_page(page->ra);
  s = decode(c.fetch_word_for_slot(slot));
  auto idx = static_cast<int64_t>(&slot - page->insn);
  uint8_t op = inline_op(s.fn);
  if (op && kRegForms.reg[op] && (s.rs2 == 0 || (s.rs1 == 0 && kRegForms.commutes[op]))) {
    if (s.rs2 != 0) s.rs1 = s.rs2;
    s.rs2 = 0;
    s.imm = 0;
    s.fn = kInlineHandlers[++op];
  }
  // A pc-relative transfer with its delay slot and target on its own page takes the own-page form.
  int64_t to = idx + (s.imm >> 2);
  if (op && idx + 1 < kInsnsPerPage && to >= 0 && to < kInsnsPerPage)
    if (uint8_t local = local_op(s.fn)) op = local;
  page->op[idx] = op;
  s.fn(c, s);
}

uint8_t inline_op(InsnFn fn) {
  for (size_t i = 1; i < kFirstLocalOp; ++i)
    if (kInlineHandlers[i] == fn) return static_cast<uint8_t>(i);
  return 0;
}

uint8_t local_op(InsnFn fn) {
  for (size_t i = kFirstLocalOp; i < kPageEndOp; ++i)
    if (kInlineHandlers[i] == fn) return static_cast<uint8_t>(i);
  return 0;
}

void Cpu::code_written(uint64_t ra, uint64_t len) {
  uint64_t end = ra + len;
  for (uint64_t a = ra & ~uint64_t{3}; a < end; a += 4) {
    auto &p = pages_[(a - ram_.base()) >> Ram::kPageShift];
    if (!p || !p->live) {
      a = (a | (Ram::kPageSize - 1)) - 3;  // nothing decoded on this page
      continue;
    }
    Insn &slot = p->insn[(a >> 2) & (kInsnsPerPage - 1)];
    if (slot.fn == exec_decode_slot) continue;
    slot = Insn{exec_decode_slot, 0, 0, 0, 0, 0};
    p->op[(a >> 2) & (kInsnsPerPage - 1)] = 0;
    if (--p->live == 0) ram_.clear_code_page(p->ra);
  }
}

void Cpu::code_page_marked(uint64_t ra_page) {
  uintptr_t host = reinterpret_cast<uintptr_t>(ram_.ptr(ra_page, Ram::kPageSize));
  for (auto &reg : stlb_)
    for (SoftEntry &e : reg)
      if (e.tag != kNoTag && e.tag + e.addend == host) e.tag = kNoTag;
}

void Cpu::invalidate_decode(uint64_t ra_page) {
  ra_page &= ~(Ram::kPageSize - 1);
  if (!ram_.contains(ra_page, 1)) return;
  auto &p = pages_[(ra_page - ram_.base()) >> Ram::kPageShift];
  if (!p || !p->live) return;
  std::fill(p->insn, p->insn + kInsnsPerPage, Insn{exec_decode_slot, 0, 0, 0, 0, 0});
  std::fill(p->op, p->op + kInsnsPerPage, uint8_t{0});
  p->live = 0;
  ram_.clear_code_page(ra_page);
}

// Instruction by instruction, for traces, breakpoints and single steps: every instruction
// through its handler.
void Cpu::stepped_loop() {
  while (instret < slice_end_) {
    uint64_t pc = st.pc;
    if (__builtin_expect((pc & ~uint64_t{0x1ffc}) != fetch_va_, 0)) {
      close_run(seq_pc_);
      if (!refill_fetch()) {
        ++instret;
        continue;
      }
    }
    const Insn &in = fetch_page_->insn[(pc >> 2) & (kInsnsPerPage - 1)];
    // Resuming at the pc where it stopped runs that instruction; a pc the debugger or an
    // interrupt moved to still stops at its breakpoint.
    if (!breakpoints_.empty() && breakpoints_.count(pc) && !(skip_break_once_ && skip_break_pc_ == pc)) {
      skip_break_once_ = true;
      skip_break_pc_ = pc;
      stop(StopReason::Break);
      return;
    }
    skip_break_once_ = false;
    if (__builtin_expect(pc != seq_pc_, 0)) open_run(pc, fetch_page_, seq_pc_);
    seq_pc_ = pc + 4;
    if (hooks_) hooks_->on_insn(*this, pc, fetch_word_for_slot(in));
    ++instret;
    in.fn(*this, in);
    if (single_step_ && !stop_pending_) {
      skip_break_once_ = true;
      skip_break_pc_ = st.pc;
      stop(StopReason::Break);
      return;
    }
  }
}

// The loop without traces, breakpoints or single steps: threaded code with pc, npc, instret, the
// current slot and the open run of the history in host registers. A sequential step moves to the
// next slot (the page's end marker sends it through the translation of the next page); any other
// step checks the page and opens a new run. The common operations run inline; any other
// instruction, and any inline one that declines (a trap, a soft-TLB miss), writes the state back
// and runs its handler, so traps stay precise and counts stay those of stepped_loop(). Where the
// rest of the page fits in the slice, a jump enters a straight run, which drops both per-step
// checks until the next control transfer or handler. A taken control transfer to its own page,
// with its delay slot next to it and room in the slice for a straight run at the target, carries
// the target's slot across the delay slot: the slot runs without either check and the target
// without the page check, and a loop pass that repeats the last one only counts in the history.
// A pc-relative transfer whose delay slot and target are on its own page is decoded to its own
// operation, which in a straight run steps from slot to slot without computing a pc at all.
void Cpu::threaded_loop() {
#define SUN4V_LABEL(id, f, h) &&op_##id,
#define SUN4V_LOCAL_GENERAL_LABEL(id, general, t, a, h) &&op_##general,
  static const void *const kLabels[] = {
      &&call_handler, SUN4V_FAST_OPS(SUN4V_LABEL) SUN4V_LOCAL_OPS(SUN4V_LOCAL_GENERAL_LABEL) && page_end};
#undef SUN4V_LABEL
  static_assert(std::size(kLabels) == kPageEndOp + 1u);
  // A straight run (below).
#define SUN4V_STRAIGHT_LABEL(id, f, h) &&straight_##id,
#define SUN4V_STRAIGHT_LOCAL_LABEL(id, general, t, a, h) &&straight_##id,
  static const void *const kStraight[] = {&&leave_handler, SUN4V_FAST_OPS(SUN4V_STRAIGHT_LABEL)
                                                                   SUN4V_LOCAL_OPS(SUN4V_STRAIGHT_LOCAL_LABEL) &&
                                                               leave_page_end};
#undef SUN4V_STRAIGHT_LABEL
#undef SUN4V_STRAIGHT_LOCAL_LABEL
  static_assert(std::size(kStraight) == kPageEndOp + 1u);
  // A carried delay slot: the operations that go on to the carried target, and for the others
  // (a handler's instruction, a control transfer in the slot, the page's end) the usual way.
#define SUN4V_DELAY_LABEL(id, f, h) &&delay_##id,
#define SUN4V_DELAY_CTI_LABEL(id, f, h) &&op_##id,
  static const void *const kDelay[] = {&&call_handler, SUN4V_FAST_OPS_SPLIT(SUN4V_DELAY_LABEL, SUN4V_DELAY_CTI_LABEL)
                                                               SUN4V_LOCAL_OPS(SUN4V_LOCAL_GENERAL_LABEL) &&
                                                           page_end};
#undef SUN4V_DELAY_LABEL
#undef SUN4V_DELAY_CTI_LABEL
#undef SUN4V_LOCAL_GENERAL_LABEL
  static_assert(std::size(kDelay) == kPageEndOp + 1u);
  // The delay slot of a taken own-page transfer in a straight run: the operations that go on to
  // the target, and for the others the usual way, once pc and npc are found.
#define SUN4V_LOCAL_DELAY_LABEL(id, f, h) &&local_delay_##id,
#define SUN4V_LOCAL_DELAY_OTHER(id, ...) &&local_delay_other,
  static const void *const kLocalDelay[] = {&&local_delay_other,
                                            SUN4V_FAST_OPS_SPLIT(SUN4V_LOCAL_DELAY_LABEL, SUN4V_LOCAL_DELAY_OTHER)
                                                    SUN4V_LOCAL_OPS(SUN4V_LOCAL_DELAY_OTHER) &&
                                                local_delay_other};
#undef SUN4V_LOCAL_DELAY_LABEL
#undef SUN4V_LOCAL_DELAY_OTHER
  static_assert(std::size(kLocalDelay) == kPageEndOp + 1u);
  // Room for the delay slot, the target and a straight run from there.
  constexpr uint64_t kCarryRoom = kInsnsPerPage + 2;
  uint64_t pc = st.pc, npc = st.npc, n = instret, end = slice_end_, seq = seq_pc_;
  uint64_t page_va = fetch_va_;
  DecodedPage *page = fetch_page_;
  // A transfer at count n carries while n < carry_below. None does on a page that the address
  // mask cuts (an own-page target would not be masked): that is found here, not per transfer.
  auto carry_limit = [&] { return end < kCarryRoom || page_va > addr_mask_ ? 0 : end - kCarryRoom + 1; };
  uint64_t carry_below = carry_limit();
  // The page before the current one (calls and returns go back and forth between two): valid
  // while no handler ran, since only handlers change translations.
  uint64_t other_va = kNoTag;
  DecodedPage *other_page = nullptr;
  const Insn *in = nullptr;
  const uint8_t *op = nullptr;
  LazyFlags fl{*this};
  // A straight run leaves pc and npc behind: the slot says where it is.
  auto pc_of = [&](const Insn *slot) {
    return page_va + ((reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(page->insn)) >> 2);
  };
  auto straight_pc = [&] { return pc_of(in); };
  // The target slot of a taken own-page transfer, across its delay slot.
  const Insn *target_in = nullptr;
  // The start and previous end of the last run a carried transfer opened (kNoSeq: none, or
  // another run opened since): a carried transfer that would open the same run again is a loop
  // pass, counted in that run.
  uint64_t loop_pc = kNoSeq, loop_end = kNoSeq;
  uint64_t *loop_repeats = nullptr;
  // Its slot: a pass takes it from here rather than from the transfer, so that a pass does not
  // wait for the last one's target to be computed.
  const Insn *loop_in = nullptr;
  const uint8_t *loop_op = nullptr;
  // The record's end as a slot: the delay slot of its last pass (null when loop_pc is kNoSeq).
  const Insn *loop_delay = nullptr;

#define SUN4V_DISPATCH()                                    \
  do {                                                      \
    if (__builtin_expect(n >= end, 0)) goto out;            \
    if (__builtin_expect(pc != seq, 0)) goto jump_in_slice; \
    seq = pc + 4;                                           \
    ++in;                                                   \
    ++op;                                                   \
    ++n;                                                    \
    goto *kLabels[*op];                                     \
  } while (0)
  // After a taken control transfer (seq: the pc after it).
#define SUN4V_CARRY()                                                                                \
  do {                                                                                               \
    if (__builtin_expect(pc == seq && (npc & ~uint64_t{0x1ffc}) == page_va && n < carry_below, 1)) { \
      seq = pc + 4;                                                                                  \
      ++in;                                                                                          \
      ++op;                                                                                          \
      ++n;                                                                                           \
      goto *kDelay[*op];                                                                             \
    }                                                                                                \
  } while (0)

  if (seq == pc) close_run(seq);  // the slot pointers start unset: the first step is checked
  goto jump;

#define SUN4V_INLINE(id, f, h)                                                       \
  op_##id : if (__builtin_expect(!f(*this, *in, pc, npc, fl), 0)) goto call_handler; \
  SUN4V_DISPATCH();
#define SUN4V_INLINE_CTI(id, f, h)                                                   \
  op_##id : if (__builtin_expect(!f(*this, *in, pc, npc, fl), 0)) goto call_handler; \
  if (npc != pc + 4) SUN4V_CARRY();                                                  \
  SUN4V_DISPATCH();
  SUN4V_FAST_OPS_SPLIT(SUN4V_INLINE, SUN4V_INLINE_CTI)
#undef SUN4V_INLINE
#undef SUN4V_INLINE_CTI

  // A straight run: entered where the slice cannot end before the page does and not in a delay
  // slot, so until a control transfer leaves it, a handler's instruction or the page's end every
  // step is sequential and within the slice, and neither is checked. Nor are pc and npc kept:
  // the slot gives them, and the open run's end, on leaving. A transfer not taken, with its delay
  // slot, stays in the run.
#define SUN4V_STRAIGHT(id, f, h)                                                            \
  straight_##id : {                                                                         \
    uint64_t unused_pc = 0, unused_npc = 0;                                                 \
    if (__builtin_expect(!f(*this, *in, unused_pc, unused_npc, fl), 0)) goto leave_handler; \
  }                                                                                         \
  ++in;                                                                                     \
  ++op;                                                                                     \
  ++n;                                                                                      \
  goto *kStraight[*op];
#define SUN4V_STRAIGHT_CTI(id, f, h)                                          \
  straight_##id : {                                                           \
    pc = straight_pc();                                                       \
    uint64_t after = pc + 4;                                                  \
    npc = after;                                                              \
    if (__builtin_expect(!f(*this, *in, pc, npc, fl), 0)) goto leave_handler; \
    seq = after;                                                              \
    if (npc == after + 4 && pc == after) {                                    \
      ++in;                                                                   \
      ++op;                                                                   \
      ++n;                                                                    \
      goto *kStraight[*op];                                                   \
    }                                                                         \
    SUN4V_CARRY();                                                            \
    SUN4V_DISPATCH();                                                         \
  }
  SUN4V_FAST_OPS_SPLIT(SUN4V_STRAIGHT, SUN4V_STRAIGHT_CTI)
#undef SUN4V_STRAIGHT
#undef SUN4V_STRAIGHT_CTI

  // A carried delay slot: done, it leaves pc at the target (kept in npc through the slot), which
  // enters a straight run.
#define SUN4V_DELAY(id, f, h)                                                              \
  delay_##id : {                                                                           \
    uint64_t unused_pc = pc, unused_npc = npc;                                             \
    if (__builtin_expect(!f(*this, *in, unused_pc, unused_npc, fl), 0)) goto call_handler; \
  }                                                                                        \
  pc = npc;                                                                                \
  if (__builtin_expect(pc == loop_pc && seq == loop_end, 1)) {                             \
    in = loop_in;                                                                          \
    op = loop_op;                                                                          \
    ++*loop_repeats;                                                                       \
  } else {                                                                                 \
    unsigned idx = static_cast<unsigned>(pc >> 2) & (kInsnsPerPage - 1);                   \
    loop_delay = in;                                                                       \
    in = &page->insn[idx];                                                                 \
    op = &page->op[idx];                                                                   \
    open_run(pc, page, seq);                                                               \
    loop_pc = pc;                                                                          \
    loop_end = seq;                                                                        \
    loop_repeats = &runs_[(run_pos_ - 1) & 63].repeats;                                    \
    loop_in = in;                                                                          \
    loop_op = op;                                                                          \
  }                                                                                        \
  ++n;                                                                                     \
  goto *kStraight[*op];
#define SUN4V_IGNORE(id, f, h)
  SUN4V_FAST_OPS_SPLIT(SUN4V_DELAY, SUN4V_IGNORE)
#undef SUN4V_IGNORE
#undef SUN4V_DELAY

  // An own-page transfer in a straight run: taken, with room in the slice, its delay slot and
  // target run without a pc (the target's slot is the transfer's plus its displacement); not
  // taken, the delay slot follows in the run. Anything else (an annulled delay slot, too little
  // room, or an address mask that would move the target off the page) goes the general way.
#define SUN4V_STRAIGHT_LOCAL(id, general, t, a, h)                      \
  straight_##id : if (t(*this, *in, fl)) {                              \
    if (__builtin_expect(n >= carry_below, 0)) goto straight_##general; \
    target_in = in + (in->imm >> 2);                                    \
    ++in;                                                               \
    ++op;                                                               \
    ++n;                                                                \
    goto *kLocalDelay[*op];                                             \
  }                                                                     \
  if (a) goto straight_##general;                                       \
  ++in;                                                                 \
  ++op;                                                                 \
  ++n;                                                                  \
  goto *kStraight[*op];
  SUN4V_LOCAL_OPS(SUN4V_STRAIGHT_LOCAL)
#undef SUN4V_STRAIGHT_LOCAL

  // Its delay slot: done, the target enters a straight run, and a pass that repeats the loop's
  // last one (same target, same delay slot) only counts in the history.
#define SUN4V_LOCAL_DELAY(id, f, h)                                                             \
  local_delay_##id : {                                                                          \
    uint64_t unused_pc = 0, unused_npc = 0;                                                     \
    if (__builtin_expect(!f(*this, *in, unused_pc, unused_npc, fl), 0)) goto local_delay_other; \
  }                                                                                             \
  if (__builtin_expect(target_in != loop_in || in != loop_delay, 0)) goto local_new_run;        \
  in = loop_in;                                                                                 \
  op = loop_op;                                                                                 \
  ++*loop_repeats;                                                                              \
  ++n;                                                                                          \
  goto *kStraight[*op];
#define SUN4V_IGNORE(id, f, h)
  SUN4V_FAST_OPS_SPLIT(SUN4V_LOCAL_DELAY, SUN4V_IGNORE)
#undef SUN4V_IGNORE
#undef SUN4V_LOCAL_DELAY

local_new_run:
  seq = straight_pc() + 4;
  loop_delay = in;
  in = target_in;
  pc = straight_pc();
  op = &page->op[in - page->insn];
  open_run(pc, page, seq);
  loop_pc = pc;
  loop_end = seq;
  loop_repeats = &runs_[(run_pos_ - 1) & 63].repeats;
  loop_in = in;
  loop_op = op;
  ++n;
  goto *kStraight[*op];

  // A delay slot that needs its handler, or holds a control transfer: pc and npc as the carried
  // delay slot has them.
local_delay_other:
  pc = straight_pc();
  npc = pc_of(target_in);
  seq = pc + 4;
  goto *kLabels[*op];

leave_handler:
  pc = straight_pc();
  npc = pc + 4;
  seq = pc + 4;
  goto call_handler;
leave_page_end:
  pc = straight_pc();
  npc = pc + 4;
  seq = pc + 4;
  goto page_end;

call_handler:
  fl.materialise();
  st.pc = pc;
  st.npc = npc;
  instret = n;
  in->fn(*this, *in);
  pc = st.pc;
  npc = st.npc;
  n = instret;
  end = slice_end_;
  other_va = kNoTag;
  if (fetch_va_ != page_va || fetch_page_ != page) {
    // The translation changed under the handler: the slot pointers are stale.
    close_run(seq);
    page_va = fetch_va_;
    page = fetch_page_;
  }
  carry_below = carry_limit();
  SUN4V_DISPATCH();

page_end:
  // Not an instruction: sequential execution ran off the page.
  --n;
  seq -= 4;
  goto refill;

jump:
  if (__builtin_expect(n >= end, 0)) goto out;
jump_in_slice:
  if (__builtin_expect((pc & ~uint64_t{0x1ffc}) != page_va, 0)) goto refill;
  {
    unsigned idx = static_cast<unsigned>(pc >> 2) & (kInsnsPerPage - 1);
    in = &page->insn[idx];
    op = &page->op[idx];
    open_run(pc, page, seq);
    loop_pc = kNoSeq;
    loop_delay = nullptr;
    seq = pc + 4;
    ++n;
    if (__builtin_expect(npc == pc + 4 && end - n >= kInsnsPerPage, 1)) goto *kStraight[*op];
    goto *kLabels[*op];
  }

refill:
  close_run(seq);
  if ((pc & ~uint64_t{0x1ffc}) == other_va) {
    std::swap(page_va, other_va);
    std::swap(page, other_page);
    fetch_va_ = page_va;
    fetch_page_ = page;
    carry_below = carry_limit();
    goto jump;
  }
  if (fetch_hit(pc)) {
    other_va = page_va;
    other_page = page;
    page_va = fetch_va_;
    page = fetch_page_;
    carry_below = carry_limit();
    goto jump;
  }
  other_va = kNoTag;
  fl.materialise();
  st.pc = pc;
  st.npc = npc;
  instret = n;
  if (!refill_fetch()) ++instret;
  pc = st.pc;
  npc = st.npc;
  n = instret;
  end = slice_end_;
  page_va = fetch_va_;
  page = fetch_page_;
  carry_below = carry_limit();
  goto jump;

out:
#undef SUN4V_DISPATCH
#undef SUN4V_CARRY
  fl.materialise();
  st.pc = pc;
  st.npc = npc;
  instret = n;
  seq_pc_ = seq;
}

StopReason Cpu::run(uint64_t max_insns) {
  uint64_t end = instret + max_insns < instret ? UINT64_MAX : instret + max_insns;
  stop_pending_ = false;
  stop_reason_ = StopReason::Budget;
  for (;;) {
    if (stop_requested_.exchange(false, std::memory_order_relaxed)) return StopReason::StopRequested;
    check_timers();
    deliver_interrupt();
    if (stop_pending_) break;
    if (instret >= end) return StopReason::Budget;
    slice_end_ =
        std::min({end, instret + (host_freq_ ? kHostSlice : kSlice), tick_fire_at_, stick_fire_at_, io_fire_at_});
    if (hooks_ || single_step_ || !breakpoints_.empty()) stepped_loop();
    else threaded_loop();
    if (stop_pending_) break;
  }
  stop_pending_ = false;
  return stop_reason_;
}

// ---- Debugger access ----

bool Cpu::translate_debug(uint64_t va, uint64_t &ra) {
  va &= addr_mask_;
  AccessReq req{va, implicit_ctx(), Access::Load, true, false, false};
  Translation t;
  if (!mmu_.probe(req, t)) {
    req.kind = Access::Fetch;
    if (!mmu_.probe(req, t)) return false;
  }
  ra = t.ra;
  return true;
}

bool Cpu::debug_read(uint64_t va, void *buf, size_t len) {
  auto *out = static_cast<uint8_t *>(buf);
  for (size_t i = 0; i < len;) {
    uint64_t ra;
    if (!translate_debug(va + i, ra)) return false;
    size_t chunk = std::min<size_t>(len - i, Ram::kPageSize - ((va + i) & (Ram::kPageSize - 1)));
    if (!ram_.read_bytes(ra, out + i, chunk)) return false;
    i += chunk;
  }
  return true;
}

bool Cpu::debug_write(uint64_t va, const void *buf, size_t len) {
  auto *in = static_cast<const uint8_t *>(buf);
  for (size_t i = 0; i < len;) {
    uint64_t ra;
    if (!translate_debug(va + i, ra)) return false;
    size_t chunk = std::min<size_t>(len - i, Ram::kPageSize - ((va + i) & (Ram::kPageSize - 1)));
    if (!ram_.write_bytes(ra, in + i, chunk)) return false;
    i += chunk;
  }
  return true;
}

}  // namespace sun4v
