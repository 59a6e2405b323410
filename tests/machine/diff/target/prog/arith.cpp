// Integer arithmetic: 64- and 32-bit operations, division, shifts, comparisons, overflow checks,
// and the condition codes (icc and xcc) of the cc-setting instructions, over a table of operands.
#include "rt.h"

namespace
{

const u64 operands[] = {
    0,
    1,
    2,
    3,
    7,
    0xff,
    0x7fffffff,
    0x80000000,
    0xffffffff,
    0x100000000,
    0x7fffffffffffffff,
    0x8000000000000000,
    0xffffffffffffffff,
    0xfffffffffffffffe,
    0xfffffffffffffff9,
    0x123456789abcdef0,
    0xfedcba9876543210,
    0x00000000deadbeef,
};
constexpr unsigned n_operands = sizeof operands / sizeof operands[0];

void field(const char *name, u64 v, unsigned digits = 16)
{
	rt_putc(' ');
	rt_puts(name);
	rt_putc(' ');
	rt_hex(v, digits);
}

// ccr after an instruction that sets the condition codes: bits 7:4 xcc NZVC, 3:0 icc NZVC.
#define CC_OP(name, insn)                                                                          \
	u64 name(u64 a, u64 b, u64 *ccr)                                                           \
	{                                                                                          \
		u64 r, c;                                                                          \
		asm volatile(insn " %2, %3, %0\n\trd %%ccr, %1"                                    \
		             : "=&r"(r), "=r"(c)                                                   \
		             : "r"(a), "r"(b)                                                      \
		             : "cc");                                                              \
		*ccr = c;                                                                          \
		return r;                                                                          \
	}
CC_OP(addcc, "addcc")
CC_OP(subcc, "subcc")
CC_OP(andcc, "andcc")
CC_OP(orcc, "orcc")
CC_OP(xorcc, "xorcc")
CC_OP(andncc, "andncc")
CC_OP(orncc, "orncc")
CC_OP(xnorcc, "xnorcc")
CC_OP(umulcc, "umulcc")
CC_OP(smulcc, "smulcc")
CC_OP(taddcc, "taddcc")
CC_OP(tsubcc, "tsubcc")
#undef CC_OP

// Add/subtract with the carry of a previous cc-setting instruction (icc.C), which is set first.
u64 addccc(u64 a, u64 b, u64 carry_in, u64 *ccr)
{
	u64 r, c;
	asm volatile("wr %4, 0, %%ccr\n\taddccc %2, %3, %0\n\trd %%ccr, %1"
	             : "=&r"(r), "=r"(c)
	             : "r"(a), "r"(b), "r"(carry_in)
	             : "cc");
	*ccr = c;
	return r;
}

u64 subccc(u64 a, u64 b, u64 carry_in, u64 *ccr)
{
	u64 r, c;
	asm volatile("wr %4, 0, %%ccr\n\tsubccc %2, %3, %0\n\trd %%ccr, %1"
	             : "=&r"(r), "=r"(c)
	             : "r"(a), "r"(b), "r"(carry_in)
	             : "cc");
	*ccr = c;
	return r;
}

// 32-bit multiply: the product's high word goes to %y.
u64 umul_y(u64 a, u64 b, u64 *y)
{
	u64 r, yv;
	asm volatile("umul %2, %3, %0\n\trd %%y, %1" : "=&r"(r), "=r"(yv) : "r"(a), "r"(b));
	*y = yv;
	return r;
}

u64 smul_y(u64 a, u64 b, u64 *y)
{
	u64 r, yv;
	asm volatile("smul %2, %3, %0\n\trd %%y, %1" : "=&r"(r), "=r"(yv) : "r"(a), "r"(b));
	*y = yv;
	return r;
}

// 32-bit divide of %y:rs1 by rs2 (low words), with the condition codes.
u64 udivcc(u64 hi, u64 lo, u64 d, u64 *ccr)
{
	u64 r, c;
	asm volatile("wr %2, 0, %%y\n\tnop\n\tnop\n\tnop\n\tudivcc %3, %4, %0\n\trd %%ccr, %1"
	             : "=&r"(r), "=r"(c)
	             : "r"(hi), "r"(lo), "r"(d)
	             : "cc");
	*ccr = c;
	return r;
}

u64 sdivcc(u64 hi, u64 lo, u64 d, u64 *ccr)
{
	u64 r, c;
	asm volatile("wr %2, 0, %%y\n\tnop\n\tnop\n\tnop\n\tsdivcc %3, %4, %0\n\trd %%ccr, %1"
	             : "=&r"(r), "=r"(c)
	             : "r"(hi), "r"(lo), "r"(d)
	             : "cc");
	*ccr = c;
	return r;
}

void pair64(u64 a, u64 b)
{
	s64 sa = static_cast<s64>(a), sb = static_cast<s64>(b);
	field("add", a + b);
	field("sub", a - b);
	field("mul", a * b);
	if (b != 0) {
		field("udiv", a / b);
		field("urem", a % b);
		if (!(sa == static_cast<s64>(0x8000000000000000) && sb == -1)) {
			field("sdiv", static_cast<u64>(sa / sb));
			field("srem", static_cast<u64>(sa % sb));
		}
	}
	rt_putc('\n');
	unsigned s = b & 63;
	field("and", a & b);
	field("or", a | b);
	field("xor", a ^ b);
	field("andn", a & ~b);
	field("orn", a | ~b);
	field("xnor", ~(a ^ b));
	rt_putc('\n');
	field("sllx", a << s);
	field("srlx", a >> s);
	field("srax", static_cast<u64>(sa >> s));
	field("rot", (a << s) | (a >> ((64 - s) & 63)));
	rt_putc('\n');
	unsigned __int128 up = static_cast<unsigned __int128>(a) * b;
	__int128 sp = static_cast<__int128>(sa) * sb;
	field("umulhi", static_cast<u64>(up >> 64));
	field("smulhi", static_cast<u64>(static_cast<unsigned __int128>(sp) >> 64));
	s64 o;
	u64 flags = 0;
	flags |= static_cast<u64>(__builtin_add_overflow(sa, sb, &o)) << 0;
	flags |= static_cast<u64>(__builtin_sub_overflow(sa, sb, &o)) << 1;
	flags |= static_cast<u64>(__builtin_mul_overflow(sa, sb, &o)) << 2;
	u64 uo;
	flags |= static_cast<u64>(__builtin_add_overflow(a, b, &uo)) << 3;
	flags |= static_cast<u64>(__builtin_sub_overflow(a, b, &uo)) << 4;
	flags |= static_cast<u64>(__builtin_mul_overflow(a, b, &uo)) << 5;
	field("ovf", flags, 2);
	u64 cmp = 0;
	cmp |= static_cast<u64>(sa < sb) << 0;
	cmp |= static_cast<u64>(sa <= sb) << 1;
	cmp |= static_cast<u64>(sa > sb) << 2;
	cmp |= static_cast<u64>(sa >= sb) << 3;
	cmp |= static_cast<u64>(a < b) << 4;
	cmp |= static_cast<u64>(a <= b) << 5;
	cmp |= static_cast<u64>(a > b) << 6;
	cmp |= static_cast<u64>(a >= b) << 7;
	cmp |= static_cast<u64>(a == b) << 8;
	cmp |= static_cast<u64>(a != b) << 9;
	field("cmp", cmp, 3);
	field("min", static_cast<u64>(sa < sb ? sa : sb));
	field("maxu", a > b ? a : b);
	rt_putc('\n');
}

void pair32(u64 a64, u64 b64)
{
	u32 a = static_cast<u32>(a64), b = static_cast<u32>(b64);
	s32 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
	rt_puts(" w");
	field("add", a + b, 8);
	field("sub", a - b, 8);
	field("mul", a * b, 8);
	if (b != 0) {
		field("udiv", a / b, 8);
		field("urem", a % b, 8);
		if (!(sa == static_cast<s32>(0x80000000) && sb == -1)) {
			field("sdiv", static_cast<u32>(sa / sb), 8);
			field("srem", static_cast<u32>(sa % sb), 8);
		}
	}
	unsigned s = b & 31;
	field("sll", a << s, 8);
	field("srl", a >> s, 8);
	field("sra", static_cast<u32>(sa >> s), 8);
	s32 o;
	u64 flags = 0;
	flags |= static_cast<u64>(__builtin_add_overflow(sa, sb, &o)) << 0;
	flags |= static_cast<u64>(__builtin_sub_overflow(sa, sb, &o)) << 1;
	flags |= static_cast<u64>(__builtin_mul_overflow(sa, sb, &o)) << 2;
	field("ovf", flags, 2);
	u64 cmp = 0;
	cmp |= static_cast<u64>(sa < sb) << 0;
	cmp |= static_cast<u64>(sa >= sb) << 1;
	cmp |= static_cast<u64>(a < b) << 2;
	cmp |= static_cast<u64>(a >= b) << 3;
	field("cmp", cmp, 2);
	// Sign and zero extension of the 32-bit results back to 64 bits.
	field("sext", static_cast<u64>(static_cast<s64>(sa + static_cast<s32>(b >> 1))));
	field("zext", static_cast<u64>(a ^ b));
	rt_putc('\n');
}

void pair_cc(u64 a, u64 b)
{
	u64 ccr;
	rt_puts(" cc");
	field("addcc", addcc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("subcc", subcc(a, b, &ccr));
	field("ccr", ccr, 2);
	rt_putc('\n');
	rt_puts(" cc");
	field("andcc", andcc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("orcc", orcc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("xorcc", xorcc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("andncc", andncc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("orncc", orncc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("xnorcc", xnorcc(a, b, &ccr));
	field("ccr", ccr, 2);
	rt_putc('\n');
	rt_puts(" cc");
	for (u64 cin = 0; cin <= 0x11; cin += 0x11) {
		field("addccc", addccc(a, b, cin, &ccr));
		field("ccr", ccr, 2);
		field("subccc", subccc(a, b, cin, &ccr));
		field("ccr", ccr, 2);
	}
	rt_putc('\n');
	rt_puts(" cc");
	u64 y;
	field("umul", umul_y(a, b, &y));
	field("y", y, 8);
	field("smul", smul_y(a, b, &y));
	field("y", y, 8);
	field("umulcc", umulcc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("smulcc", smulcc(a, b, &ccr));
	field("ccr", ccr, 2);
	rt_putc('\n');
	rt_puts(" cc");
	field("taddcc", taddcc(a, b, &ccr));
	field("ccr", ccr, 2);
	field("tsubcc", tsubcc(a, b, &ccr));
	field("ccr", ccr, 2);
	if (static_cast<u32>(b) != 0) {
		// Dividend %y:a with %y = the high word of a, then of b: quotients that fit,
		// overflow both ways.
		field("udivcc", udivcc(a >> 32, a, b, &ccr));
		field("ccr", ccr, 2);
		field("sdivcc", sdivcc(a >> 32, a, b, &ccr));
		field("ccr", ccr, 2);
		field("udivcc-y", udivcc(b >> 32, a, b, &ccr));
		field("ccr", ccr, 2);
		field("sdivcc-y", sdivcc(b >> 32, a, b, &ccr));
		field("ccr", ccr, 2);
	}
	rt_putc('\n');
}

// Bit counting through libgcc helpers and compiler idioms.
void bits(u64 a)
{
	rt_puts("bits ");
	rt_hex(a);
	field("popc", static_cast<u64>(__builtin_popcountl(a)), 2);
	if (a != 0) {
		field("clz", static_cast<u64>(__builtin_clzl(a)), 2);
		field("ctz", static_cast<u64>(__builtin_ctzl(a)), 2);
	}
	field("bswap", __builtin_bswap64(a));
	field("bswap32", __builtin_bswap32(static_cast<u32>(a)), 8);
	field("parity", static_cast<u64>(__builtin_parityl(a)), 1);
	rt_putc('\n');
}

} // namespace

extern "C" void prog_main()
{
	for (unsigned i = 0; i < n_operands; i++) {
		for (unsigned j = 0; j < n_operands; j++) {
			u64 a = opaque(operands[i]), b = opaque(operands[j]);
			rt_puts("pair ");
			rt_hex(a);
			rt_putc(' ');
			rt_hex(b);
			rt_putc('\n');
			pair64(a, b);
			pair32(a, b);
			pair_cc(a, b);
		}
	}
	for (unsigned i = 0; i < n_operands; i++)
		bits(opaque(operands[i]));
	// Random operands: a digest per operation so that many cases cost little output.
	Rng rng(42);
	u64 h_div = 0, h_mul = 0, h_shift = 0, h_w = 0;
	for (unsigned k = 0; k < 20000; k++) {
		u64 a = rng.next(), b = rng.next() >> (rng.next() & 63);
		if (b == 0)
			b = 1;
		h_div = h_div * 0x9e3779b97f4a7c15UL + a / b + (a % b) * 3 +
		        static_cast<u64>(static_cast<s64>(a) / static_cast<s64>(b | 1));
		h_mul = h_mul * 0x9e3779b97f4a7c15UL + a * b +
		        static_cast<u64>((static_cast<unsigned __int128>(a) * b) >> 64);
		h_shift = h_shift * 31 + (a << (b & 63)) + (a >> (b & 63)) +
		          static_cast<u64>(static_cast<s64>(a) >> (b & 63));
		u32 wa = static_cast<u32>(a), wb = static_cast<u32>(b) | 1;
		h_w = h_w * 31 + wa / wb +
		      static_cast<u32>(static_cast<s32>(wa) % static_cast<s32>(wb)) + wa * wb;
	}
	rt_line("random-div", h_div);
	rt_line("random-mul", h_mul);
	rt_line("random-shift", h_shift);
	rt_line("random-word", h_w);
	rt_puts("end arith\n");
}
