// One virtual SPARC V9 processor with the sun4v privileged model (UltraSPARC Architecture 2005).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "cpu/hv_port.h"
#include "cpu/insn.h"
#include "cpu/io_port.h"
#include "cpu/state.h"
#include "cpu/trace_hooks.h"
#include "mem/ram.h"
#include "mmu/mmu.h"

namespace sun4v {

enum class StopReason { Budget, Halted, Idle, ErrorState, Exit, Break, StopRequested };
const char *stop_reason_name(StopReason r);

class Cpu : public CodeWriteListener {
 public:
  Cpu(Ram &ram, Mmu &mmu, unsigned id);
  ~Cpu() override;
  Cpu(const Cpu &) = delete;
  Cpu &operator=(const Cpu &) = delete;

  unsigned id() const { return id_; }
  Ram &ram() { return ram_; }
  Mmu &mmu() { return mmu_; }

  // Registers as the current window and GL see them (0-31).
  uint64_t reg(unsigned r) const { return r < 32 ? st.r[r] : 0; }
  void set_reg(unsigned r, uint64_t v) {
    if (r != 0 && r < 32) st.r[r] = v;
  }
  uint64_t pc() const { return st.pc; }
  uint64_t npc() const { return st.npc; }
  void set_pc(uint64_t v) { st.pc = v; }
  void set_npc(uint64_t v) { st.npc = v; }
  // A windowed register of any window (debugger/dumps): r 8-31 of window w.
  uint64_t window_reg(unsigned w, unsigned r);
  // Writes the working registers back to the backing store (after that st.win/st.globals are exact).
  void sync_regs();
  // After editing st.cwp, st.gl or the backing store directly: reload the working registers.
  void reload_regs();

  // Architectural entry state: privileged, TL 0, GL 0, interrupts off, windows reset.
  void reset(uint64_t entry_pc);
  StopReason run(uint64_t max_insns);
  void request_stop() { stop_requested_.store(true, std::memory_order_relaxed); }

  // Time. instret counts executed instructions.
  uint64_t instret = 0;
  uint64_t tick() const;   // without NPT
  uint64_t stick() const;  // without NPT
  void set_tick(uint64_t v);
  void set_stick(uint64_t v);
  void advance_time(uint64_t delta);  // moves %tick and %stick forward by delta
  void set_host_clock(uint64_t freq_hz);
  bool host_clock() const { return host_freq_ != 0; }
  // The %tick value at which the earliest armed tick/stick compare fires (a stick compare is
  // converted to the tick domain), or UINT64_MAX: advance_time(next_timer_event() - tick())
  // leaps there. cycles_to_next_timer_event() is that difference (UINT64_MAX when none).
  uint64_t next_timer_event() const;
  uint64_t cycles_to_next_timer_event() const;

  void set_hypervisor(HypervisorPort *hv) { hv_ = hv; }
  // Devices: real addresses outside RAM and their timed events (none when unset).
  void set_io(IoPort *io) {
    io_ = io;
    io_events_changed();
  }
  IoPort *io() const { return io_; }
  // The devices' next event moved: the processor stops its slice there.
  void io_events_changed();
  // A CPU or device mondo queue is not empty (head != tail): a trap waits for PSTATE.IE.
  bool mondo_pending() const { return st.queue[0] != st.queue[1] || st.queue[2] != st.queue[3]; }
  // Set by the hypervisor on MACH_EXIT: the processor stops with StopReason::Exit.
  void hv_exit_requested(uint64_t code);
  uint64_t exit_code() const { return exit_code_; }

  void set_trace_hooks(TraceHooks *h);
  TraceHooks *trace_hooks() const { return hooks_; }
  void add_breakpoint(uint64_t va);
  void remove_breakpoint(uint64_t va);
  void set_single_step(bool on);

  struct RecentPc {
    uint64_t pc;
    uint32_t word;
  };
  // The last executed instructions, oldest first (at most 64).
  std::vector<RecentPc> recent_pcs() const;

  // Access through the current translation (primary at TL 0, nucleus at TL > 0): no traps, no
  // side effects, false when unmapped.
  bool debug_read(uint64_t va, void *buf, size_t len);
  bool debug_write(uint64_t va, const void *buf, size_t len);
  bool translate_debug(uint64_t va, uint64_t &ra);

