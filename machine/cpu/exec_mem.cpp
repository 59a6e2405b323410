// Integer loads and stores (implicit and alternate space), LDD/STD and twin loads, LDSTUB, SWAP,
// CAS and PREFETCH.
#include "cpu/asi.h"
#include "cpu/exec.h"
#include "cpu/ops.h"

#include <utility>

namespace sun4v {

namespace {

template <bool I>
inline uint64_t ea(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
}
// ASI of an alternate-space form: the instruction's field, or %asi with an immediate offset.
template <bool I>
inline unsigned asi_of(const Cpu &c, const Insn &in) {
  return I ? c.st.asi : in.x;
}

template <bool I, unsigned SIZE, bool SIGNED>
void m_lda(Cpu &c, const Insn &in) {
  uint64_t v;
  if (!c.load_asi(asi_of<I>(c, in), ea<I>(c, in), SIZE, v)) return;
  if constexpr (SIGNED) {
    if (SIZE == 1) v = static_cast<uint64_t>(static_cast<int8_t>(v));
    if (SIZE == 2) v = static_cast<uint64_t>(static_cast<int16_t>(v));
    if (SIZE == 4) v = static_cast<uint64_t>(static_cast<int32_t>(v));
  }
  c.st.r[dest(in.rd)] = v;
  c.next();
}

template <bool I, unsigned SIZE>
void m_sta(Cpu &c, const Insn &in) {
  if (!c.store_asi(asi_of<I>(c, in), ea<I>(c, in), SIZE, c.st.r[in.rd])) return;
  c.next();
}

// LDDA: a twin ASI loads 16 bytes into rd, rd+1; otherwise two words as LDD.
template <bool I>
void m_ldda(Cpu &c, const Insn &in) {
  unsigned a = asi_of<I>(c, in);
  uint64_t addr = ea<I>(c, in);
  AsiSpace s = classify_asi(a);
  uint64_t hi, lo;
  if (s.twin && (s.kind == AsiSpace::Mem || s.kind == AsiSpace::Real)) {
    if (!c.check_asi_access(a, addr, 16)) return;
    if (!c.load_asi(a, addr, 8, hi) || !c.load_asi(a, addr + 8, 8, lo)) return;
  } else {
    uint64_t v;
    if (!c.load_asi(a, addr, 8, v)) return;
    hi = v >> 32;
    lo = static_cast<uint32_t>(v);
    if (s.le) std::swap(hi, lo);
  }
  c.st.r[in.rd ? in.rd : 32] = hi;
  c.st.r[in.rd + 1] = lo;
  c.next();
}

template <bool I>
void m_stda(Cpu &c, const Insn &in) {
  unsigned a = asi_of<I>(c, in);
  AsiSpace s = classify_asi(a);
  uint64_t hi = static_cast<uint32_t>(c.st.r[in.rd]), lo = static_cast<uint32_t>(c.st.r[in.rd + 1]);
  uint64_t v = s.le ? (lo << 32) | hi : (hi << 32) | lo;
  if (!c.store_asi(a, ea<I>(c, in), 8, v)) return;
  c.next();
}

// Atomics: asi < 0 is the implicit space.
template <unsigned SIZE>
inline uint64_t rd_host(const uint8_t *p, bool le) {
  return cpu_load_host(p, SIZE, le);
}

template <bool I, bool ALT>
void m_ldstub(Cpu &c, const Insn &slot) {
  const Insn in = slot;  // the store may invalidate this very slot
  bool le;
  uint8_t *p = c.atomic_ptr(ALT ? static_cast<int>(asi_of<I>(c, in)) : -1, ea<I>(c, in), 1, le);
  if (!p) return;
  uint8_t old = *p;
  *p = 0xff;
  c.st.r[dest(in.rd)] = old;
  c.next();
}

template <bool I, bool ALT>
void m_swap(Cpu &c, const Insn &slot) {
  const Insn in = slot;  // the store may invalidate this very slot
  bool le;
  uint8_t *p = c.atomic_ptr(ALT ? static_cast<int>(asi_of<I>(c, in)) : -1, ea<I>(c, in), 4, le);
  if (!p) return;
  uint64_t old = cpu_load_host(p, 4, le);
  cpu_store_host(p, 4, c.st.r[in.rd], le);
  c.st.r[dest(in.rd)] = old;
  c.next();
}

// CASA/CASXA: address is rs1 alone; rs2 holds the compare value.
template <bool I, unsigned SIZE>
void m_cas(Cpu &c, const Insn &slot) {
  const Insn in = slot;  // the store may invalidate this very slot
  bool le;
  unsigned a = I ? c.st.asi : in.x;
  uint8_t *p = c.atomic_ptr(static_cast<int>(a), c.st.r[in.rs1] & c.addr_mask(), SIZE, le);
  if (!p) return;
  uint64_t old = cpu_load_host(p, SIZE, le);
  uint64_t cmp = c.st.r[in.rs2];
  if constexpr (SIZE == 4) cmp = static_cast<uint32_t>(cmp);
  if (old == cmp) cpu_store_host(p, SIZE, c.st.r[in.rd], le);
  c.st.r[dest(in.rd)] = old;
  c.next();
}

void m_prefetch(Cpu &c, const Insn &) { c.next(); }

#define PICK(...) (i ? __VA_ARGS__<true> : __VA_ARGS__<false>)
template <class T, class S>
InsnFn ld_fn(bool i) {
  return i ? ops::x_ld<true, T, S> : ops::x_ld<false, T, S>;
}
template <class T>
InsnFn st_fn(bool i) {
  return i ? ops::x_st<true, T> : ops::x_st<false, T>;
}
template <unsigned SZ, bool SG>
InsnFn lda_fn(bool i) {
  return i ? m_lda<true, SZ, SG> : m_lda<false, SZ, SG>;
}
template <unsigned SZ>
InsnFn sta_fn(bool i) {
  return i ? m_sta<true, SZ> : m_sta<false, SZ>;
}
}  // namespace

Insn decode_mem(uint32_t w) {
  unsigned op3 = f_op3(w);
  bool i = f_i(w);
  Insn in = mk3(nullptr, w);
  Insn src = mk3s(nullptr, w);
  if (op3 >= 0x10 && !i) src.x = in.x = static_cast<uint8_t>(f_asi(w));
  switch (op3) {
    case 0x00: in.fn = ld_fn<uint32_t, uint32_t>(i); return in;
    case 0x01: in.fn = ld_fn<uint8_t, uint8_t>(i); return in;
    case 0x02: in.fn = ld_fn<uint16_t, uint16_t>(i); return in;
    case 0x03:
      if (f_rd(w) & 1) return illegal_insn();
      src.fn = PICK(ops::x_ldd);
      return src;
    case 0x04: src.fn = st_fn<uint32_t>(i); return src;
    case 0x05: src.fn = st_fn<uint8_t>(i); return src;
    case 0x06: src.fn = st_fn<uint16_t>(i); return src;
    case 0x07:
      if (f_rd(w) & 1) return illegal_insn();
      src.fn = PICK(ops::x_std);
      return src;
    case 0x08: in.fn = ld_fn<uint32_t, int32_t>(i); return in;
    case 0x09: in.fn = ld_fn<uint8_t, int8_t>(i); return in;
    case 0x0a: in.fn = ld_fn<uint16_t, int16_t>(i); return in;
    case 0x0b: in.fn = ld_fn<uint64_t, uint64_t>(i); return in;
    case 0x0d: src.fn = i ? m_ldstub<true, false> : m_ldstub<false, false>; return src;
    case 0x0e: src.fn = st_fn<uint64_t>(i); return src;
    case 0x0f: src.fn = i ? m_swap<true, false> : m_swap<false, false>; return src;
    case 0x10: src.fn = lda_fn<4, false>(i); return src;
    case 0x11: src.fn = lda_fn<1, false>(i); return src;
    case 0x12: src.fn = lda_fn<2, false>(i); return src;
    case 0x13:
      if (f_rd(w) & 1) return illegal_insn();
      src.fn = PICK(m_ldda);
      return src;
    case 0x14: src.fn = sta_fn<4>(i); return src;
    case 0x15: src.fn = sta_fn<1>(i); return src;
    case 0x16: src.fn = sta_fn<2>(i); return src;
    case 0x17:
      if (f_rd(w) & 1) return illegal_insn();
      src.fn = PICK(m_stda);
      return src;
    case 0x18: src.fn = lda_fn<4, true>(i); return src;
    case 0x19: src.fn = lda_fn<1, true>(i); return src;
    case 0x1a: src.fn = lda_fn<2, true>(i); return src;
    case 0x1b: src.fn = lda_fn<8, false>(i); return src;
    case 0x1d: src.fn = i ? m_ldstub<true, true> : m_ldstub<false, true>; return src;
    case 0x1e: src.fn = sta_fn<8>(i); return src;
    case 0x1f: src.fn = i ? m_swap<true, true> : m_swap<false, true>; return src;
    case 0x2d:
    case 0x3d: return Insn{m_prefetch, 0, 0, 0, 0, 0};
    case 0x3c:
    case 0x3e:
      if (!i && f_rs2(w) == f_rs2(w)) src.x = static_cast<uint8_t>(f_asi(w));
      src.fn = op3 == 0x3c ? (i ? m_cas<true, 4> : m_cas<false, 4>) : (i ? m_cas<true, 8> : m_cas<false, 8>);
      return src;
    default: return illegal_insn();
  }
}

}  // namespace sun4v
