// Address space identifiers: what each ASI names, for the alternate-space loads and stores.
#pragma once

#include <cstdint>

namespace sun4v {

namespace asi {
constexpr unsigned NUCLEUS = 0x04, NUCLEUS_LITTLE = 0x0c, AIUP = 0x10, AIUS = 0x11, AIUP_L = 0x18, AIUS_L = 0x19,
                   REAL = 0x14, REAL_IO = 0x15, REAL_L = 0x1c, REAL_IO_L = 0x1d, SCRATCHPAD = 0x20, MMU = 0x21,
                   QUEUE = 0x25, PRIMARY = 0x80, SECONDARY = 0x81, PRIMARY_NOFAULT = 0x82,
                   SECONDARY_NOFAULT = 0x83, PRIMARY_LITTLE = 0x88, SECONDARY_LITTLE = 0x89;
}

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