  void flush_soft_tlb();
  void flush_soft_tlb_range(uint64_t va, uint64_t size);
  void invalidate_decode(uint64_t ra_page);

  // Error state: the trap that could not be taken at TL = MAXPTL.
  unsigned error_trap() const { return error_tt_; }

  CpuState st{};

  // ---- Internal to the core (used by the instruction handlers). ----
  // Trap delivery: the one place that computes TL, GL, TSTATE, PSTATE, CWP and the vector.
  void trap(unsigned tt);
  void spill_trap();  // with the correct type from WSTATE/OTHERWIN
  void fill_trap();
  void clean_window_trap();
  void next() {
    st.pc = st.npc;
    st.npc += 4;
  }
  void set_cwp(unsigned cwp);
  // CWP + 1 (SAVE) and CWP - 1 (RESTORE, RETURN): the outs and ins of adjacent windows are the
  // same registers, so they move within the working set; only locals and the far side go through
  // the backing store, as fixed-size copies the compiler keeps inline.
  [[gnu::always_inline]] void window_up() {
    unsigned w = st.cwp, n = (w + 1) % NWINDOWS;
    copy8(&st.win[w * 16 + 8], &st.r[16]);
    copy8(&st.win[w * 16], &st.r[24]);
    copy8(&st.r[24], &st.r[8]);
    copy8(&st.r[16], &st.win[n * 16 + 8]);
    copy8(&st.r[8], &st.win[((n + 1) % NWINDOWS) * 16]);
    st.cwp = static_cast<uint8_t>(n);
  }
  [[gnu::always_inline]] void window_down() {
    unsigned w = st.cwp, n = (w + NWINDOWS - 1) % NWINDOWS;
    copy8(&st.win[((w + 1) % NWINDOWS) * 16], &st.r[8]);
    copy8(&st.win[w * 16 + 8], &st.r[16]);
    copy8(&st.r[8], &st.r[24]);
    copy8(&st.r[16], &st.win[n * 16 + 8]);
    copy8(&st.r[24], &st.win[n * 16]);
    st.cwp = static_cast<uint8_t>(n);
  }
  static void copy8(uint64_t *to, const uint64_t *from) { __builtin_memcpy(to, from, 8 * sizeof(uint64_t)); }
  void set_gl(unsigned gl);
  void write_pstate(uint64_t v);
  void write_tl(unsigned tl);
  void write_ccr_asi_after_trap_return(uint64_t tstate);
  void done_retry(bool retry);
  void interrupts_changed() { slice_end_ = instret; }
  uint64_t read_softint() const { return st.softint; }
  void write_softint(uint64_t v);
  void write_tick_cmpr(uint64_t v);
  void write_stick_cmpr(uint64_t v);
  void write_context(bool primary, uint64_t v);
  void stop(StopReason r) {
    stop_reason_ = r;
    stop_pending_ = true;
    slice_end_ = instret;
  }
  void self_branch(bool annul_style);
  void hypercall(unsigned trapnum);
  bool fpu_enabled() const { return (st.pstate & PSTATE_PEF) && (st.fprs & FPRS_FEF); }

  // Memory. Implicit accesses (current regime); return false after delivering a trap.
  uint64_t addr_mask() const { return addr_mask_; }
  template <class T>
  bool load(uint64_t va, T &v);
  template <class T>
  bool store(uint64_t va, T v);
  // The soft-TLB hit alone: false, with nothing done, when the slow path is needed.
  template <class T>
  bool load_hit(uint64_t va, T &v);
  template <class T>
  bool store_hit(uint64_t va, T v);
  // Slow path and alternate spaces: size 1/2/4/8 (16 for twin loads), data in/out host-order.
  bool load_slow(uint64_t va, unsigned size, uint64_t &v);
  bool store_slow(uint64_t va, unsigned size, uint64_t v);
  bool load_asi(unsigned asi, uint64_t va, unsigned size, uint64_t &v, bool is_fp = false);
  bool store_asi(unsigned asi, uint64_t va, unsigned size, uint64_t v, bool is_fp = false);
  // A register access outside RAM at real address ra (va for the fault report): false after the
  // data access exception when no device answers there.
  bool io_load(uint64_t va, uint64_t ra, unsigned size, bool le, uint64_t &v);
  bool io_store(uint64_t va, uint64_t ra, unsigned size, bool le, uint64_t v);
  // Host pointer for an atomic read-modify-write of size bytes (nullptr after a trap).
  uint8_t *atomic_ptr(int asi, uint64_t va, unsigned size, bool &little_endian);
  // The first checks of an alternate-space access, in trap priority order: alignment to `align`
  // (misaligned_tt if not), then privilege (privileged_action for a restricted ASI in user mode
  // or a hyperprivileged one). False after delivering the trap.
  bool check_asi_access(unsigned asi, uint64_t va, uint64_t align, unsigned misaligned_tt = TT_MEM_ADDRESS_NOT_ALIGNED);

