// Random floating-point instruction blocks: every single and double FPop (arithmetic, square
// root, conversions, moves, compares into fcc0..fcc2, conditional moves on fcc, icc, xcc and
// integer registers) with random registers, including the upper doubles %f32..%f62, under a
// random rounding mode; the FSR and every register are compared afterwards. Singles live in
// %f0..%f15 and doubles in %f16..%f62 so that no result is read back through the other width.
// Every result that is a NaN is replaced at once by 1.5 (fcmp into fcc3, fmov on unordered):
// which NaN an operation on NaNs returns differs between qemu-sparc64 7.2 and SPARC V9, and
// the fpu program covers NaN results where that does not matter.
#include "rt.h"

namespace
{

constexpr unsigned n_blocks = 400;
constexpr unsigned block_ops = 16;

// Image offsets (bytes from %o0).
constexpr unsigned n_dbl = 23, n_sgl = 15, n_int = 5;
constexpr unsigned off_dbl = 0, off_sgl = off_dbl + 8 * (n_dbl + 1);
constexpr unsigned off_int = off_sgl + 4 * (n_sgl + 1), off_fsr = off_int + 8 * n_int;
constexpr unsigned off_ccr = off_fsr + 8, image_size = off_ccr + 8;
constexpr unsigned r_o0 = 8, r_g1 = 1;

union Image {
	u8 bytes[image_size];
	u64 words[image_size / 8];
};
Image image;

// 5-bit register field of double %f(2k): even numbers above 31 fold bit 5 into bit 0.
u32 dreg(unsigned k)
{
	unsigned r = 2 * k;
	return (r & 0x1e) | (r >> 5 & 1);
}
unsigned dbl_k(unsigned i)
{
	return 8 + i;
} // %f16 + 2i
constexpr unsigned const_dbl_k = 31; // %f62 holds 1.5
constexpr unsigned const_sgl = 15;   // %f15 holds 1.5f

u32 fmt3(unsigned op, u32 rd, unsigned op3, u32 rs1, bool imm, u32 low13)
{
	return op << 30 | rd << 25 | op3 << 19 | rs1 << 14 | (imm ? 1u << 13 : 0) |
	       (low13 & 0x1fff);
}
u32 fpop1(u32 rd, unsigned opf, u32 rs2)
{
	return fmt3(2, rd, 0x34, 0, false, opf << 5 | rs2);
}
u32 fpop2(u32 rd, unsigned opf, u32 rs1, u32 rs2)
{
	return fmt3(2, rd, 0x35, rs1, false, opf << 5 | rs2);
}
u32 fop(u32 rd, unsigned opf, u32 rs1, u32 rs2)
{
	return fmt3(2, rd, 0x34, rs1, false, opf << 5 | rs2);
}
// FMOVcc: cond, opf_cc (0..3 fcc, 4 icc, 6 xcc), opf_low 1 singles / 2 doubles.
u32 fmovcc(u32 rd, unsigned cond, unsigned opf_cc, unsigned low, u32 rs2)
{
	return 2u << 30 | rd << 25 | 0x35u << 19 | cond << 14 | opf_cc << 11 | low << 5 | rs2;
}

struct Gen {
	Rng rng;
	u32 *out;
	unsigned n = 0;

	u64 pick(u64 k) { return rng.next() % k; }
	void emit(u32 w) { out[n++] = w; }
	unsigned dk() { return dbl_k(static_cast<unsigned>(pick(n_dbl))); }
	unsigned sr() { return static_cast<unsigned>(pick(n_sgl)); }

	void fix_dbl(unsigned k)
	{
		emit(fpop2(3, 0x52, dreg(k), dreg(k)));            // fcmpd %fcc3, rd, rd
		emit(fmovcc(dreg(k), 7, 3, 2, dreg(const_dbl_k))); // fmovdu %fcc3, %f62, rd
	}
	void fix_sgl(unsigned r)
	{
		emit(fpop2(3, 0x51, r, r));          // fcmps %fcc3, rd, rd
		emit(fmovcc(r, 7, 3, 1, const_sgl)); // fmovsu %fcc3, %f15, rd
	}

