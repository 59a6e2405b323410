// Traces and the machine-state dump.
#include "trace/tracer.h"

#include <fmt/format.h>

#include "cpu/cpu.h"
#include "hv/hv_api.h"
#include "hv/hypervisor.h"
#include "trace/disasm.h"
#include "trace/symbols.h"

namespace sun4v {

std::string trap_name(unsigned t) {
  struct Name {
    unsigned tt;
    const char *name;
  };
  static const Name names[] = {
      {TT_POWER_ON_RESET, "power_on_reset"},
      {TT_WATCHDOG_RESET, "watchdog_reset"},
      {TT_EXTERNALLY_INITIATED_RESET, "externally_initiated_reset"},
      {TT_SOFTWARE_INITIATED_RESET, "software_initiated_reset"},
      {TT_RED_STATE_EXCEPTION, "RED_state_exception"},
      {TT_INSTRUCTION_ACCESS_EXCEPTION, "instruction_access_exception"},
      {TT_INSTRUCTION_ACCESS_MMU_MISS, "instruction_access_MMU_miss"},
      {TT_INSTRUCTION_ACCESS_ERROR, "instruction_access_error"},
      {TT_ILLEGAL_INSTRUCTION, "illegal_instruction"},
      {TT_PRIVILEGED_OPCODE, "privileged_opcode"},
      {TT_UNIMPLEMENTED_LDD, "unimplemented_LDD"},
      {TT_UNIMPLEMENTED_STD, "unimplemented_STD"},
      {TT_FP_DISABLED, "fp_disabled"},
      {TT_FP_EXCEPTION_IEEE_754, "fp_exception_ieee_754"},
      {TT_FP_EXCEPTION_OTHER, "fp_exception_other"},
      {TT_TAG_OVERFLOW, "tag_overflow"},
      {TT_CLEAN_WINDOW, "clean_window"},
      {TT_DIVISION_BY_ZERO, "division_by_zero"},
      {TT_DATA_ACCESS_EXCEPTION, "data_access_exception"},
      {TT_DATA_ACCESS_MMU_MISS, "data_access_MMU_miss"},
      {TT_DATA_ACCESS_ERROR, "data_access_error"},
      {TT_DATA_ACCESS_PROTECTION, "data_access_protection"},
      {TT_MEM_ADDRESS_NOT_ALIGNED, "mem_address_not_aligned"},
      {TT_LDDF_MEM_ADDRESS_NOT_ALIGNED, "LDDF_mem_address_not_aligned"},
      {TT_STDF_MEM_ADDRESS_NOT_ALIGNED, "STDF_mem_address_not_aligned"},
      {TT_PRIVILEGED_ACTION, "privileged_action"},
      {TT_LDQF_MEM_ADDRESS_NOT_ALIGNED, "LDQF_mem_address_not_aligned"},
      {TT_STQF_MEM_ADDRESS_NOT_ALIGNED, "STQF_mem_address_not_aligned"},
      {TT_INTERRUPT_VECTOR, "interrupt_vector"},
      {TT_FAST_INSTRUCTION_ACCESS_MMU_MISS, "fast_instruction_access_MMU_miss"},
      {TT_FAST_DATA_ACCESS_MMU_MISS, "fast_data_access_MMU_miss"},
      {TT_FAST_DATA_ACCESS_PROTECTION, "fast_data_access_protection"},
      {TT_CPU_MONDO, "cpu_mondo"},
      {TT_DEV_MONDO, "dev_mondo"},
      {TT_RESUMABLE_ERROR, "resumable_error"},
      {TT_NONRESUMABLE_ERROR, "nonresumable_error"},
  };
  for (const Name &n : names)
    if (n.tt == t) return n.name;
  if (t >= TT_INTERRUPT_LEVEL_1 && t <= TT_INTERRUPT_LEVEL_15)
    return fmt::format("interrupt_level_{}", t - TT_INTERRUPT_LEVEL(0));
  if (t >= TT_SPILL_0_NORMAL && t < TT_SPILL_0_OTHER)
    return fmt::format("spill_{}_normal", (t - TT_SPILL_0_NORMAL) / 4);
  if (t >= TT_SPILL_0_OTHER && t < TT_FILL_0_NORMAL) return fmt::format("spill_{}_other", (t - TT_SPILL_0_OTHER) / 4);
  if (t >= TT_FILL_0_NORMAL && t < TT_FILL_0_OTHER) return fmt::format("fill_{}_normal", (t - TT_FILL_0_NORMAL) / 4);
  if (t >= TT_FILL_0_OTHER && t < TT_TRAP_INSTRUCTION_0) return fmt::format("fill_{}_other", (t - TT_FILL_0_OTHER) / 4);
  if (t >= TT_TRAP_INSTRUCTION_0 && t < TT_COUNT)
    return fmt::format("trap_instruction {:#x}", t - TT_TRAP_INSTRUCTION_0);
  return fmt::format("trap {:#x}", t);
}

void Tracer::on_insn(Cpu &, uint64_t pc, uint32_t word) {
  if (!insn_) return;
  fmt::print(out_, "insn  {:016x} {:<28} {:08x}  {}\n", pc, syms_.describe(pc), word, dis_.disassemble(word, pc));
}

void Tracer::on_trap(Cpu &cpu, unsigned tt, unsigned new_tl) {
  if (!trap_) return;
  uint64_t tpc = new_tl <= MAXPTL ? cpu.st.trap[new_tl].tpc : cpu.pc();
  fmt::print(out_, "trap  {:#05x} {} tl={} from {} ({:#x}) to {:#x}\n", tt, trap_name(tt), new_tl, syms_.describe(tpc),
             tpc, cpu.pc());
}

void Tracer::on_mmu(Cpu &, const char *what, uint64_t va, uint64_t ra, int ctx) {
  if (!mmu_) return;
  fmt::print(out_, "mmu   {:<10} va={:#x} ra={:#x} ctx={}\n", what, va, ra, ctx);
}

void Tracer::on_hcall(Cpu &cpu, const HcallTrace &t) {
  std::string args;
  for (unsigned i = 0; i < t.nargs; i++) args += fmt::format("{}{:#x}", i ? ", " : "", t.args[i]);
  std::string rets;
  for (unsigned i = 0; i < t.nrets; i++) rets += fmt::format(" {:#x}", t.rets[i]);
  std::string fn = t.trapnum == FAST_TRAP || t.trapnum == CORE_TRAP
                       ? fmt::format("ta {:#x} fn {:#x}", t.trapnum, t.function)
                       : fmt::format("ta {:#x}", t.trapnum);
  fmt::print(out_, "hcall {} [{}] {}({}) -> {}{}\n", syms_.describe(cpu.pc()), fn, t.name, args,
             hv::status_name(t.status), rets);
}

std::string register_dump(Cpu &cpu, const Symbols *syms) {
  const CpuState &s = cpu.st;
  std::string out;
  out += fmt::format("pc  {:016x}  npc {:016x}  tl {}  gl {}  cwp {}  pil {}\n", s.pc, s.npc, s.tl, s.gl, s.cwp, s.pil);
  out += fmt::format("pstate {:#x}  ccr {:#04x}  asi {:#04x}  y {:#x}  fprs {:#x}  tba {:#x}\n", s.pstate, s.ccr, s.asi,
                     s.y, s.fprs, s.tba);
  out += fmt::format("cansave {}  canrestore {}  otherwin {}  cleanwin {}  wstate {:#x}\n", s.cansave, s.canrestore,
                     s.otherwin, s.cleanwin, s.wstate);
  out += fmt::format("tick {:#x}  stick {:#x}  tick_cmpr {:#x}  stick_cmpr {:#x}  softint {:#x}\n", cpu.tick(),
                     cpu.stick(), s.tick_cmpr, s.stick_cmpr, s.softint);
  out += fmt::format("primary ctx {:#x}  secondary ctx {:#x}  fault area {:#x}\n", s.primary_ctx, s.secondary_ctx,
                     cpu.mmu().fault_area());
  if (uint64_t fa = cpu.mmu().fault_area()) {
    uint64_t f[6] = {};
    const uint64_t off[6] = {MMU_FSA_IFT, MMU_FSA_IFA, MMU_FSA_IFC, MMU_FSA_DFT, MMU_FSA_DFA, MMU_FSA_DFC};
    for (int i = 0; i < 6; i++) cpu.ram().read(fa + off[i], f[i]);
    out += fmt::format("fault area: ift {:#x} ifa {:#x} ifc {:#x}  dft {:#x} dfa {:#x} dfc {:#x}\n", f[0], f[1], f[2],
                       f[3], f[4], f[5]);
  }
  static const char kind[] = {'g', 'o', 'l', 'i'};
  for (unsigned row = 0; row < 4; row++) {
    for (unsigned i = 0; i < 8; i++) {
      out += fmt::format("%{}{} {:016x}{}", kind[row], i, cpu.reg(row * 8 + i), i % 4 == 3 ? "\n" : "  ");
    }
  }
  for (unsigned tl = 1; tl <= MAXPTL && tl <= s.tl; tl++) {
    const TrapLevelState &t = s.trap[tl];
    out += fmt::format("tl{}: tt {:#05x} {}  tpc {:#x}{}  tnpc {:#x}  tstate {:#x}\n", tl, t.tt, trap_name(t.tt), t.tpc,
                       syms ? " " + syms->describe(t.tpc) : "", t.tnpc, t.tstate);
  }
  return out;
}

std::string state_dump(Cpu &cpu, const Symbols &syms, const Disassembler &dis) {
  std::string out = register_dump(cpu, &syms);
  auto recent = cpu.recent_pcs();
  out += fmt::format("last {} instructions:\n", recent.size());
  for (const auto &r : recent) {
    std::string line = syms.source_line(r.pc);
    out += fmt::format("  {:016x} {:<28} {:08x}  {:<32}{}\n", r.pc, syms.describe(r.pc), r.word,
                       dis.disassemble(r.word, r.pc), line.empty() ? "" : "  " + line);
  }
  return out;
}

}  // namespace sun4v