  // An empty soft-TLB tag: bit 12 is never set in a compared value (page bits and at most the
  // low three alignment bits), so it matches nothing.
  static constexpr uint64_t kNoTag = 0x1000;
  struct SoftEntry {
    uint64_t tag;
    uintptr_t addend;  // host address = va + addend
  };
  struct FetchEntry {
    uint64_t tag;
    DecodedPage *page;
  };
  static constexpr unsigned kSoftTlbBits = 9;
  static constexpr unsigned kSoftTlbSize = 1u << kSoftTlbBits;
  static constexpr unsigned kRegimes = 4;  // user/primary, privileged/primary, nucleus, none (slow only)
  static constexpr unsigned kNoFast = 3;
  SoftEntry ltlb_[kRegimes][kSoftTlbSize];
  SoftEntry stlb_[kRegimes][kSoftTlbSize];
  FetchEntry ftlb_[kRegimes][kSoftTlbSize];
  unsigned data_regime_ = 1, fetch_regime_ = 1;
  // The data regime's soft TLBs, kept with data_regime_ (one load less on every access).
  SoftEntry *ltlb_cur_ = ltlb_[1], *stlb_cur_ = stlb_[1];
  void update_regime();
  // Translation for an implicit or ASI access, with traps. Sets the fault area on MMU traps.
  bool translate(uint64_t va, Access kind, uint16_t ctx, bool priv, bool nofault, bool atomic, Translation &t,
                 bool fill_soft, unsigned regime);
  uint16_t implicit_ctx() const { return st.tl > 0 ? 0 : static_cast<uint16_t>(st.primary_ctx); }

  // Instruction fetch: the decoded page containing pc.
  DecodedPage *fetch_page_ = nullptr;
  uint64_t fetch_va_ = kNoTag;  // page va of fetch_page_
  bool refill_fetch();
  // The soft-TLB part of refill_fetch: the decoded page of an aligned pc whose translation is
  // cached; false when the full refill is needed.
  bool fetch_hit(uint64_t pc) {
    FetchEntry &fe = ftlb_[fetch_regime_][(pc >> 13) & (kSoftTlbSize - 1)];
    uint64_t vpage = pc & ~uint64_t{0x1fff};
    if ((pc & 3) || fe.tag != vpage) return false;
    fetch_page_ = fe.page;
    fetch_va_ = vpage;
    return true;
  }
  DecodedPage *decoded_page(uint64_t ra);
  uint32_t fetch_word_for_slot(const Insn &slot);

  // CodeWriteListener
  void code_written(uint64_t ra, uint64_t len) override;
  void code_page_marked(uint64_t ra_page) override;

 private:
  void stepped_loop();
  void threaded_loop();
  void check_timers();
  bool deliver_interrupt();
  void recompute_timer_events();
  bool late(uint64_t target, uint64_t now) const;
  uint64_t host_ticks() const;

  Ram &ram_;
  Mmu &mmu_;
  unsigned id_;
  HypervisorPort *hv_ = nullptr;
  IoPort *io_ = nullptr;
  uint64_t io_target_ = 0;  // %stick value of the devices' next event, when armed
  bool io_armed_ = false;
  uint64_t io_fire_at_ = UINT64_MAX;  // instret value of it (virtual clock)
  void recompute_io_event();
  TraceHooks *hooks_ = nullptr;
  std::unordered_set<uint64_t> breakpoints_;
  bool single_step_ = false;
  bool skip_break_once_ = false;
  uint64_t skip_break_pc_ = 0;  // the pc a stop left the processor at
  std::atomic<bool> stop_requested_{false};

