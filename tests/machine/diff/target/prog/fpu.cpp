// Floating point: single and double arithmetic, square root, comparisons, conversions between
// integers and floating point, rounding modes and the exception bits of FSR, NaN and infinity
// rules, the whole FP register file, and ordinary compiled numeric code.
#include "rt.h"

namespace
{

// FSR fields compared between machines: fcc3..fcc1 (37:32), RD (31:30), ftt (16:14), fcc0
// (11:10), aexc (9:5), cexc (4:0). The version field and reserved bits are implementation's own.
constexpr u64 fsr_mask = 0x3f'c001'cfffUL;

u64 read_fsr()
{
	u64 v;
	asm volatile("stx %%fsr, %0" : "=m"(v));
	return v;
}

void write_fsr(u64 v)
{
	asm volatile("ldx %0, %%fsr" : : "m"(v));
}

u64 rounding = 0; // FSR.RD for the next operations
// FSR stored by the instruction right after each operation: any FP move in between would clear
// cexc, as the architecture says of FMOV, FNEG and FABS.
u64 last_fsr;

void clear_fsr()
{
	write_fsr(rounding << 30);
}

u64 bits(double d)
{
	return __builtin_bit_cast(u64, d);
}
u32 bits(float f)
{
	return __builtin_bit_cast(u32, f);
}
double dbl(u64 v)
{
	return __builtin_bit_cast(double, v);
}
float flt(u32 v)
{
	return __builtin_bit_cast(float, v);
}

void out(const char *name, u64 v, unsigned digits)
{
	rt_putc(' ');
	rt_puts(name);
	rt_putc(' ');
	rt_hex(v, digits);
}

// The result of an operation on two NaNs. SPARC V9 returns the signalling one (quieted), else
// rs2; qemu-sparc64 7.2 follows x87 rules instead, so which NaN comes out is left to the
// instruction tests and the comparison only sees that it is a NaN (the FSR bits still count).
void out_result(const char *name, u64 v, unsigned digits, bool both_nan)
{
	if (!both_nan) {
		out(name, v, digits);
		return;
	}
	rt_putc(' ');
	rt_puts(name);
	rt_puts(" nan");
}

bool is_nan(double d)
{
	return __builtin_isnan(d);
}

// Runs one instruction with a clean FSR and prints its result and the FSR bits it left.
#define FOP2(suffix, type, cons, insn)                                                             \
	type insn##_##suffix(type a, type b)                                                       \
	{                                                                                          \
		type r;                                                                            \
		clear_fsr();                                                                       \
		asm volatile(#insn " %2, %3, %0\n\tstx %%fsr, %1"                                  \
		             : "=&" cons(r), "=m"(last_fsr)                                        \
		             : cons(a), cons(b));                                                  \
		return r;                                                                          \
	}
FOP2(d, double, "e", faddd)
FOP2(d, double, "e", fsubd)
FOP2(d, double, "e", fmuld)
FOP2(d, double, "e", fdivd)
FOP2(s, float, "f", fadds)
FOP2(s, float, "f", fsubs)
FOP2(s, float, "f", fmuls)
FOP2(s, float, "f", fdivs)
#undef FOP2

#define FOP1(name, rtype, rcons, atype, acons, insn)                                               \
	rtype name(atype a)                                                                        \
	{                                                                                          \
		rtype r;                                                                           \
		clear_fsr();                                                                       \
		asm volatile(#insn " %2, %0\n\tstx %%fsr, %1"                                      \
		             : "=&" rcons(r), "=m"(last_fsr)                                       \
		             : acons(a));                                                          \
		return r;                                                                          \
	}
FOP1(fsqrtd_, double, "e", double, "e", fsqrtd)
FOP1(fsqrts_, float, "f", float, "f", fsqrts)
FOP1(fnegd_, double, "e", double, "e", fnegd)
FOP1(fabsd_, double, "e", double, "e", fabsd)
FOP1(fnegs_, float, "f", float, "f", fnegs)
FOP1(fabss_, float, "f", float, "f", fabss)
FOP1(fdtoi_, float, "f", double, "e", fdtoi)
FOP1(fdtox_, double, "e", double, "e", fdtox)
FOP1(fstoi_, float, "f", float, "f", fstoi)
FOP1(fstox_, double, "e", float, "f", fstox)
FOP1(fitod_, double, "e", float, "f", fitod)
FOP1(fxtod_, double, "e", double, "e", fxtod)
FOP1(fitos_, float, "f", float, "f", fitos)
FOP1(fxtos_, float, "f", double, "e", fxtos)
FOP1(fdtos_, float, "f", double, "e", fdtos)
FOP1(fstod_, double, "e", float, "f", fstod)
#undef FOP1

double fsmuld_(float a, float b)
{
	double r;
	clear_fsr();
	asm volatile("fsmuld %2, %3, %0\n\tstx %%fsr, %1"
	             : "=&e"(r), "=m"(last_fsr)
	             : "f"(a), "f"(b));
	return r;
}

// fcmpd/fcmped into fcc0..fcc3; the FSR shows the condition and the invalid bit for NaNs.
u64 fcmp_d(double a, double b, bool signalling)
{
	clear_fsr();
	if (signalling)
		asm volatile("fcmped %%fcc0, %1, %2\n\tfcmped %%fcc3, %2, %1\n\tstx %%fsr, %0"
		             : "=m"(last_fsr)
		             : "e"(a), "e"(b));
	else
		asm volatile("fcmpd %%fcc1, %1, %2\n\tfcmpd %%fcc2, %2, %1\n\tstx %%fsr, %0"
		             : "=m"(last_fsr)
		             : "e"(a), "e"(b));
	return last_fsr & fsr_mask;
}

u64 fcmp_s(float a, float b)
{
	clear_fsr();
	asm volatile("fcmps %%fcc0, %1, %2\n\tfcmpes %%fcc3, %2, %1\n\tstx %%fsr, %0"
	             : "=m"(last_fsr)
	             : "f"(a), "f"(b));
	return last_fsr & fsr_mask;
}

const u64 doubles[] = {
    0x0000000000000000, // +0
    0x8000000000000000, // -0
    0x3ff0000000000000, // 1
    0xbff0000000000000, // -1
    0x3fe0000000000000, // 0.5
    0x4008000000000000, // 3
    0x3fd5555555555555, // 1/3
    0x7e37e43c8800759c, // 1e300
    0x01a56e1fc2f8f359, // 1e-300
    0x0000000000000001, // smallest subnormal
    0x000fffffffffffff, // largest subnormal
    0x7fefffffffffffff, // largest finite
    0x7ff0000000000000, // +inf
    0xfff0000000000000, // -inf
    0x7ff8000000000000, // quiet NaN
    0x7ff0000000000001, // signalling NaN
    0xfff8000000001234, // negative quiet NaN with payload
    0x4340000000000001, // 2^53 + 2
    0x43e0000000000000, // 2^63
    0xc3e0000000000000, // -2^63
    0x41e0000000100000, // 2^31 + 0.5
    0xc1e0000000200000, // -(2^31 + 1)
    0x405edd2f1a9fbe77, // 123.456
    0xc0c81c8000000000, // -12345
};
constexpr unsigned n_doubles = sizeof doubles / sizeof doubles[0];

const u32 floats[] = {
    0x00000000,
    0x80000000,
    0x3f800000,
    0xbf800000,
    0x3eaaaaab,
    0x7f7fffff,
    0x00000001,
    0x007fffff,
    0x7f800000,
    0xff800000,
    0x7fc00000,
    0x7f800001,
    0x4f000000,
    0xcf000000,
    0x4b800001,
    0x42f6e979,
    0xc640e400,
    0x3fb504f3,
};
constexpr unsigned n_floats = sizeof floats / sizeof floats[0];

const u64 ints[] = {
    0,
    1,
    0xffffffffffffffff,
    0x7fffffff,
    0x80000000,
    0xffffffff,
    0x01000001,
    0x0020000000000001,
    0x7fffffffffffffff,
    0x8000000000000000,
    12345,
    0xfffffffffffe1dc0,
};

void double_ops()
{
	for (unsigned i = 0; i < n_doubles; i++) {
		for (unsigned j = 0; j < n_doubles; j++) {
			double a = dbl(doubles[i]), b = dbl(doubles[j]);
			bool nn = is_nan(a) && is_nan(b);
			rt_puts("d ");
			rt_hex(doubles[i]);
			rt_putc(' ');
			rt_hex(doubles[j]);
			rt_putc('\n');
			out_result("add", bits(faddd_d(a, b)), 16, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			out_result("sub", bits(fsubd_d(a, b)), 16, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			rt_putc('\n');
			out_result("mul", bits(fmuld_d(a, b)), 16, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			out_result("div", bits(fdivd_d(a, b)), 16, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			rt_putc('\n');
			out("fcmpd", fcmp_d(a, b, false), 10);
			out("fcmped", fcmp_d(a, b, true), 10);
			rt_putc('\n');
		}
	}
}

void float_ops()
{
	for (unsigned i = 0; i < n_floats; i++) {
		for (unsigned j = 0; j < n_floats; j++) {
			float a = flt(floats[i]), b = flt(floats[j]);
			bool nn = is_nan(a) && is_nan(b);
			rt_puts("s ");
			rt_hex(floats[i], 8);
			rt_putc(' ');
			rt_hex(floats[j], 8);
			out_result("add", bits(fadds_s(a, b)), 8, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			out_result("sub", bits(fsubs_s(a, b)), 8, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			out_result("mul", bits(fmuls_s(a, b)), 8, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			rt_putc('\n');
			out_result("div", bits(fdivs_s(a, b)), 8, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			out_result("smuld", bits(fsmuld_(a, b)), 16, nn);
			out("fsr", last_fsr & fsr_mask, 10);
			out("fcmps", fcmp_s(a, b), 10);
			rt_putc('\n');
		}
	}
}

void unary_ops()
{
	for (unsigned i = 0; i < n_doubles; i++) {
		double a = dbl(doubles[i]);
		rt_puts("ud ");
		rt_hex(doubles[i]);
		out("sqrt", bits(fsqrtd_(a)), 16);
		out("fsr", last_fsr & fsr_mask, 10);
		out("neg", bits(fnegd_(a)), 16);
		out("abs", bits(fabsd_(a)), 16);
		rt_putc('\n');
		out("dtoi", bits(fdtoi_(a)), 8);
		out("fsr", last_fsr & fsr_mask, 10);
		out("dtox", bits(fdtox_(a)), 16);
		out("fsr", last_fsr & fsr_mask, 10);
		out("dtos", bits(fdtos_(a)), 8);
		out("fsr", last_fsr & fsr_mask, 10);
		rt_putc('\n');
	}
	for (unsigned i = 0; i < n_floats; i++) {
		float a = flt(floats[i]);
		rt_puts("us ");
		rt_hex(floats[i], 8);
		out("sqrt", bits(fsqrts_(a)), 8);
		out("fsr", last_fsr & fsr_mask, 10);
		out("neg", bits(fnegs_(a)), 8);
		out("abs", bits(fabss_(a)), 8);
		out("stoi", bits(fstoi_(a)), 8);
		out("fsr", last_fsr & fsr_mask, 10);
		rt_putc('\n');
		out("stox", bits(fstox_(a)), 16);
		out("fsr", last_fsr & fsr_mask, 10);
		// FsTOd of a signalling NaN raises invalid; qemu-sparc64 7.2 reports it only with
		// the next FP instruction, so that one case is left to the instruction tests.
		bool snan = (floats[i] & 0x7fc00000) == 0x7f800000 && (floats[i] & 0x003fffff) != 0;
		if (!snan) {
			out("stod", bits(fstod_(a)), 16);
			out("fsr", last_fsr & fsr_mask, 10);
		}
		rt_putc('\n');
	}
	for (u64 v : ints) {
		rt_puts("ui ");
		rt_hex(v);
		out("itod", bits(fitod_(flt(static_cast<u32>(v)))), 16);
		out("itos", bits(fitos_(flt(static_cast<u32>(v)))), 8);
		out("fsr", last_fsr & fsr_mask, 10);
		out("xtod", bits(fxtod_(dbl(v))), 16);
		out("fsr", last_fsr & fsr_mask, 10);
		out("xtos", bits(fxtos_(dbl(v))), 8);
		out("fsr", last_fsr & fsr_mask, 10);
		rt_putc('\n');
	}
}

// Inexact results under each rounding direction (nearest, zero, +inf, -inf).
void rounding_modes()
{
	for (rounding = 0; rounding < 4; rounding++) {
		rt_puts("rd ");
		rt_dec(rounding);
		out("1/3", bits(fdivd_d(1.0, opaque(3.0))), 16);
		out("-1/3", bits(fdivd_d(-1.0, opaque(3.0))), 16);
		out("2/3s", bits(fdivs_s(2.0f, opaque(3.0f))), 8);
		out("sqrt2", bits(fsqrtd_(opaque(2.0))), 16);
		rt_putc('\n');
		out("xtod", bits(fxtod_(dbl(0x0020000000000001))), 16);
		out("xtod-", bits(fxtod_(dbl(0xffdfffffffffffff))), 16);
		out("dtos", bits(fdtos_(dbl(0x3fd5555555555555))), 8);
		out("dtoi", bits(fdtoi_(opaque(-2.75))), 8);
		out("max+max", bits(faddd_d(dbl(0x7fefffffffffffff), dbl(0x7fefffffffffffff))), 16);
		out("fsr", last_fsr & fsr_mask, 10);
		rt_putc('\n');
	}
	rounding = 0;
	clear_fsr();
}

// The whole register file: 32 singles and 32 doubles (%f0..%f62) through loads and stores.
void register_file()
{
	u64 src[32], dst[32];
	Rng rng(7);
	for (auto &v : src)
		v = rng.next();
	asm volatile(
#define L(n) "ldd [%1 + 8 * " #n "], %%f" #n "\n\t"
	    L(0) L(2) L(4) L(6) L(8) L(10) L(12) L(14) L(16) L(18) L(20) L(22) L(24) L(26) L(28)
	        L(30)
#undef L
#define L(n) "ldd [%1 + 8 * (16 + (" #n " - 32) / 2)], %%f" #n "\n\t"
	            L(32) L(34) L(36) L(38) L(40) L(42) L(44) L(46) L(48) L(50) L(52) L(54) L(56)
	                L(58) L(60) L(62)
#undef L
	    // Rotate the upper half by one register through fmovd, and swap single halves in the
	    // lower.
	    "fmovd %%f62, %%f0\n\t"
	    "fmovs %%f3, %%f1\n\t"
#define S(n) "std %%f" #n ", [%0 + 8 * " #n " / 2]\n\t"
	    S(0) S(2) S(4) S(6) S(8) S(10) S(12) S(14) S(16) S(18) S(20) S(22) S(24) S(26) S(28)
	        S(30) S(32) S(34) S(36) S(38) S(40) S(42) S(44) S(46) S(48) S(50) S(52) S(54) S(56)
	            S(58) S(60) S(62)
#undef S
	    :
	    : "r"(dst), "r"(src)
	    : "memory", "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11",
	    "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23",
	    "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31", "f32", "f34", "f36", "f38",
	    "f40", "f42", "f44", "f46", "f48", "f50", "f52", "f54", "f56", "f58", "f60", "f62");
	u64 h = 0;
	for (unsigned i = 0; i < 32; i++)
		h = h * 0x100000001b3UL ^ dst[i];
	rt_line("regfile", h);
	rt_line("regfile[0]", dst[0]);
}

// Ordinary compiled code: conversions in range, series, Newton iterations, branches on doubles.
__attribute__((noinline)) double newton_sqrt(double x)
{
	double g = x > 1 ? x / 2 : 1;
	for (int i = 0; i < 60; i++)
		g = 0.5 * (g + x / g);
	return g;
}

__attribute__((noinline)) double exp_series(double x)
{
	double term = 1, sum = 1;
	for (int n = 1; n < 40; n++) {
		term *= x / n;
		sum += term;
	}
	return sum;
}

__attribute__((noinline)) float sin_series(float x)
{
	float term = x, sum = x;
	for (int n = 1; n < 12; n++) {
		term *= -x * x / static_cast<float>((2 * n) * (2 * n + 1));
		sum += term;
	}
	return sum;
}

void compiled()
{
	double acc = 0;
	float facc = 0;
	u64 conv = 0;
	Rng rng(99);
	for (int i = 0; i < 2000; i++) {
		s64 k = static_cast<s64>(rng.next()) >> (rng.next() & 63);
		u64 u = rng.next() >> (rng.next() & 63);
		s32 w = static_cast<s32>(rng.next());
		double d = static_cast<double>(k);
		double du = static_cast<double>(u);
		float f = static_cast<float>(w);
		float fu = static_cast<float>(u);
		acc += d * 1e-12 - du * 3e-13 + static_cast<double>(f);
		facc += fu * 1e-20f + static_cast<float>(i);
		double frac = static_cast<double>(w) / 7.0;
		conv = conv * 31 + static_cast<u64>(static_cast<s64>(frac)) +
		       static_cast<u64>(static_cast<s32>(frac / 3)) + static_cast<u64>(du * 0.25) +
		       static_cast<u64>(
		           static_cast<u32>(static_cast<float>(static_cast<u16>(w)) * 1.5f));
		conv += d < du ? 1 : (d == du ? 2 : 3);
	}
	rt_line("acc", bits(acc));
	rt_line("facc", bits(facc), 8);
	rt_line("conv", conv);
	const double xs[] = {0.0, 1e-3, 0.5, 2.0, 10.0, 12345.678, 1e10, 1e200};
	for (double x : xs) {
		rt_puts("x ");
		rt_hex(bits(x));
		out("newton", bits(newton_sqrt(opaque(x))), 16);
		out("builtin", bits(__builtin_sqrt(opaque(x))), 16);
		out("exp", bits(exp_series(opaque(x > 50 ? 50 : x))), 16);
		out("sin", bits(sin_series(static_cast<float>(opaque(x > 3 ? 3 : x)))), 8);
		rt_putc('\n');
	}
	// Classification in C on the special values.
	u64 cls = 0;
	for (u64 v : doubles) {
		double d = dbl(v);
		cls = cls * 7 + (__builtin_isnan(d) ? 1 : 0) + (__builtin_isinf(d) ? 2 : 0) +
		      (d < 0 ? 3 : 0) + (d == 0 ? 4 : 0);
	}
	rt_line("classify", cls);
}

} // namespace

extern "C" void prog_main()
{
	rt_line("fsr-initial", read_fsr() & fsr_mask, 10);
	double_ops();
	float_ops();
	unary_ops();
	rounding_modes();
	register_file();
	compiled();
	rt_puts("end fpu\n");
}