	void one()
	{
		switch (pick(12)) {
		case 0:
		case 1:
		case 2: { // faddd fsubd fmuld fdivd
			static const unsigned ops[] = {0x42, 0x46, 0x4a, 0x4e};
			unsigned d = dk();
			emit(fop(dreg(d), ops[pick(4)], dreg(dk()), dreg(dk())));
			fix_dbl(d);
			break;
		}
		case 3:
		case 4: { // fadds fsubs fmuls fdivs
			static const unsigned ops[] = {0x41, 0x45, 0x49, 0x4d};
			unsigned d = sr();
			emit(fop(d, ops[pick(4)], sr(), sr()));
			fix_sgl(d);
			break;
		}
		case 5: { // fsmuld, fsqrtd, fsqrts
			unsigned k = static_cast<unsigned>(pick(3));
			if (k == 0) {
				unsigned d = dk();
				emit(fop(dreg(d), 0x69, sr(), sr()));
				fix_dbl(d);
			} else if (k == 1) {
				unsigned d = dk();
				emit(fpop1(dreg(d), 0x2a, dreg(dk())));
				fix_dbl(d);
			} else {
				unsigned d = sr();
				emit(fpop1(d, 0x29, sr()));
				fix_sgl(d);
			}
			break;
		}
		case 6:
		case 7: { // conversions: to double, to single, from and to integers
			static const struct {
				unsigned opf;
				bool dst_dbl, src_dbl;
			} conv[] = {{0x81, true, false}, {0x82, true, true}, {0x84, false, true},
			    {0x88, true, true}, {0xc4, false, false}, {0xc6, false, true},
			    {0xc8, true, false}, {0xc9, true, false}, {0xd1, false, false},
			    {0xd2, false, true}};
			const auto &c = conv[pick(10)];
			u32 src = c.src_dbl ? dreg(dk()) : sr();
			if (c.dst_dbl) {
				unsigned d = dk();
				emit(fpop1(dreg(d), c.opf, src));
				fix_dbl(d);
			} else {
				unsigned d = sr();
				emit(fpop1(d, c.opf, src));
				fix_sgl(d);
			}
			break;
		}
		case 8: { // fmovs fnegs fabss fmovd fnegd fabsd
			static const unsigned ops[] = {0x01, 0x05, 0x09, 0x02, 0x06, 0x0a};
			unsigned k = static_cast<unsigned>(pick(6));
			if (k < 3)
				emit(fpop1(sr(), ops[k], sr()));
			else
				emit(fpop1(dreg(dk()), ops[k], dreg(dk())));
			break;
		}
		case 9: { // fcmps fcmpd fcmpes fcmped into fcc0..fcc2
			static const unsigned ops[] = {0x51, 0x52, 0x55, 0x56};
			unsigned k = static_cast<unsigned>(pick(4));
			u32 cc = static_cast<u32>(pick(3));
			if (k % 2 == 0)
				emit(fpop2(cc, ops[k], sr(), sr()));
			else
				emit(fpop2(cc, ops[k], dreg(dk()), dreg(dk())));
			break;
		}
		case 10: { // FMOVcc on fcc0..fcc2, icc or xcc, all conditions
			static const unsigned ccs[] = {0, 1, 2, 4, 6};
			unsigned cond = static_cast<unsigned>(pick(16)), cc = ccs[pick(5)];
			if (pick(2))
				emit(fmovcc(sr(), cond, cc, 1, sr()));
			else
				emit(fmovcc(dreg(dk()), cond, cc, 2, dreg(dk())));
			break;
		}
		default: { // FMOVr on %o1..%o5
			static const unsigned rconds[] = {1, 2, 3, 5, 6, 7};
			u32 rs1 = 9 + static_cast<u32>(pick(n_int));
			unsigned rcond = rconds[pick(6)];
			if (pick(2))
				emit(fmt3(
				    2, sr(), 0x35, rs1, false, rcond << 10 | 0x05 << 5 | sr()));
			else
				emit(fmt3(2, dreg(dk()), 0x35, rs1, false,
				    rcond << 10 | 0x06 << 5 | dreg(dk())));
			break;
		}
		}
	}
};

void run_block(u32 *code)
{
	asm volatile("jmpl %0, %%o7\n\t"
	             " mov %1, %%o0"
	             :
	             : "r"(code), "r"(image.bytes)
	             : "memory", "cc", "g1", "o0", "o1", "o2", "o3", "o4", "o5", "o7", "f0", "f1",
	             "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13",
	             "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24",
	             "f25", "f26", "f27", "f28", "f29", "f30", "f31", "f32", "f34", "f36", "f38",
	             "f40", "f42", "f44", "f46", "f48", "f50", "f52", "f54", "f56", "f58", "f60",
	             "f62");
}

// Random finite values of every kind: small, huge, tiny, subnormal, zero, integers.
u64 random_double(Rng &rng)
{
	switch (rng.next() % 6) {
	case 0:
		return 0; // +0
	case 1:
		return (rng.next() & 0x800fffffffffffffUL); // zero or subnormal
	case 2: {
		u64 v = rng.next();
		u64 e = (v >> 52 & 0x7ff) % 0x7ff; // any finite exponent
		return (v & 0x800fffffffffffffUL) | e << 52;
	}
	default: {
		u64 v = rng.next();
		u64 e = 1023 - 30 + (v >> 52 & 63); // around 2^-30..2^33
		return (v & 0x800fffffffffffffUL) | e << 52;
	}
	}
}

u32 random_single(Rng &rng)
{
	u32 v = static_cast<u32>(rng.next());
	switch (rng.next() % 5) {
	case 0:
		return v & 0x807fffff; // subnormal or zero
	case 1:
		return (v & 0x807fffff) | ((v >> 23 & 0xff) % 0xff) << 23;
	case 2:
		return static_cast<u32>(static_cast<s32>(v) >> (v & 31)); // an integer pattern
	default:
		return (v & 0x807fffff) | (127 - 20 + (v >> 23 & 31)) << 23;
	}
}

void store_sgl(unsigned i, u32 v)
{
	memcpy(image.bytes + off_sgl + 4 * i, &v, 4);
}

} // namespace

