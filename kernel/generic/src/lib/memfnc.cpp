// Memory copy, move, fill and compare.
#include <lib/memfnc.h>

// The loops below must stay loops: turned into calls to memcpy or memset they would call
// themselves.
#define LIB_MEM_BODY __attribute__((optimize("no-tree-loop-distribute-patterns")))

namespace {

using word_t = uint64_t __attribute__((may_alias));
using half_t = uint16_t __attribute__((may_alias));

constexpr bool word_aligned(const void *p)
{
	return (reinterpret_cast<uintptr_t>(p) & (sizeof(word_t) - 1)) == 0;
}

}  // namespace

LIB_MEM_BODY void *_memcpy(void *dst, const void *src, size_t cnt)
{
	auto *d = static_cast<uint8_t *>(dst);
	auto *s = static_cast<const uint8_t *>(src);

	if (word_aligned(d) && word_aligned(s)) {
		auto *dw = reinterpret_cast<word_t *>(d);
		auto *sw = reinterpret_cast<const word_t *>(s);
		size_t words = cnt / sizeof(word_t);
		for (size_t i = 0; i < words; i++)
			dw[i] = sw[i];
		d += words * sizeof(word_t);
		s += words * sizeof(word_t);
		cnt -= words * sizeof(word_t);
	}

	for (size_t i = 0; i < cnt; i++)
		d[i] = s[i];
	return dst;
}

void *memcpy(void *dst, const void *src, size_t cnt)
{
	return _memcpy(dst, src, cnt);
}

LIB_MEM_BODY void *memmove(void *dst, const void *src, size_t cnt)
{
	auto *d = static_cast<uint8_t *>(dst);
	auto *s = static_cast<const uint8_t *>(src);

	if (d == s || cnt == 0)
		return dst;

	uintptr_t da = reinterpret_cast<uintptr_t>(d);
	uintptr_t sa = reinterpret_cast<uintptr_t>(s);
	// Distances compared instead of end addresses, which could wrap at the top of memory.
	if ((sa > da && sa - da >= cnt) || (da > sa && da - sa >= cnt))
		return _memcpy(dst, src, cnt);

	if (sa > da) {
		for (size_t i = 0; i < cnt; i++)
			d[i] = s[i];
	} else {
		for (size_t i = cnt; i > 0; i--)
			d[i - 1] = s[i - 1];
	}
	return dst;
}

LIB_MEM_BODY void _memsetb(void *dst, size_t cnt, uint8_t x)
{
	auto *d = static_cast<uint8_t *>(dst);

	// Bytes up to the first word boundary, then whole words (a kernel stack or a page is
	// cleared 64 bytes a round), then the bytes left over.
	if (cnt >= 2 * sizeof(word_t)) {
		while (!word_aligned(d)) {
			*d++ = x;
			cnt--;
		}
		const uint64_t pattern = uint64_t{x} * 0x0101010101010101ull;
		auto *w = reinterpret_cast<word_t *>(d);
		size_t words = cnt / sizeof(word_t);
		for (; words >= 8; words -= 8, w += 8) {
			w[0] = pattern;
			w[1] = pattern;
			w[2] = pattern;
			w[3] = pattern;
			w[4] = pattern;
			w[5] = pattern;
			w[6] = pattern;
			w[7] = pattern;
		}
		for (; words > 0; words--)
			*w++ = pattern;
		d = reinterpret_cast<uint8_t *>(w);
		cnt &= sizeof(word_t) - 1;
	}

	for (size_t i = 0; i < cnt; i++)
		d[i] = x;
}

LIB_MEM_BODY void _memsetw(void *dst, size_t cnt, uint16_t x)
{
	auto *d = static_cast<half_t *>(dst);
	for (size_t i = 0; i < cnt; i++)
		d[i] = x;
}

void memsetb(void *dst, size_t cnt, uint8_t x)
{
	_memsetb(dst, cnt, x);
}

void memsetw(void *dst, size_t cnt, uint16_t x)
{
	_memsetw(dst, cnt, x);
}

void *memset(void *dst, int x, size_t cnt)
{
	_memsetb(dst, cnt, static_cast<uint8_t>(x));
	return dst;
}

int memcmp(const void *s1, const void *s2, size_t cnt)
{
	auto *a = static_cast<const uint8_t *>(s1);
	auto *b = static_cast<const uint8_t *>(s2);
	for (size_t i = 0; i < cnt; i++) {
		if (a[i] != b[i])
			return a[i] < b[i] ? -1 : 1;
	}
	return 0;
}
