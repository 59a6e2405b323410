// Address space identifiers: what each ASI names, for the alternate-space loads and stores.
#pragma once

#include <cstdint>

// The ASI numbers (ASI_*) and the context-register addresses: the kernel's own header.
#include <arch/asi.h>

namespace sun4v {

struct AsiSpace {
  enum Kind : uint8_t { Mem, Real, Scratch, MmuCtx, Queue, Bad, Hyper };
  enum Ctx : uint8_t { Primary, Secondary, Nucleus };
  Kind kind;
  Ctx ctx;
  bool user;     // checked as if user
  bool le;       // little-endian
  bool nofault;  // loads only
  bool twin;     // LDTWA moves 16 bytes; stores are ordinary
  bool block;    // LDDFA/STDFA move 64 bytes
};

AsiSpace classify_asi(unsigned asi);

// Host-order helpers shared by the memory paths.
uint64_t cpu_load_host(const uint8_t *p, unsigned size, bool le);
void cpu_store_host(uint8_t *p, unsigned size, uint64_t v, bool le);

}  // namespace sun4v
