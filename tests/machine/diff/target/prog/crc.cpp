// Hash workloads: CRC32 (table and bitwise), Adler-32, FNV-1a, a sieve and a heap sort.
#include "rt.h"

namespace
{

constexpr unsigned buf_size = 16384;
u8 buf[buf_size];
u32 crc_table[256];
u32 words[2048];
u8 sieve[65536];

void make_table()
{
	for (u32 i = 0; i < 256; i++) {
		u32 c = i;
		for (int k = 0; k < 8; k++)
			c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
		crc_table[i] = c;
	}
}

u32 crc32_table(const u8 *p, unsigned n)
{
	u32 c = 0xffffffffu;
	for (unsigned i = 0; i < n; i++)
		c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
	return c ^ 0xffffffffu;
}

u32 crc32_bitwise(const u8 *p, unsigned n)
{
	u32 c = 0xffffffffu;
	for (unsigned i = 0; i < n; i++) {
		c ^= p[i];
		for (int k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
	}
	return ~c;
}

u32 adler32(const u8 *p, unsigned n)
{
	u32 a = 1, b = 0;
	for (unsigned i = 0; i < n; i++) {
		a = (a + p[i]) % 65521;
		b = (b + a) % 65521;
	}
	return (b << 16) | a;
}

u64 fnv1a64(const u8 *p, unsigned n)
{
	u64 h = 0xcbf29ce484222325UL;
	for (unsigned i = 0; i < n; i++) {
		h ^= p[i];
		h *= 0x100000001b3UL;
	}
	return h;
}

u64 sieve_primes(unsigned n, u64 *sum)
{
	memset(sieve, 1, n);
	sieve[0] = sieve[1] = 0;
	for (unsigned i = 2; i * i < n; i++)
		if (sieve[i])
			for (unsigned j = i * i; j < n; j += i)
				sieve[j] = 0;
	u64 count = 0, s = 0;
	for (unsigned i = 0; i < n; i++)
		if (sieve[i]) {
			count++;
			s += i;
		}
	*sum = s;
	return count;
}

void sift_down(u32 *a, unsigned start, unsigned end)
{
	unsigned root = start;
	while (2 * root + 1 < end) {
		unsigned child = 2 * root + 1;
		if (child + 1 < end && a[child] < a[child + 1])
			child++;
		if (a[root] >= a[child])
			return;
		u32 t = a[root];
		a[root] = a[child];
		a[child] = t;
		root = child;
	}
}

void heap_sort(u32 *a, unsigned n)
{
	for (unsigned i = n / 2; i-- > 0;)
		sift_down(a, i, n);
	for (unsigned end = n; end-- > 1;) {
		u32 t = a[0];
		a[0] = a[end];
		a[end] = t;
		sift_down(a, 0, end);
	}
}

} // namespace

extern "C" void prog_main()
{
	Rng rng(0x5eed);
	for (unsigned i = 0; i < buf_size; i++)
		buf[i] = static_cast<u8>(rng.next() >> 56);
	make_table();
	rt_line("crc32-table[1]", crc_table[1], 8);
	rt_line("crc32-table[255]", crc_table[255], 8);
	// The classic check value of "123456789".
	const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
	rt_line("crc32-check", crc32_table(check, 9), 8);
	const unsigned lengths[] = {1, 7, 64, 1000, buf_size};
	for (unsigned n : lengths) {
		rt_puts("len ");
		rt_dec(n);
		rt_putc('\n');
		rt_line(" crc32", crc32_table(buf, n), 8);
		rt_line(" crc32-bitwise", crc32_bitwise(buf, n), 8);
		rt_line(" adler32", adler32(buf, n), 8);
		rt_line(" fnv1a64", fnv1a64(buf, n));
	}
	u64 sum;
	rt_line("primes<65536", sieve_primes(65536, &sum), 8);
	rt_line("prime-sum", sum);
	for (auto &w : words)
		w = static_cast<u32>(rng.next());
	heap_sort(words, 2048);
	u64 h = 0;
	for (unsigned i = 0; i < 2048; i++) {
		if (i > 0 && words[i - 1] > words[i])
			rt_fail("heap sort order");
		h = h * 31 + words[i];
	}
	rt_line("sorted-min", words[0], 8);
	rt_line("sorted-max", words[2047], 8);
	rt_line("sorted-hash", h);
	rt_puts("end crc\n");
}
