// Control flow as gcc compiles it: jump tables, calls through pointers, computed goto, tail
// calls, variadic functions, structures passed and returned by value, bit fields, and a small
// bytecode interpreter tying them together.
#include "rt.h"

#include <stdarg.h>

namespace
{

__attribute__((noinline)) u64 dense_switch(u64 k, u64 x)
{
	switch (k) {
	case 0:
		return x + 1;
	case 1:
		return x * 3;
	case 2:
		return x ^ 0x5555;
	case 3:
		return x << 4;
	case 4:
		return x >> 2;
	case 5:
		return ~x;
	case 6:
		return x - 77;
	case 7:
		return x * x;
	case 8:
		return x | 0xf0f0;
	case 9:
		return x & 0x0ff0;
	case 10:
		return x / 7;
	case 11:
		return x % 13;
	default:
		return k;
	}
}

__attribute__((noinline)) u64 sparse_switch(u64 k)
{
	switch (k) {
	case 3:
		return 1;
	case 100:
		return 2;
	case 1000:
		return 3;
	case 0x10000:
		return 4;
	case 0xffffffff:
		return 5;
	case 0x8000000000000000:
		return 6;
	default:
		return 0;
	}
}

typedef u64 (*unary_fn)(u64);
__attribute__((noinline)) u64 f_inc(u64 x)
{
	return x + 1;
}
__attribute__((noinline)) u64 f_dbl(u64 x)
{
	return x * 2;
}
__attribute__((noinline)) u64 f_neg(u64 x)
{
	return -x;
}
__attribute__((noinline)) u64 f_rot(u64 x)
{
	return x << 13 | x >> 51;
}
const unary_fn table[] = {f_inc, f_dbl, f_neg, f_rot};

// Tail recursion: gcc turns it into a loop or a jump, at -O0 it stays a call chain.
__attribute__((noinline)) u64 gcd(u64 a, u64 b)
{
	return b == 0 ? a : gcd(b, a % b);
}

__attribute__((noinline)) u64 sum_varargs(int n, ...)
{
	va_list ap;
	va_start(ap, n);
	u64 s = 0;
	for (int i = 0; i < n; i++) {
		if (i % 3 == 2)
			s += static_cast<u64>(va_arg(ap, double) * 4);
		else
			s = s * 10 + va_arg(ap, u64);
	}
	va_end(ap);
	return s;
}

struct Small {
	u32 a;
	u16 b;
	u8 c;
};
struct Large {
	u64 v[6];
	double d;
};

__attribute__((noinline)) Small make_small(u32 x)
{
	return Small{x * 3, static_cast<u16>(x ^ 0xabcd), static_cast<u8>(x)};
}

__attribute__((noinline)) Large make_large(u64 seed, Large in)
{
	Large l = in;
	for (auto &v : l.v)
		v = v * 31 + seed++;
	l.d = in.d * 2 + static_cast<double>(seed);
	return l;
}

struct Bits {
	u64 a : 3;
	u64 b : 17;
	s64 c : 11;
	u64 d : 33;
};

// A stack machine: opcodes dispatched through computed goto.
enum Op : u8 { PUSH, ADD, MUL, DUP, SWAP, ROT, JNZ, DEC, HALT };

__attribute__((noinline)) u64 interpret(const u8 *code)
{
	static void *const labels[] = {&&op_push, &&op_add, &&op_mul, &&op_dup, &&op_swap, &&op_rot,
	    &&op_jnz, &&op_dec, &&op_halt};
	u64 stack[16];
	unsigned sp = 0;
	const u8 *pc = code;
#define NEXT goto *labels[*pc++]
	NEXT;
op_push:
	stack[sp++] = *pc++;
	NEXT;
op_add:
	sp--;
	stack[sp - 1] += stack[sp];
	NEXT;
op_mul:
	sp--;
	stack[sp - 1] *= stack[sp];
	NEXT;
op_dup:
	stack[sp] = stack[sp - 1];
	sp++;
	NEXT;
op_swap : {
	u64 t = stack[sp - 1];
	stack[sp - 1] = stack[sp - 2];
	stack[sp - 2] = t;
	NEXT;
}
op_rot : { // a b c -> b c a
	u64 a = stack[sp - 3];
	stack[sp - 3] = stack[sp - 2];
	stack[sp - 2] = stack[sp - 1];
	stack[sp - 1] = a;
	NEXT;
}
op_jnz : {
	u8 target = *pc++;
	if (stack[sp - 1] != 0)
		pc = code + target;
	NEXT;
}
op_dec:
	stack[sp - 1]--;
	NEXT;
op_halt:
#undef NEXT
	return sp > 1 ? stack[sp - 2] : stack[0];
}

} // namespace

extern "C" void prog_main()
{
	u64 h = 0;
	for (u64 k = 0; k < 14; k++)
		h = h * 31 + dense_switch(opaque(k), 1000 + k);
	rt_line("dense-switch", h);
	const u64 keys[] = {0, 3, 100, 999, 1000, 0x10000, 0xffffffff, 0x8000000000000000, 7};
	h = 0;
	for (u64 k : keys)
		h = h * 8 + sparse_switch(opaque(k));
	rt_line("sparse-switch", h);
	u64 x = 1;
	for (unsigned i = 0; i < 64; i++)
		x = table[(x + i) % 4](x);
	rt_line("fn-pointers", x);
	rt_line("gcd", gcd(opaque(0x7fffffffUL * 36), 0x7fffffffUL * 60));
	rt_line("varargs", sum_varargs(7, 1UL, 2UL, 2.5, 4UL, 5UL, 0.25, 7UL));
	Small s = make_small(opaque(0x12345u));
	rt_line("small-struct", static_cast<u64>(s.a) << 24 | static_cast<u64>(s.b) << 8 | s.c);
	Large in{};
	for (unsigned i = 0; i < 6; i++)
		in.v[i] = i * 0x101;
	in.d = 1.5;
	Large l = make_large(opaque(9UL), in);
	h = 0;
	for (u64 v : l.v)
		h = h * 131 + v;
	rt_line("large-struct", h);
	rt_line("large-struct-d", __builtin_bit_cast(u64, l.d));
	Bits b{};
	b.a = opaque(5UL);
	b.b = opaque(0x1abcdUL);
	b.c = static_cast<s64>(opaque(-300L));
	b.d = opaque(0x1deadbeefUL);
	u64 raw;
	memcpy(&raw, &b, 8);
	rt_line("bitfields", raw);
	rt_line("bitfield-c", static_cast<u64>(static_cast<s64>(b.c)));
	// [acc n] -> [acc*n n-1] until n = 0: n! and, with ADD, 1 + ... + n.
	const u8 factorial[] = {PUSH, 1, PUSH, 20, DUP, ROT, MUL, SWAP, DEC, JNZ, 4, HALT};
	const u8 triangle[] = {PUSH, 0, PUSH, 200, DUP, ROT, ADD, SWAP, DEC, JNZ, 4, HALT};
	rt_line("interpreter-factorial", interpret(factorial));
	rt_line("interpreter-triangle", interpret(triangle));
	rt_puts("end control\n");
}
