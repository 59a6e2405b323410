// Formatted output and the memory primitives gcc may call, common to both runtimes.
#include "rt.h"

void rt_puts(const char *s)
{
	while (*s)
		rt_putc(*s++);
}

void rt_hex(u64 v, unsigned digits)
{
	rt_putc('0');
	rt_putc('x');
	for (unsigned i = digits; i-- > 0;)
		rt_putc("0123456789abcdef"[(v >> (4 * i)) & 0xf]);
}

void rt_dec(u64 v)
{
	char buf[24];
	unsigned n = 0;
	do {
		buf[n++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v != 0);
	while (n > 0)
		rt_putc(buf[--n]);
}

void rt_line(const char *name, u64 v, unsigned digits)
{
	rt_puts(name);
	rt_putc(' ');
	rt_hex(v, digits);
	rt_putc('\n');
}

void rt_fail(const char *what)
{
	rt_puts("FAIL: ");
	rt_puts(what);
	rt_putc('\n');
	rt_exit(1);
}

// Plain byte loops (built with -fno-tree-loop-distribute-patterns so that gcc does not turn them
// back into calls to themselves).
extern "C" void *memcpy(void *dst, const void *src, size_t n)
{
	u8 *d = static_cast<u8 *>(dst);
	const u8 *s = static_cast<const u8 *>(src);
	while (n--)
		*d++ = *s++;
	return dst;
}

extern "C" void *memmove(void *dst, const void *src, size_t n)
{
	u8 *d = static_cast<u8 *>(dst);
	const u8 *s = static_cast<const u8 *>(src);
	if (d < s) {
		while (n--)
			*d++ = *s++;
	} else {
		while (n--)
			d[n] = s[n];
	}
	return dst;
}

extern "C" void *memset(void *dst, int c, size_t n)
{
	u8 *d = static_cast<u8 *>(dst);
	while (n--)
		*d++ = static_cast<u8>(c);
	return dst;
}

extern "C" int memcmp(const void *a, const void *b, size_t n)
{
	const u8 *x = static_cast<const u8 *>(a);
	const u8 *y = static_cast<const u8 *>(b);
	for (; n--; x++, y++)
		if (*x != *y)
			return *x < *y ? -1 : 1;
	return 0;
}
