// Assembled test snippets and the small machine the processor and MMU tests run them on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "mmu/mmu.h"

#include "snippet_blob.h"

// RAM at 0x10000000; the 4 MiB page at VA 4 MiB maps RA 0x10400000 permanently (as the kernel's
// locked page); snippets are copied to its start, the trap table sits at VA 0x600000 and every
// vector holds "ba,a ." so that a trap stops the processor at its vector.
struct Rig {
  static constexpr uint64_t kRamBase = 0x10000000, kRamSize = 32ull << 20;
  static constexpr uint64_t kCodeVa = 0x400000, kCodeRa = 0x10400000;
  static constexpr uint64_t kTba = 0x600000;
  static constexpr uint64_t kDataVa = 0x700000;                        // scratch data inside the same page
  static constexpr uint64_t kUserVa = 0x800000, kUserRa = 0x10800000;  // a user (P = 0) page
  static constexpr uint32_t kSpin = 0x30800000;                        // ba,a .

  sun4v::Ram ram{kRamBase, kRamSize};
  sun4v::Mmu mmu{ram};
  sun4v::Cpu cpu{ram, mmu, 0};
  const SnippetBlob *blob = nullptr;

  static uint64_t tte(uint64_t ra, unsigned sz, uint64_t bits) { return TTE_V | ra | bits | sz; }

  Rig() {
    using namespace sun4v;
    EXPECT_EQ(mmu.map_perm(kCodeVa, tte(kCodeRa, 3, TTE_P | TTE_X | TTE_W | TTE_CP | TTE_CV), MAP_ITLB | MAP_DTLB),
              MmuStatus::Ok);
    EXPECT_EQ(mmu.map_perm(kUserVa, tte(kUserRa, 3, TTE_X | TTE_W | TTE_CP | TTE_CV), MAP_ITLB | MAP_DTLB),
              MmuStatus::Ok);
    for (uint64_t off = 0; off < 0x8000; off += 4) ram.write<uint32_t>(kCodeRa + (kTba - kCodeVa) + off, kSpin);
    cpu.reset(kCodeVa);
    cpu.st.tba = kTba;
    cpu.write_pstate(PSTATE_PRIV | PSTATE_PEF);
    cpu.st.fprs = 4;
  }
  void load(const SnippetBlob &b) {
    blob = &b;
    ram.write_bytes(kCodeRa, b.data, b.size);
    ram.write_bytes(kUserRa, b.data, b.size);
  }
  // Runs sym in user mode from the user page (TL 0, PSTATE.PRIV clear).
  void start_user(const std::string &sym) {
    cpu.write_pstate(PSTATE_PEF);
    cpu.set_pc(kUserVa + off(sym));
    cpu.set_npc(kUserVa + off(sym) + 4);
  }
  unsigned off(const std::string &sym) const {
    unsigned o = blob->offset(sym);
    EXPECT_NE(o, ~0u) << "no snippet " << sym;
    return o == ~0u ? 0 : o;
  }
  uint64_t at(const std::string &sym) const { return kCodeVa + off(sym); }
  void start(const std::string &sym) {
    cpu.set_pc(at(sym));
    cpu.set_npc(at(sym) + 4);
  }
  sun4v::StopReason run(uint64_t budget = 100000) { return cpu.run(budget); }
  // Vector address of trap type tt taken from trap level tl_before.
  static uint64_t vector(unsigned tt, unsigned tl_before = 0) { return kTba + (tl_before ? 0x4000 : 0) + tt * 32; }
  // Copies the instructions of snippet symbol `sym` (up to `words`) to the vector of tt.
  void install_handler(unsigned tt, const std::string &sym, unsigned words = 32, unsigned tl_before = 0) {
    uint64_t src = kCodeRa + off(sym);
    uint64_t dst = kCodeRa + (vector(tt, tl_before) - kCodeVa);
    std::vector<uint8_t> buf(words * 4);
    ram.read_bytes(src, buf.data(), buf.size());
    ram.write_bytes(dst, buf.data(), buf.size());
  }
  uint64_t r(unsigned n) const { return cpu.reg(n); }
  void set(unsigned n, uint64_t v) { cpu.set_reg(n, v); }
  uint64_t data_ra(uint64_t va) const { return kCodeRa + (va - kCodeVa); }
};

// Register numbers.
enum : unsigned {
  G0,
  G1,
  G2,
  G3,
  G4,
  G5,
  G6,
  G7,
  O0,
  O1,
  O2,
  O3,
  O4,
  O5,
  O6,
  O7,
  L0,
  L1,
  L2,
  L3,
  L4,
  L5,
  L6,
  L7,
  I0,
  I1,
  I2,
  I3,
  I4,
  I5,
  I6,
  I7
};
