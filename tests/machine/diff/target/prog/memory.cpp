// Memory of every width: signed and unsigned loads, stores of each size at every aligned offset,
// FP loads and stores, alternate-space (little-endian and no-fault) accesses, block copies with
// every alignment, packed structures and prefetches.
#include "rt.h"

namespace
{

alignas(64) u8 pattern[256];
alignas(64) u8 scratch[512];
alignas(64) u8 src[300];
alignas(64) u8 dst[300];

u64 digest(const u8 *p, unsigned n)
{
	u64 h = 0xcbf29ce484222325UL;
	for (unsigned i = 0; i < n; i++) {
		h ^= p[i];
		h *= 0x100000001b3UL;
	}
	return h;
}

void loads()
{
	// Each load through a volatile pointer of its own type: one instruction of that width.
	u64 sums[7] = {};
	for (unsigned off = 0; off < 256; off++) {
		sums[0] += *reinterpret_cast<volatile u8 *>(pattern + off);
		sums[1] += static_cast<u64>(*reinterpret_cast<volatile s8 *>(pattern + off));
		if (off % 2 == 0) {
			sums[2] += *reinterpret_cast<volatile u16 *>(pattern + off);
			sums[3] +=
			    static_cast<u64>(*reinterpret_cast<volatile s16 *>(pattern + off));
		}
		if (off % 4 == 0) {
			sums[4] += *reinterpret_cast<volatile u32 *>(pattern + off);
			sums[5] +=
			    static_cast<u64>(*reinterpret_cast<volatile s32 *>(pattern + off));
		}
		if (off % 8 == 0)
			sums[6] += *reinterpret_cast<volatile u64 *>(pattern + off);
	}
	const char *names[] = {"ldub", "ldsb", "lduh", "ldsh", "lduw", "ldsw", "ldx"};
	for (unsigned i = 0; i < 7; i++)
		rt_line(names[i], sums[i]);
	// A few single values: sign extension of the top bit patterns.
	const unsigned offs[] = {0, 8, 0x80, 0xf8};
	for (unsigned off : offs) {
		rt_puts("at ");
		rt_hex(off, 2);
		rt_putc(' ');
		rt_hex(static_cast<u64>(*reinterpret_cast<volatile s8 *>(pattern + off + 7)));
		rt_putc(' ');
		rt_hex(static_cast<u64>(*reinterpret_cast<volatile s16 *>(pattern + off + 6)));
		rt_putc(' ');
		rt_hex(static_cast<u64>(*reinterpret_cast<volatile s32 *>(pattern + off + 4)));
		rt_putc(' ');
		rt_hex(*reinterpret_cast<volatile u64 *>(pattern + off));
		rt_putc('\n');
	}
}

void stores()
{
	for (unsigned width = 1; width <= 8; width *= 2) {
		memset(scratch, 0xa5, sizeof scratch);
		u64 v = 0x0123456789abcdefUL;
		for (unsigned off = 0; off + width <= 256; off += width) {
			u8 *p = scratch + 64 + off;
			switch (width) {
			case 1:
				*reinterpret_cast<volatile u8 *>(p) = static_cast<u8>(v);
				break;
			case 2:
				*reinterpret_cast<volatile u16 *>(p) = static_cast<u16>(v);
				break;
			case 4:
				*reinterpret_cast<volatile u32 *>(p) = static_cast<u32>(v);
				break;
			default:
				*reinterpret_cast<volatile u64 *>(p) = v;
				break;
			}
			v = v * 0x9e3779b97f4a7c15UL + off;
		}
		rt_puts("store width ");
		rt_dec(width);
		rt_putc(' ');
		rt_hex(digest(scratch, sizeof scratch));
		// Neighbours untouched, first stored bytes in big-endian order.
		rt_putc(' ');
		rt_hex(*reinterpret_cast<volatile u64 *>(scratch + 56));
		rt_putc(' ');
		rt_hex(*reinterpret_cast<volatile u64 *>(scratch + 64));
		rt_putc(' ');
		rt_hex(*reinterpret_cast<volatile u64 *>(scratch + 320));
		rt_putc('\n');
	}
}

void fp_memory()
{
	alignas(8) volatile float fs[8];
	alignas(8) volatile double ds[8];
	for (unsigned i = 0; i < 8; i++) {
		fs[i] = __builtin_bit_cast(float, static_cast<u32>(0x3f800000 + i * 0x01234567));
		ds[i] = __builtin_bit_cast(double, 0x4000000000000000UL + i * 0x0123456789abcdefUL);
	}
	u64 h = 0;
	for (unsigned i = 0; i < 8; i++) {
		float f = fs[7 - i];
		double d = ds[7 - i];
		fs[i] = f;
		ds[i] = d;
		h = h * 31 + __builtin_bit_cast(u32, f) + __builtin_bit_cast(u64, d);
	}
	rt_line("fp-memory", h);
	// ldfsr/stfsr and the 32-bit FP loads into both halves of a double register.
	alignas(8) u32 words[2] = {0x400921fb, 0x54442d18};
	double d;
	asm volatile("ld [%1], %%f8\n\tld [%1 + 4], %%f9\n\tfmovd %%f8, %0"
	             : "=e"(d)
	             : "r"(words)
	             : "f8", "f9");
	rt_line("ld-halves", __builtin_bit_cast(u64, d));
}

// Alternate space identifiers user code may use: primary (0x80), primary little-endian (0x88),
// primary no-fault (0x82) and its little-endian form (0x8a).
void alternate_space()
{
	u8 *p = pattern + 16;
	u64 v;
	asm volatile("lduba [%1] 0x80, %0" : "=r"(v) : "r"(p + 3));
	rt_line("lduba-p", v);
	asm volatile("ldsba [%1] 0x88, %0" : "=r"(v) : "r"(p + 0x70));
	rt_line("ldsba-pl", v);
	asm volatile("lduha [%1] 0x88, %0" : "=r"(v) : "r"(p + 2));
	rt_line("lduha-pl", v);
	asm volatile("ldsha [%1] 0x88, %0" : "=r"(v) : "r"(p + 0x70));
	rt_line("ldsha-pl", v);
	asm volatile("lduwa [%1] 0x88, %0" : "=r"(v) : "r"(p + 4));
	rt_line("lduwa-pl", v);
	asm volatile("ldswa [%1] 0x88, %0" : "=r"(v) : "r"(p + 0x70));
	rt_line("ldswa-pl", v);
	asm volatile("ldxa [%1] 0x88, %0" : "=r"(v) : "r"(p + 8));
	rt_line("ldxa-pl", v);
	asm volatile("ldxa [%1] 0x82, %0" : "=r"(v) : "r"(p + 8));
	rt_line("ldxa-pnf", v);
	asm volatile("lduwa [%1] 0x8a, %0" : "=r"(v) : "r"(p + 12));
	rt_line("lduwa-pnfl", v);
	memset(scratch, 0, 64);
	asm volatile("stxa %0, [%1] 0x88" : : "r"(0x0102030405060708UL), "r"(scratch) : "memory");
	asm volatile("stwa %0, [%1] 0x88"
	             :
	             : "r"(0x1112131415161718UL), "r"(scratch + 8)
	             : "memory");
	asm volatile("stha %0, [%1] 0x88" : : "r"(0x2122UL), "r"(scratch + 12) : "memory");
	asm volatile("stba %0, [%1] 0x88" : : "r"(0x31UL), "r"(scratch + 14) : "memory");
	asm volatile("stxa %0, [%1] 0x80"
	             :
	             : "r"(0x4142434445464748UL), "r"(scratch + 16)
	             : "memory");
	rt_line("sta-pl-0", *reinterpret_cast<volatile u64 *>(scratch));
	rt_line("sta-pl-8", *reinterpret_cast<volatile u64 *>(scratch + 8));
	rt_line("sta-p-16", *reinterpret_cast<volatile u64 *>(scratch + 16));
	// FP alternate loads and stores, little-endian.
	double d;
	asm volatile("ldda [%1] 0x88, %0" : "=e"(d) : "r"(p + 24));
	rt_line("ldda-pl", __builtin_bit_cast(u64, d));
	asm volatile("stda %0, [%1] 0x88" : : "e"(d), "r"(scratch + 24) : "memory");
	rt_line("stda-pl", *reinterpret_cast<volatile u64 *>(scratch + 24));
	float f;
	asm volatile("lda [%1] 0x88, %0" : "=f"(f) : "r"(p + 32));
	rt_line("lda-pl", __builtin_bit_cast(u32, f), 8);
}

// Block copies through the runtime's memcpy/memmove and the compiler's inline copies.
void copies()
{
	for (unsigned i = 0; i < sizeof src; i++)
		src[i] = static_cast<u8>(i * 7 + 3);
	u64 h = 0;
	for (unsigned so = 0; so < 8; so++)
		for (unsigned d_o = 0; d_o < 8; d_o++)
			for (unsigned n = 0; n < 40; n += 3) {
				memset(dst, 0, sizeof dst);
				memcpy(dst + d_o, src + so, n);
				h = h * 0x100000001b3UL ^ digest(dst, 64);
			}
	rt_line("memcpy", h);
	memcpy(dst, src, sizeof dst);
	memmove(dst + 5, dst, 200);
	memmove(dst + 210, dst + 215, 50);
	rt_line("memmove", digest(dst, sizeof dst));
	struct Big {
		u64 a[9];
		u32 b;
		u16 c;
		u8 d;
	};
	Big x{}, y{};
	for (unsigned i = 0; i < 9; i++)
		x.a[i] = i * 0x1111111111111111UL;
	x.b = 0xdeadbeef;
	x.c = 0xcafe;
	x.d = 0x5a;
	y = x;
	rt_line("struct-copy", digest(reinterpret_cast<const u8 *>(&y), sizeof y));
}

struct __attribute__((packed)) Packed {
	u8 tag;
	u32 word;
	u16 half;
	u64 dword;
	s16 shalf;
};

void packed()
{
	alignas(8) static u8 raw[64];
	for (unsigned i = 0; i < sizeof raw; i++)
		raw[i] = static_cast<u8>(0xf0 - i * 5);
	u64 h = 0;
	for (unsigned off = 0; off < 16; off++) {
		volatile Packed *p = reinterpret_cast<volatile Packed *>(raw + off);
		h = h * 31 + p->tag + p->word + p->half + p->dword + static_cast<u64>(p->shalf);
	}
	volatile Packed *q = reinterpret_cast<volatile Packed *>(raw + 3);
	q->word = 0x01020304;
	q->dword = 0x1122334455667788UL;
	q->shalf = -2;
	rt_line("packed-read", h);
	rt_line("packed-write", digest(raw, sizeof raw));
}

void prefetches()
{
	__builtin_prefetch(pattern, 0, 3);
	__builtin_prefetch(pattern + 64, 1, 0);
	__builtin_prefetch(reinterpret_cast<const void *>(0x10), 0, 0); // never faults
	rt_line("prefetch", pattern[64]);
}

} // namespace

extern "C" void prog_main()
{
	for (unsigned i = 0; i < 256; i++)
		pattern[i] = static_cast<u8>(i * 0x3b + (i >> 3));
	pattern[0x77] = 0x80;
	pattern[0xff] = 0xfe;
	loads();
	stores();
	fp_memory();
	alternate_space();
	copies();
	packed();
	prefetches();
	rt_puts("end memory\n");
}
