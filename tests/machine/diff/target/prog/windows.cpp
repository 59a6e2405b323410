// Register windows: deep and mutual recursion that spills and fills many times, calls with
// arguments on the stack, frames of varying size, and a walk of the frame chain after FLUSHW.
#include "rt.h"

namespace
{

// Many values live across the call keep locals and ins busy in every window.
__attribute__((noinline)) u64 deep(u64 n, u64 a, u64 b, u64 c)
{
	if (n == 0)
		return a ^ b ^ c;
	u64 x = a * 3 + n, y = b ^ (n << 7), z = c + (a >> 3);
	u64 r = deep(n - 1, y, z, x);
	return r + x * 5 + (y ^ z) + n;
}

__attribute__((noinline)) u64 ackermann(u64 m, u64 n)
{
	if (m == 0)
		return n + 1;
	if (n == 0)
		return ackermann(m - 1, 1);
	return ackermann(m - 1, ackermann(m, n - 1));
}

u64 odd_chain(u64 n, u64 acc);
__attribute__((noinline)) u64 even_chain(u64 n, u64 acc)
{
	return n == 0 ? acc : odd_chain(n - 1, acc * 7 + n) + 1;
}
__attribute__((noinline)) u64 odd_chain(u64 n, u64 acc)
{
	return n == 0 ? acc ^ 0x55 : even_chain(n - 1, acc * 13 + n) + 3;
}

// Twelve arguments: six in %o0..%o5, the rest in the caller's frame above the save area.
__attribute__((noinline)) u64 many_args(u64 depth, u64 a1, u64 a2, u64 a3, u64 a4, u64 a5, u64 a6,
    u64 a7, u64 a8, u64 a9, u64 a10, u64 a11)
{
	if (depth == 0)
		return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 +
		       10 * a10 + 11 * a11;
	return many_args(depth - 1, a11, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10 + depth) ^ depth;
}

// Frames of different sizes: a local array whose size depends on the depth.
__attribute__((noinline)) u64 varying(u64 n)
{
	if (n == 0)
		return 1;
	volatile u64 buf[32];
	unsigned k = static_cast<unsigned>(n % 32) + 1;
	for (unsigned i = 0; i < k; i++)
		buf[i] = n * i;
	u64 r = varying(n - 1);
	for (unsigned i = 0; i < k; i++)
		r += buf[i];
	return r;
}

// Binary recursion: window traffic up and down many times (fib(24) makes ~75000 calls).
__attribute__((noinline)) u64 fib(u64 n)
{
	return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

// FLUSHW puts every window in memory; the saved %i6 chain must then lead through every frame of
// the recursion below, each save area holding that level's %i0 (depth) and %i1 (a marker). The
// recursion is written in assembly so that its frames do not depend on the optimiser.
u64 frame_walk_result;

} // namespace

extern "C" void walk_frames(u64 sp, u64 marker)
{
	asm volatile("flushw" : : : "memory");
	u64 frames = 0, depth_sum = 0;
	for (;;) {
		const u64 *save = reinterpret_cast<const u64 *>(sp + 2047);
		if (save[9] != marker || frames == 100000)
			break;
		depth_sum += save[8];
		sp = save[14];
		frames++;
	}
	frame_walk_result = frames << 32 | (depth_sum & 0xffffffff);
}

// u64 nest_asm(u64 depth, u64 marker): at depth 0 calls walk_frames(its own %sp, marker).
asm(R"(
	.text
	.align 4
	.type nest_asm, #function
nest_asm:
	save	%sp, -192, %sp
	brz,pn	%i0, 1f
	 mov	%i1, %o1
	call	nest_asm
	 sub	%i0, 1, %o0
	ret
	 restore %o0, 1, %o0
1:	call	walk_frames
	 mov	%sp, %o0
	ret
	 restore %g0, 0, %o0
	.size nest_asm, . - nest_asm
)");
extern "C" u64 nest_asm(u64 depth, u64 marker);

extern "C" void prog_main()
{
	const u64 depths[] = {1, 5, 6, 7, 8, 9, 16, 100, 1000, 3000};
	for (u64 d : depths) {
		rt_puts("deep ");
		rt_dec(d);
		rt_putc(' ');
		rt_hex(deep(opaque(d), 1, 2, 3));
		rt_putc('\n');
	}
	rt_line("ackermann(2,300)", ackermann(opaque(2UL), 300));
	rt_line("ackermann(3,5)", ackermann(opaque(3UL), 5));
	rt_line("even-odd(2001)", even_chain(opaque(2001UL), 1));
	const u64 arg_depths[] = {0, 1, 7, 40, 500};
	for (u64 d : arg_depths) {
		rt_puts("many-args ");
		rt_dec(d);
		rt_putc(' ');
		rt_hex(many_args(opaque(d), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
		rt_putc('\n');
	}
	rt_line("varying(700)", varying(opaque(700UL)));
	rt_line("fib(24)", fib(opaque(24UL)));
	const u64 walk_depths[] = {3, 20, 200};
	for (u64 d : walk_depths) {
		u64 calls = nest_asm(opaque(d), 0x5ca1ab1e0000d00d);
		rt_puts("walk ");
		rt_dec(d);
		rt_puts(" frames ");
		rt_dec(frame_walk_result >> 32);
		rt_puts(" depth-sum ");
		rt_dec(frame_walk_result & 0xffffffff);
		rt_puts(" returns ");
		rt_dec(calls);
		rt_putc('\n');
	}
	rt_puts("end windows\n");
}
