// Interpreter speed: runs a CRC-32 loop on the processor core and prints guest MIPS.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cpu/cpu.h"
#include "mmu/mmu.h"
#include "snippets_bench.h"

int main(int argc, char **argv) {
  using namespace sun4v;
  uint64_t iters = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 20000;
  Ram ram(0x10000000, 32ull << 20);
  Mmu mmu(ram);
  Cpu cpu(ram, mmu, 0);
  const uint64_t va = 0x400000, ra = 0x10400000;
  if (mmu.map_perm(va, TTE_V | ra | TTE_P | TTE_X | TTE_W | TTE_CP | 3, MAP_ITLB | MAP_DTLB) != MmuStatus::Ok) {
    std::fprintf(stderr, "bench_interp: mapping failed\n");
    return 1;
  }
  ram.write_bytes(ra, snippets_bench::data, sizeof snippets_bench::data);
  uint64_t entry = va + snippets_bench::blob.offset("bench_entry");
  double best = 0;
  uint64_t result = 0, insns = 0;
  for (int round = 0; round < 3; ++round) {
    cpu.reset(entry);
    cpu.set_reg(8, iters);          // %o0
    cpu.set_reg(9, va + 0x200000);  // %o1: buffer
    cpu.set_reg(14, va + 0x300000 - 2047);
    uint64_t start_insns = cpu.instret;
    auto t0 = std::chrono::steady_clock::now();
    StopReason r = cpu.run(UINT64_MAX / 2);
    auto t1 = std::chrono::steady_clock::now();
    if (r != StopReason::Halted) {
      std::fprintf(stderr, "bench_interp: stopped with %s at %#llx\n", stop_reason_name(r),
                   static_cast<unsigned long long>(cpu.pc()));
      return 1;
    }
    insns = cpu.instret - start_insns;
    double s = std::chrono::duration<double>(t1 - t0).count();
    best = std::max(best, insns / s / 1e6);
    result = cpu.reg(8);
  }
  std::printf(
      "bench_interp: crc32 loop, %llu guest instructions per run, %.1f million guest instructions/s "
      "(checksum %#llx)\n",
      static_cast<unsigned long long>(insns), best, static_cast<unsigned long long>(result));
  return 0;
}
