// The decoded-instruction record: a handler and the fields it needs, extracted once.
#pragma once

#include <cstdint>

namespace sun4v {

class Cpu;
struct Insn;
using InsnFn = void (*)(Cpu &, const Insn &);

// 16 bytes. rd is a destination index (0 becomes the sink 32) except for stores and other
// instructions that read it, which keep it as a source. imm is simm13, a displacement in
// bytes, or a handler-specific value; x carries an ASI, condition or sub-operation.
struct Insn {
  InsnFn fn;
  uint8_t rd, rs1, rs2, x;
  int32_t imm;
};
static_assert(sizeof(Insn) == 16);

constexpr unsigned kInsnsPerPage = 8192 / 4;

struct DecodedPage {
  // One slot more than the page has instructions: past the last one, the threaded loop finds the
  // end of the page (kPageEndOp) and goes on through the next page's translation.
  Insn insn[kInsnsPerPage + 1];
  // Per slot, the threaded loop's inline operation for its handler (0: call the handler).
  uint8_t op[kInsnsPerPage + 1] = {};
  uint64_t ra;        // real address of the page
  uint32_t live = 0;  // decoded slots; the page holds a code mark in Ram while non-zero
};

// Decodes one instruction word (pc is its address, for self-branch recognition only).
Insn decode(uint32_t word);
// The handler that decodes its slot on first execution.
void exec_decode_slot(Cpu &, const Insn &);
// The threaded loop's operation number for a handler, 0 when it has none.
uint8_t inline_op(InsnFn fn);
// Its own-page form (target and delay slot on the transfer's page), 0 when it has none.
uint8_t local_op(InsnFn fn);

}  // namespace sun4v