extern "C" void prog_main()
{
	u32 *code = static_cast<u32 *>(rt_code_buffer(4096));
	Rng rng(0xf10a7);
	for (unsigned b = 0; b < n_blocks; b++) {
		Gen g{Rng(rng.next()), code};
		g.emit(fmt3(3, 1, 0x21, r_o0, true, off_fsr)); // ldx [%o0 + off], %fsr
		for (unsigned i = 0; i <= n_dbl; i++)          // ldd, including the constant %f62
			g.emit(fmt3(3, dreg(dbl_k(i)), 0x23, r_o0, true, off_dbl + 8 * i));
		for (unsigned i = 0; i <= n_sgl; i++) // ld, including the constant %f15
			g.emit(fmt3(3, i, 0x20, r_o0, true, off_sgl + 4 * i));
		for (unsigned i = 0; i < n_int; i++)
			g.emit(fmt3(3, 9 + i, 0x0b, r_o0, true, off_int + 8 * i));
		g.emit(fmt3(3, r_g1, 0x0b, r_o0, true, off_ccr));
		g.emit(fmt3(2, 2, 0x30, r_g1, true, 0)); // wr %g1, 0, %ccr
		unsigned body = g.n;
		for (unsigned k = 0; k < block_ops; k++)
			g.one();
		unsigned body_end = g.n;
		for (unsigned i = 0; i < n_dbl; i++)
			g.emit(fmt3(3, dreg(dbl_k(i)), 0x27, r_o0, true, off_dbl + 8 * i));
		for (unsigned i = 0; i < n_sgl; i++)
			g.emit(fmt3(3, i, 0x24, r_o0, true, off_sgl + 4 * i));
		g.emit(fmt3(3, 1, 0x25, r_o0, true, off_fsr)); // stx %fsr, [%o0 + off]
		g.emit(fmt3(2, 0, 0x38, 15, true, 8));         // retl
		g.emit(0x01000000);                            // nop
		for (unsigned i = 0; i < g.n; i += 2)
			asm volatile("flush %0" : : "r"(code + i) : "memory");

		for (unsigned i = 0; i < n_dbl; i++)
			image.words[off_dbl / 8 + i] = random_double(rng);
		image.words[off_dbl / 8 + n_dbl] = 0x3ff8000000000000; // 1.5
		for (unsigned i = 0; i < n_sgl; i++)
			store_sgl(i, random_single(rng));
		store_sgl(n_sgl, 0x3fc00000); // 1.5f
		for (unsigned i = 0; i < n_int; i++)
			image.words[off_int / 8 + i] =
			    rng.next() % 3 == 0 ? 0 : rng.next() >> (rng.next() & 63);
		image.words[off_fsr / 8] = (rng.next() & 3) << 30; // rounding direction
		image.words[off_ccr / 8] = rng.next() & 0xff;

		rt_puts("block ");
		rt_dec(b);
		rt_putc(':');
		for (unsigned i = body; i < body_end; i++) {
			rt_putc(' ');
			rt_hex(code[i], 8);
		}
		rt_putc('\n');
		run_block(code);
		rt_puts(" fsr ");
		// fcc3..fcc0, RD, ftt, aexc, cexc (not the version field)
		rt_hex(image.words[off_fsr / 8] & 0x3fc001cfffUL, 10);
		rt_putc('\n');
		for (unsigned i = 0; i < n_dbl; i++) {
			rt_putc(' ');
			rt_hex(image.words[off_dbl / 8 + i]);
			if (i % 8 == 7)
				rt_putc('\n');
		}
		rt_putc('\n');
		for (unsigned i = 0; i < n_sgl; i++) {
			u32 v;
			memcpy(&v, image.bytes + off_sgl + 4 * i, 4);
			rt_putc(' ');
			rt_hex(v, 8);
		}
		rt_putc('\n');
	}
	rt_puts("end randfp\n");
}
