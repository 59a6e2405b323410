// The sun4v hypervisor served by the machine: API versions, machine description, processor,
// MMU and console calls, each documented beside its number in hypervisor.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <arch/sun4v/hv_abi.h>

#include "cpu/hv_port.h"

namespace sun4v {

class Console;
class Cpu;
class Mmu;
class Ram;

// One served call, for traces.
struct HcallTrace {
  unsigned trapnum;   // 0x80 fast, 0x83/0x84 hyper-fast, 0xff core
  uint64_t function;  // %o5 for fast and core traps, else the trap number
  const char *name;   // "MMU_MAP_ADDR", or "unknown"
  unsigned nargs;
  uint64_t args[5];
  uint64_t status;
  unsigned nrets;  // results after the status
  uint64_t rets[4];
};

class Hypervisor : public HypervisorPort {
 public:
  // The machine description is served as is by MACH_DESC.
  Hypervisor(Ram &ram, Console &console, std::vector<uint8_t> machine_description);

  void hypercall(Cpu &cpu, unsigned trapnum) override;

  // Each served call is reported here when set (--trace=hcall).
  std::function<void(Cpu &, const HcallTrace &)> on_call;

  // Negotiated version of an API group (major 0 = not negotiated).
  struct Version {
    uint64_t major = 0, minor = 0;
  };
  Version api_version(uint64_t group) const;
  bool core_api_enabled() const { return api_version(1).major != 0; }

  // A processor's queue configuration (CPU_QCONF); entries 0 = not configured.
  struct Queue {
    uint64_t base = 0, entries = 0;
  };
  Queue queue(unsigned cpu, uint64_t queue_id) const;
  // A processor's real trap base address (CPU_SET_RTBA), 0 until set.
  uint64_t rtba(unsigned cpu) const;

  const std::vector<uint8_t> &machine_description() const { return md_; }

  // ---- Device interrupts (interrupts.cpp) ----
  // The processors that device mondos can target, by id.
  void attach_cpu(Cpu &cpu);
  void detach_cpu(Cpu &cpu);
  // A device's interrupt, named by the device's handle ("cfg-handle") and its devino: its sysino.
  uint64_t add_interrupt_source(uint64_t devhandle, uint64_t devino);
  // The device's (level-triggered) line. While it is asserted and the source is enabled and idle,
  // the source is delivered: one entry in its target's device mondo queue, and the source is
  // DELIVERED until the guest sets it idle again.
  void set_interrupt_line(uint64_t sysino, bool asserted);
  struct InterruptSource {
    uint64_t devhandle = 0, devino = 0;
    bool enabled = false, line = false;
    uint64_t state = INTR_IDLE;
    uint64_t target = 0;
    uint64_t delivered = 0;  // entries written so far
  };
  const InterruptSource *interrupt_source(uint64_t sysino) const;

  // One call's arguments and results.
  struct Call {
    uint64_t a[5];    // %o0-%o4
    uint64_t ret[4];  // %o1-%o4 on return
    unsigned nret = 0;
    void result(uint64_t r1) {
      ret[0] = r1;
      nret = 1;
    }
  };
  using Handler = uint64_t (Hypervisor::*)(Cpu &, Call &);
  struct Entry {
    uint64_t number;
    const char *name;
    unsigned nargs;
    Handler fn;
  };

 private:
  const Entry *find(unsigned trapnum, uint64_t function) const;

  uint64_t api_set_version(Cpu &, Call &);
  uint64_t api_get_version(Cpu &, Call &);
  uint64_t mach_exit(Cpu &, Call &);
  uint64_t mach_desc(Cpu &, Call &);
  uint64_t cpu_qconf(Cpu &, Call &);
  uint64_t cpu_qinfo(Cpu &, Call &);
  uint64_t cpu_myid(Cpu &, Call &);
  uint64_t cpu_state(Cpu &, Call &);
  uint64_t cpu_yield(Cpu &, Call &);
  uint64_t cpu_set_rtba(Cpu &, Call &);
  uint64_t cpu_get_rtba(Cpu &, Call &);
  uint64_t mmu_tsb_ctx0(Cpu &, Call &);
  uint64_t mmu_tsb_ctxnon0(Cpu &, Call &);
  uint64_t mmu_tsb(Cpu &, Call &, bool ctx0);
  uint64_t mmu_tsb_ctx0_info(Cpu &, Call &);
  uint64_t mmu_tsb_ctxnon0_info(Cpu &, Call &);
  uint64_t mmu_tsb_info(Cpu &, Call &, bool ctx0);
  uint64_t mmu_demap_page(Cpu &, Call &);
  uint64_t mmu_demap_ctx(Cpu &, Call &);
  uint64_t mmu_demap_all(Cpu &, Call &);
  uint64_t mmu_map_perm_addr(Cpu &, Call &);
  uint64_t mmu_unmap_perm_addr(Cpu &, Call &);
  uint64_t mmu_fault_area_conf(Cpu &, Call &);
  uint64_t mmu_fault_area_info(Cpu &, Call &);
  uint64_t mmu_map_addr(Cpu &, Call &);
  uint64_t mmu_unmap_addr(Cpu &, Call &);
  uint64_t intr_devino2sysino(Cpu &, Call &);
  uint64_t intr_getenabled(Cpu &, Call &);
  uint64_t intr_setenabled(Cpu &, Call &);
  uint64_t intr_getstate(Cpu &, Call &);
  uint64_t intr_setstate(Cpu &, Call &);
  uint64_t intr_gettarget(Cpu &, Call &);
  uint64_t intr_settarget(Cpu &, Call &);
  // Delivers the source if it may be; one that cannot reach a queue now waits as RECEIVED.
  void try_deliver(uint64_t sysino, InterruptSource &src);
  void retry_received(unsigned cpu);
  uint64_t cons_getchar(Cpu &, Call &);
  uint64_t cons_putchar(Cpu &, Call &);
  // Checks shared by the mapping calls: EOK or the status to return.
  uint64_t check_tte(const Mmu &mmu, uint64_t va, uint64_t tte, bool need_va_aligned) const;

  static const Entry kCoreCalls[];
  static const Entry kFastCalls[];
  static const Entry kHyperFastCalls[];

  Ram &ram_;
  Console &console_;
  std::vector<uint8_t> md_;
  std::map<uint64_t, Version> versions_;
  std::map<unsigned, std::array<Queue, 4>> queues_;
  std::map<unsigned, uint64_t> rtba_;
  std::map<uint64_t, InterruptSource> sources_;  // by sysino
  std::map<unsigned, Cpu *> cpus_;
};

}  // namespace sun4v