  uint64_t addr_mask_ = ~uint64_t{0};
  uint64_t slice_end_ = 0;
  bool stop_pending_ = false;
  StopReason stop_reason_ = StopReason::Budget;
  uint64_t exit_code_ = 0;
  unsigned error_tt_ = 0;

  uint64_t tick_offset_ = 0, stick_offset_ = 0;
  uint64_t host_freq_ = 0;
  uint64_t host_base_ns_ = 0;
  uint64_t tick_fire_at_ = UINT64_MAX, stick_fire_at_ = UINT64_MAX;  // instret values

  std::vector<std::unique_ptr<DecodedPage>> pages_;  // by RAM page index

  // Recent instructions, kept per straight-line run: its first pc, the decoded page it runs in
  // (whose real address never changes), and the pc after the last instruction of the run before
  // it (kNoSeq when that run was closed; its end is then its own closed_end). The open run's end
  // is seq_pc_. A loop pass that starts where the open run started, right after that run reached
  // the end the run before it had, is counted in `repeats` instead of opening a run: the run is
  // then `repeats` passes over [pc, prev_end) followed by one up to its own end. Opening a run is
  // four stores into one record. The last 64 runs hold at least the last 64 instructions;
  // recent_pcs() rebuilds them.
  static constexpr uint64_t kNoSeq = 1;  // no executed pc has its low bits set
  struct Run {
    uint64_t pc;
    const DecodedPage *page;
    uint64_t prev_end, closed_end;
    uint64_t repeats;
  };
  Run runs_[64] = {};
  unsigned run_pos_ = 0;  // runs opened
  uint64_t seq_pc_ = kNoSeq;
  // An instruction at pc that does not continue the open run starts a new one.
  void open_run(uint64_t pc, const DecodedPage *page, uint64_t seq) {
    Run &r = runs_[run_pos_++ & 63];
    r.pc = pc;
    r.page = page;
    r.prev_end = seq;
    r.repeats = 0;
  }
  void close_run(uint64_t &seq) {
    if (seq != kNoSeq) runs_[(run_pos_ - 1) & 63].closed_end = seq;
    seq = kNoSeq;
  }
  uint64_t tick_target_ = 0, stick_target_ = 0;
  bool tick_armed_ = false, stick_armed_ = false;
  friend struct CpuTestAccess;
};

// Fast paths of the implicit loads and stores: one compare against the soft TLB (a misaligned
// address never matches).
template <class T>
inline bool Cpu::load_hit(uint64_t va, T &v) {
  const SoftEntry &e = ltlb_cur_[(va >> 13) & (kSoftTlbSize - 1)];
  if (__builtin_expect(e.tag == (va & (~uint64_t{0x1fff} | (sizeof(T) - 1))), 1)) {
    v = Ram::load_be<T>(reinterpret_cast<const uint8_t *>(va + e.addend));
    return true;
  }
  return false;
}

template <class T>
inline bool Cpu::store_hit(uint64_t va, T v) {
  const SoftEntry &e = stlb_cur_[(va >> 13) & (kSoftTlbSize - 1)];
  if (__builtin_expect(e.tag == (va & (~uint64_t{0x1fff} | (sizeof(T) - 1))), 1)) {
    Ram::store_be<T>(reinterpret_cast<uint8_t *>(va + e.addend), v);
    return true;
  }
  return false;
}

template <class T>
inline bool Cpu::load(uint64_t va, T &v) {
  if (load_hit<T>(va, v)) return true;
  uint64_t x;
  if (!load_slow(va, sizeof(T), x)) return false;
  v = static_cast<T>(x);
  return true;
}

template <class T>
inline bool Cpu::store(uint64_t va, T v) {
  if (store_hit<T>(va, v)) return true;
  return store_slow(va, sizeof(T), static_cast<uint64_t>(v));
}

}  // namespace sun4v
