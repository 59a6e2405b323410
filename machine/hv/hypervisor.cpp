// The sun4v hypervisor served by the machine.
//
// Register conventions: fast traps (ta 0x80) and the core trap (ta 0xff) take the function number
// in %o5 and arguments in %o0-%o4; hyper-fast traps (ta 0x83, 0x84) are their own function and
// take arguments in %o0-%o3. Every call returns its status in %o0 and its results in %o1 onwards;
// other registers are left as they were. Calls other than the core trap answer EBADTRAP until the
// guest has negotiated the core API group (API_SET_VERSION(1, 1, ...)), and unknown trap or
// function numbers always answer EBADTRAP. Bad arguments get their status; nothing a guest passes
// can harm the machine.
#include "hv/hypervisor.h"

#include "console/console.h"
#include "cpu/cpu.h"
#include "hv/hv_api.h"
#include "mem/ram.h"
#include "mmu/mmu.h"

namespace sun4v {

using namespace hv;

// ---- The tables ----

// Core trap, ta 0xff, function in %o5. Always available.
const Hypervisor::Entry Hypervisor::kCoreCalls[] = {
    // 0x00 API_SET_VERSION: o0 group, o1 major, o2 requested minor -> o1 actual minor.
    //   EINVAL unknown group; ENOTSUPPORTED major not supported. Major 0 resets the group.
    {API_SET_VERSION, "API_SET_VERSION", 3, &Hypervisor::api_set_version},
    // 0x01 API_PUTCHAR: alias of CONS_PUTCHAR.
    {API_PUTCHAR, "API_PUTCHAR", 1, &Hypervisor::cons_putchar},
    // 0x02 API_EXIT: alias of MACH_EXIT.
    {API_EXIT, "API_EXIT", 1, &Hypervisor::mach_exit},
    // 0x03 API_GET_VERSION: o0 group -> o1 major, o2 minor (0.0 when not negotiated).
    //   EINVAL unknown group.
    {API_GET_VERSION, "API_GET_VERSION", 1, &Hypervisor::api_get_version},
};

// Fast trap, ta 0x80, function in %o5. Core group 1.0.
const Hypervisor::Entry Hypervisor::kFastCalls[] = {
    // 0x00 MACH_EXIT: o0 exit code. Does not return: the machine stops.
    {MACH_EXIT, "MACH_EXIT", 1, &Hypervisor::mach_exit},
    // 0x01 MACH_DESC: o0 buffer RA (16-aligned), o1 length -> o1 size of the description.
    //   EINVAL buffer too small (o1 still the size; length 0 asks for the size), EBADALIGN,
    //   ENORADDR. Checked in that order.
    {MACH_DESC, "MACH_DESC", 2, &Hypervisor::mach_desc},
    // 0x12 CPU_YIELD: gives up the processor until an event. With interrupts enabled and none
    //   pending, the machine waits as for a branch to itself: it leaps to the next timer event.
    {CPU_YIELD, "CPU_YIELD", 0, &Hypervisor::cpu_yield},
    // 0x14 CPU_QCONF: o0 queue (0x3c-0x3f), o1 base RA, o2 entries (0 unconfigures).
    //   EINVAL bad queue or entries not a power of 2 in [2, 4096]; EBADALIGN base not aligned to
    //   64 x entries; ENORADDR queue outside RAM. Success sets the queue's head and tail to 0.
    {CPU_QCONF, "CPU_QCONF", 3, &Hypervisor::cpu_qconf},
    // 0x15 CPU_QINFO: o0 queue -> o1 base RA, o2 entries (0 if unconfigured). EINVAL bad queue.
    {CPU_QINFO, "CPU_QINFO", 1, &Hypervisor::cpu_qinfo},
    // 0x16 CPU_MYID: -> o1 the caller's processor id.
    {CPU_MYID, "CPU_MYID", 0, &Hypervisor::cpu_myid},
    // 0x17 CPU_STATE: o0 cpuid -> o1 state (2 running). ENOCPU unknown processor.
    {CPU_STATE, "CPU_STATE", 1, &Hypervisor::cpu_state},
    // 0x18 CPU_SET_RTBA: o0 real trap base address (256-aligned, in RAM) -> o1 the previous one.
    //   EBADALIGN, ENORADDR. %tba is not changed.
    {CPU_SET_RTBA, "CPU_SET_RTBA", 1, &Hypervisor::cpu_set_rtba},
    // 0x19 CPU_GET_RTBA: -> o1 the real trap base address.
    {CPU_GET_RTBA, "CPU_GET_RTBA", 0, &Hypervisor::cpu_get_rtba},
    // 0x20 MMU_TSB_CTX0: o0 number of TSB descriptors (0 clears), o1 RA of the 32-byte
    //   descriptors (8-aligned). EINVAL too many / bad mask, context index or reserved word;
    //   EBADALIGN array or TSB base; ENORADDR array or TSB outside RAM; EBADPGSZ index page size;
    //   EBADTSB associativity or entries (power of 2 in [512, 512 << 15]). On error the class is
    //   left without TSBs.
    {MMU_TSB_CTX0, "MMU_TSB_CTX0", 2, &Hypervisor::mmu_tsb_ctx0},
    // 0x21 MMU_TSB_CTXNON0: the same for non-zero contexts.
    {MMU_TSB_CTXNON0, "MMU_TSB_CTXNON0", 2, &Hypervisor::mmu_tsb_ctxnon0},
    // 0x22 MMU_DEMAP_PAGE: o0 0, o1 0 (CPU list, unsupported), o2 VA, o3 context, o4 flags.
    //   ENOTSUPPORTED o0/o1 non-zero; EINVAL VA in the hole, context >= 8192, flags not a
    //   non-empty subset of MAP_DTLB|MAP_ITLB.
    {MMU_DEMAP_PAGE, "MMU_DEMAP_PAGE", 5, &Hypervisor::mmu_demap_page},
    // 0x23 MMU_DEMAP_CTX: o0 0, o1 0, o2 context, o3 flags. Permanent mappings stay.
    {MMU_DEMAP_CTX, "MMU_DEMAP_CTX", 4, &Hypervisor::mmu_demap_ctx},
    // 0x24 MMU_DEMAP_ALL: o0 0, o1 0, o2 flags. Permanent mappings stay.
    {MMU_DEMAP_ALL, "MMU_DEMAP_ALL", 3, &Hypervisor::mmu_demap_all},
    // 0x25 MMU_MAP_PERM_ADDR: o0 VA, o1 0 (context 0 only), o2 TTE, o3 flags.
    //   EINVAL o1 non-zero, bad VA or flags, TTE not valid, VA not aligned to the page, VA already
    //   mapped with another TTE; EBADPGSZ page size; ENORADDR page outside RAM; ETOOMANY 8 in use.
    {MMU_MAP_PERM_ADDR, "MMU_MAP_PERM_ADDR", 4, &Hypervisor::mmu_map_perm_addr},
    // 0x26 MMU_FAULT_AREA_CONF: o0 RA of the 128-byte area (64-aligned, in RAM; 0 is not an
    //   area) -> o1 the previous RA (0 the first time). EBADALIGN, ENORADDR; the old area stays.
    {MMU_FAULT_AREA_CONF, "MMU_FAULT_AREA_CONF", 1, &Hypervisor::mmu_fault_area_conf},
    // 0x28 MMU_UNMAP_PERM_ADDR: o0 VA, o1 0, o2 flags. EINVAL bad arguments; ENOMAP none there.
    {MMU_UNMAP_PERM_ADDR, "MMU_UNMAP_PERM_ADDR", 3, &Hypervisor::mmu_unmap_perm_addr},
    // 0x29 MMU_TSB_CTX0_INFO: o0 descriptors the buffer holds, o1 buffer RA (8-aligned) -> o1 the
    //   number configured (always), the descriptors copied to the buffer. EINVAL buffer too small,
    //   EBADALIGN, ENORADDR. None configured: EOK, o1 = 0.
    {MMU_TSB_CTX0_INFO, "MMU_TSB_CTX0_INFO", 2, &Hypervisor::mmu_tsb_ctx0_info},
    // 0x2a MMU_TSB_CTXNON0_INFO: the same for non-zero contexts.
    {MMU_TSB_CTXNON0_INFO, "MMU_TSB_CTXNON0_INFO", 2, &Hypervisor::mmu_tsb_ctxnon0_info},
    // 0x2b MMU_FAULT_AREA_INFO: -> o1 RA of the fault area (0 if none).
    {MMU_FAULT_AREA_INFO, "MMU_FAULT_AREA_INFO", 0, &Hypervisor::mmu_fault_area_info},
    // 0xa0 INTR_DEVINO2SYSINO: o0 devhandle, o1 devino -> o1 sysino. EINVAL no such interrupt.
    {INTR_DEVINO2SYSINO, "INTR_DEVINO2SYSINO", 2, &Hypervisor::intr_devino2sysino},
    // 0xa1 INTR_GETENABLED: o0 sysino -> o1 INTR_ENABLED or INTR_DISABLED. ENOINTR.
    {INTR_GETENABLED, "INTR_GETENABLED", 1, &Hypervisor::intr_getenabled},
    // 0xa2 INTR_SETENABLED: o0 sysino, o1 0 or 1. ENOINTR; EINVAL other values. Sources start
    //   disabled.
    {INTR_SETENABLED, "INTR_SETENABLED", 2, &Hypervisor::intr_setenabled},
    // 0xa3 INTR_GETSTATE: o0 sysino -> o1 INTR_IDLE, INTR_RECEIVED or INTR_DELIVERED. ENOINTR.
    {INTR_GETSTATE, "INTR_GETSTATE", 1, &Hypervisor::intr_getstate},
    // 0xa4 INTR_SETSTATE: o0 sysino, o1 state. ENOINTR; EINVAL other values. Setting it idle
    //   with the line still asserted delivers it again.
    {INTR_SETSTATE, "INTR_SETSTATE", 2, &Hypervisor::intr_setstate},
    // 0xa5 INTR_GETTARGET: o0 sysino -> o1 the processor its mondos go to. ENOINTR.
    {INTR_GETTARGET, "INTR_GETTARGET", 1, &Hypervisor::intr_gettarget},
    // 0xa6 INTR_SETTARGET: o0 sysino, o1 cpuid. ENOINTR; ENOCPU no such processor.
    {INTR_SETTARGET, "INTR_SETTARGET", 2, &Hypervisor::intr_settarget},
    // 0x60 CONS_GETCHAR: -> o1 character. EWOULDBLOCK when no input is waiting.
    {CONS_GETCHAR, "CONS_GETCHAR", 0, &Hypervisor::cons_getchar},
    // 0x61 CONS_PUTCHAR: o0 character 0-255, or -1 for BREAK (ignored). EINVAL other values.
    {CONS_PUTCHAR, "CONS_PUTCHAR", 1, &Hypervisor::cons_putchar},
};

// Hyper-fast traps: the trap number is the function.
const Hypervisor::Entry Hypervisor::kHyperFastCalls[] = {
    // ta 0x83 MMU_MAP_ADDR: o0 VA, o1 context, o2 TTE, o3 flags. A replaceable TLB entry.
    //   EINVAL bad VA, context >= 8192, flags, TTE not valid; EBADPGSZ; ENORADDR page outside RAM.
    {MMU_MAP_ADDR, "MMU_MAP_ADDR", 4, &Hypervisor::mmu_map_addr},
    // ta 0x84 MMU_UNMAP_ADDR: o0 VA, o1 context, o2 flags. EINVAL bad VA, context or flags.
    {MMU_UNMAP_ADDR, "MMU_UNMAP_ADDR", 3, &Hypervisor::mmu_unmap_addr},
};

const char *hv::status_name(uint64_t s) {
  static const char *const names[] = {"EOK",       "ENOCPU",        "ENORADDR",  "ENOINTR",     "EBADPGSZ",  "EBADTSB",
                                      "EINVAL",    "EBADTRAP",      "EBADALIGN", "EWOULDBLOCK", "ENOACCESS", "EIO",
                                      "ECPUERROR", "ENOTSUPPORTED", "ENOMAP",    "ETOOMANY",    "ECHANNEL",  "EBUSY"};
  return s < sizeof names / sizeof names[0] ? names[s] : "E?";
}

// ---- Dispatch ----

Hypervisor::Hypervisor(Ram &ram, Console &console, std::vector<uint8_t> md)
    : ram_(ram), console_(console), md_(std::move(md)) {}

const Hypervisor::Entry *Hypervisor::find(unsigned trapnum, uint64_t function) const {
  auto search = [&](const Entry *begin, const Entry *end) -> const Entry * {
    for (const Entry *e = begin; e != end; e++)
      if (e->number == function) return e;
    return nullptr;
  };
  switch (trapnum) {
    case CORE_TRAP: return search(std::begin(kCoreCalls), std::end(kCoreCalls));
    case FAST_TRAP: return core_api_enabled() ? search(std::begin(kFastCalls), std::end(kFastCalls)) : nullptr;
    default: return core_api_enabled() ? search(std::begin(kHyperFastCalls), std::end(kHyperFastCalls)) : nullptr;
  }
}

void Hypervisor::hypercall(Cpu &cpu, unsigned trapnum) {
  Call c;
  for (unsigned i = 0; i < 5; i++) c.a[i] = cpu.reg(8 + i);
  uint64_t function = (trapnum == FAST_TRAP || trapnum == CORE_TRAP) ? cpu.reg(13) : trapnum;
  const Entry *e = find(trapnum, function);
  uint64_t status = e ? (this->*(e->fn))(cpu, c) : HV_EBADTRAP;
  cpu.set_reg(8, status);
  for (unsigned i = 0; i < c.nret; i++) cpu.set_reg(9 + i, c.ret[i]);
  if (on_call) {
    HcallTrace t{};
    t.trapnum = trapnum;
    t.function = function;
    t.name = e ? e->name : "unknown";
    t.nargs = e ? e->nargs : 0;
    for (unsigned i = 0; i < t.nargs; i++) t.args[i] = c.a[i];
    t.status = status;
    t.nrets = c.nret;
    for (unsigned i = 0; i < c.nret; i++) t.rets[i] = c.ret[i];
    on_call(cpu, t);
  }
}

// ---- API versions ----

namespace {
bool known_group(uint64_t g) { return g == API_GROUP_SUN4V || g == API_GROUP_CORE; }
}  // namespace

Hypervisor::Version Hypervisor::api_version(uint64_t group) const {
  auto it = versions_.find(group);
  return it == versions_.end() ? Version{} : it->second;
}

uint64_t Hypervisor::api_set_version(Cpu &, Call &c) {
  uint64_t group = c.a[0], major = c.a[1];
  c.result(0);
  if (!known_group(group)) return HV_EINVAL;
  if (major == 0) {
    versions_.erase(group);
    return HV_EOK;
  }
  if (major != 1) return HV_ENOTSUPPORTED;
  // Both groups are offered at 1.0: the calls of core 1.1 (CONS_READ/WRITE, CPU_STOP, watchdog)
  // are not served, so a guest asking for a higher minor is told 0.
  versions_[group] = Version{1, 0};
  return HV_EOK;
}

uint64_t Hypervisor::api_get_version(Cpu &, Call &c) {
  uint64_t group = c.a[0];
  c.ret[0] = c.ret[1] = 0;
  c.nret = 2;
  if (!known_group(group)) return HV_EINVAL;
  Version v = api_version(group);
  c.ret[0] = v.major;
  c.ret[1] = v.minor;
  return HV_EOK;
}

// ---- Machine ----

uint64_t Hypervisor::mach_exit(Cpu &cpu, Call &c) {
  cpu.hv_exit_requested(c.a[0]);
  return HV_EOK;
}

uint64_t Hypervisor::mach_desc(Cpu &, Call &c) {
  uint64_t ra = c.a[0], len = c.a[1], size = md_.size();
  c.result(size);
  if (size > len) return HV_EINVAL;
  if (ra & 15) return HV_EBADALIGN;
  if (!ram_.contains(ra, size)) return HV_ENORADDR;
  ram_.write_bytes(ra, md_.data(), size);
  return HV_EOK;
}

// ---- Processors ----

Hypervisor::Queue Hypervisor::queue(unsigned cpu, uint64_t id) const {
  auto it = queues_.find(cpu);
  if (it == queues_.end() || id < QUEUE_CPU_MONDO || id > QUEUE_NONRESUMABLE) return {};
  return it->second[id - QUEUE_CPU_MONDO];
}

uint64_t Hypervisor::cpu_qconf(Cpu &cpu, Call &c) {
  uint64_t id = c.a[0], base = c.a[1], entries = c.a[2];
  if (id < QUEUE_CPU_MONDO || id > QUEUE_NONRESUMABLE) return HV_EINVAL;
  Queue &q = queues_[cpu.id()][id - QUEUE_CPU_MONDO];
  if (entries != 0) {
    if (entries < 2 || entries > MAX_QUEUE_ENTRIES || (entries & (entries - 1))) return HV_EINVAL;
    uint64_t bytes = entries * 64;
    if (base & (bytes - 1)) return HV_EBADALIGN;
    if (!ram_.contains(base, bytes)) return HV_ENORADDR;
  }
  q = entries ? Queue{base, entries} : Queue{};
  // A (re)configured queue starts empty: its head and tail registers (ASI_QUEUE) are 0.
  unsigned head = 2 * static_cast<unsigned>(id - QUEUE_CPU_MONDO);
  cpu.st.queue[head] = cpu.st.queue[head + 1] = 0;
  cpu.interrupts_changed();
  if (id == QUEUE_DEV_MONDO) retry_received(cpu.id());
  return HV_EOK;
}

uint64_t Hypervisor::cpu_qinfo(Cpu &cpu, Call &c) {
  uint64_t id = c.a[0];
  c.ret[0] = c.ret[1] = 0;
  c.nret = 2;
  if (id < QUEUE_CPU_MONDO || id > QUEUE_NONRESUMABLE) return HV_EINVAL;
  Queue q = queue(cpu.id(), id);
  c.ret[0] = q.base;
  c.ret[1] = q.entries;
  return HV_EOK;
}

uint64_t Hypervisor::cpu_myid(Cpu &cpu, Call &c) {
  c.result(cpu.id());
  return HV_EOK;
}

uint64_t Hypervisor::cpu_state(Cpu &cpu, Call &c) {
  // One processor: only the caller exists, and it is running.
  if (c.a[0] != cpu.id()) return HV_ENOCPU;
  c.result(2);
  return HV_EOK;
}

uint64_t Hypervisor::cpu_yield(Cpu &cpu, Call &) {
  // A pending interrupt ends the yield at once; so does one that could never be taken.
  if ((cpu.st.pstate & PSTATE_IE) && cpu.st.softint == 0 && !cpu.mondo_pending()) cpu.stop(StopReason::Idle);
  return HV_EOK;
}

uint64_t Hypervisor::rtba(unsigned cpu) const {
  auto it = rtba_.find(cpu);
  return it == rtba_.end() ? 0 : it->second;
}

uint64_t Hypervisor::cpu_set_rtba(Cpu &cpu, Call &c) {
  uint64_t ra = c.a[0];
  c.result(rtba(cpu.id()));
  if (ra & 0xff) return HV_EBADALIGN;
  if (!ram_.contains(ra, 256)) return HV_ENORADDR;
  rtba_[cpu.id()] = ra;
  return HV_EOK;
}

uint64_t Hypervisor::cpu_get_rtba(Cpu &cpu, Call &c) {
  c.result(rtba(cpu.id()));
  return HV_EOK;
}

// ---- MMU ----

namespace {

bool flags_valid(uint64_t f) { return f != 0 && (f & ~uint64_t{MAP_DTLB | MAP_ITLB}) == 0; }
bool ctx_valid(uint64_t ctx) { return ctx < (uint64_t{1} << CONTEXT_BITS); }
uint64_t mmu_status(MmuStatus s) { return static_cast<uint64_t>(s); }

// The limits the machine description announces are the MMU's own.
static_assert(Mmu::kMaxTsbs == MAX_TSBS && Mmu::kMaxPerm == MAX_PERM_MAPPINGS);

}  // namespace

uint64_t Hypervisor::check_tte(const Mmu &mmu, uint64_t va, uint64_t tte_data, bool need_va_aligned) const {
  if (!va_valid(va) || !(tte_data & TTE_V)) return HV_EINVAL;
  if (!tte::size_supported(tte::size_code(tte_data))) return HV_EBADPGSZ;
  uint64_t size = tte::page_size_of(tte_data);
  if (need_va_aligned && (va & (size - 1))) return HV_EINVAL;
  if (!mmu.ra_valid(tte::page_ra(tte_data), size)) return HV_ENORADDR;
  return HV_EOK;
}

uint64_t Hypervisor::mmu_tsb_ctx0(Cpu &cpu, Call &c) { return mmu_tsb(cpu, c, true); }
uint64_t Hypervisor::mmu_tsb_ctxnon0(Cpu &cpu, Call &c) { return mmu_tsb(cpu, c, false); }

uint64_t Hypervisor::mmu_tsb(Cpu &cpu, Call &c, bool ctx0) {
  uint64_t n = c.a[0], ra = c.a[1];
  // The MMU checks the descriptions (and leaves the class empty on an error).
  return mmu_status(cpu.mmu().set_tsbs(ctx0, n, ra));
}

uint64_t Hypervisor::mmu_tsb_ctx0_info(Cpu &cpu, Call &c) { return mmu_tsb_info(cpu, c, true); }
uint64_t Hypervisor::mmu_tsb_ctxnon0_info(Cpu &cpu, Call &c) { return mmu_tsb_info(cpu, c, false); }

uint64_t Hypervisor::mmu_tsb_info(Cpu &cpu, Call &c, bool ctx0) {
  uint64_t max = c.a[0], ra = c.a[1];
  const std::vector<tsb_descr_t> &tsbs = cpu.mmu().tsbs(ctx0);
  c.result(tsbs.size());
  if (tsbs.empty()) return HV_EOK;
  if (max < tsbs.size()) return HV_EINVAL;
  if (ra & (TSB_DESC_ALIGNMENT - 1)) return HV_EBADALIGN;
  if (!ram_.contains(ra, tsbs.size() * TSB_DESC_SIZE)) return HV_ENORADDR;
  for (size_t i = 0; i < tsbs.size(); i++) write_tsb_descr(ram_, ra + TSB_DESC_SIZE * i, tsbs[i]);
  return HV_EOK;
}

uint64_t Hypervisor::mmu_demap_page(Cpu &cpu, Call &c) {
  if (c.a[0] || c.a[1]) return HV_ENOTSUPPORTED;
  uint64_t va = c.a[2], ctx = c.a[3], flags = c.a[4];
  if (!va_valid(va) || !ctx_valid(ctx) || !flags_valid(flags)) return HV_EINVAL;
  return mmu_status(cpu.mmu().demap_page(va, ctx, static_cast<unsigned>(flags)));
}

uint64_t Hypervisor::mmu_demap_ctx(Cpu &cpu, Call &c) {
  if (c.a[0] || c.a[1]) return HV_ENOTSUPPORTED;
  uint64_t ctx = c.a[2], flags = c.a[3];
  if (!ctx_valid(ctx) || !flags_valid(flags)) return HV_EINVAL;
  return mmu_status(cpu.mmu().demap_ctx(ctx, static_cast<unsigned>(flags)));
}

uint64_t Hypervisor::mmu_demap_all(Cpu &cpu, Call &c) {
  if (c.a[0] || c.a[1]) return HV_ENOTSUPPORTED;
  uint64_t flags = c.a[2];
  if (!flags_valid(flags)) return HV_EINVAL;
  return mmu_status(cpu.mmu().demap_all(static_cast<unsigned>(flags)));
}

uint64_t Hypervisor::mmu_map_perm_addr(Cpu &cpu, Call &c) {
  uint64_t va = c.a[0], ctx = c.a[1], tte_data = c.a[2], flags = c.a[3];
  if (ctx != 0 || !flags_valid(flags)) return HV_EINVAL;
  if (uint64_t s = check_tte(cpu.mmu(), va, tte_data, true); s != HV_EOK) return s;
  // Installing exactly the mapping that is already there (the kernel re-installs the one its
  // loader left) changes nothing and succeeds.
  for (const Mmu::PermEntry &p : cpu.mmu().perm())
    if (p.used && p.va == va && p.tte == tte_data && (p.flags & flags) == flags) return HV_EOK;
  return mmu_status(cpu.mmu().map_perm(va, tte_data, static_cast<unsigned>(flags)));
}

uint64_t Hypervisor::mmu_unmap_perm_addr(Cpu &cpu, Call &c) {
  uint64_t va = c.a[0], ctx = c.a[1], flags = c.a[2];
  if (ctx != 0 || !va_valid(va) || !flags_valid(flags)) return HV_EINVAL;
  return mmu_status(cpu.mmu().unmap_perm(va, static_cast<unsigned>(flags)));
}

uint64_t Hypervisor::mmu_fault_area_conf(Cpu &cpu, Call &c) {
  uint64_t ra = c.a[0];
  Mmu &mmu = cpu.mmu();
  c.result(mmu.fault_area());
  // The published interface has no "none": RA 0 is refused like any address outside RAM.
  if (ra & (MMU_FSA_ALIGNMENT - 1)) return HV_EBADALIGN;
  if (ra == 0 || !ram_.contains(ra, MMU_FSA_SIZE)) return HV_ENORADDR;
  return mmu_status(mmu.set_fault_area(ra));
}

uint64_t Hypervisor::mmu_fault_area_info(Cpu &cpu, Call &c) {
  c.result(cpu.mmu().fault_area());
  return HV_EOK;
}

uint64_t Hypervisor::mmu_map_addr(Cpu &cpu, Call &c) {
  uint64_t va = c.a[0], ctx = c.a[1], tte_data = c.a[2], flags = c.a[3];
  if (!ctx_valid(ctx) || !flags_valid(flags)) return HV_EINVAL;
  if (uint64_t s = check_tte(cpu.mmu(), va, tte_data, false); s != HV_EOK) return s;
  return mmu_status(cpu.mmu().map_addr(va, ctx, tte_data, static_cast<unsigned>(flags)));
}

uint64_t Hypervisor::mmu_unmap_addr(Cpu &cpu, Call &c) {
  uint64_t va = c.a[0], ctx = c.a[1], flags = c.a[2];
  if (!va_valid(va) || !ctx_valid(ctx) || !flags_valid(flags)) return HV_EINVAL;
  return mmu_status(cpu.mmu().unmap_addr(va, ctx, static_cast<unsigned>(flags)));
}

// ---- Console ----

uint64_t Hypervisor::cons_getchar(Cpu &, Call &c) {
  uint8_t ch;
  if (!console_.getchar(ch)) return HV_EWOULDBLOCK;
  c.result(ch);
  return HV_EOK;
}

uint64_t Hypervisor::cons_putchar(Cpu &, Call &c) {
  uint64_t ch = c.a[0];
  if (ch == CONS_BREAK) return HV_EOK;  // no one listens for a BREAK on this console
  if (ch > 0xff) return HV_EINVAL;
  console_.putchar(static_cast<uint8_t>(ch));
  return HV_EOK;
}

}  // namespace sun4v
