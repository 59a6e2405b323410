// The kernel's string library, sorts and formatting engine on sparc64: prints a line for every
// case that fails and a summary, and exits with status 1 if any failed.
#include <lib/memfnc.h>
#include <lib/sort.h>
#include <lib/str.h>
#include <mm/slab.h>
#include <panic.h>
#include <print.h>

// The checks use the kernel's own formats, %b and o-prefixed octal among them.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-overflow"

namespace
{

long linux_syscall(long nr, long a0, long a1 = 0, long a2 = 0)
{
	register long g1 asm("g1") = nr;
	register long o0 asm("o0") = a0;
	register long o1 asm("o1") = a1;
	register long o2 asm("o2") = a2;
	asm volatile("ta 0x6d" : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(g1) : : "memory", "cc");
	return o0;
}

constexpr long SYS_WRITE = 4;
constexpr long SYS_EXIT_GROUP = 188;

void out(const char *s)
{
	linux_syscall(SYS_WRITE, 1, reinterpret_cast<long>(s), static_cast<long>(str_size(s)));
}

[[noreturn]] void leave(int status)
{
	linux_syscall(SYS_EXIT_GROUP, status);
	__builtin_unreachable();
}

int cases;
int failures;

void report(const char *what, const char *got, int ret, const char *want, int want_ret)
{
	cases++;
	if (str_cmp(got, want) == 0 && ret == want_ret)
		return;
	failures++;
	char line[512];
	snprintf(line, sizeof(line), "FAIL %s: got \"%s\" (%d), want \"%s\" (%d)\n", what, got, ret,
	    want, want_ret);
	out(line);
}

#define CHECK_FMT(want, fmt, ...)                                                                  \
	do {                                                                                       \
		char buf_[160];                                                                    \
		int ret_ = snprintf(buf_, sizeof(buf_), fmt __VA_OPT__(, ) __VA_ARGS__);           \
		report(fmt, buf_, ret_, want, static_cast<int>(str_size(want)));                   \
	} while (0)

#define CHECK_CUT(size, want, ret, fmt, ...)                                                       \
	do {                                                                                       \
		char buf_[size];                                                                   \
		int ret_ = snprintf(buf_, sizeof(buf_), fmt __VA_OPT__(, ) __VA_ARGS__);           \
		report(fmt " (cut)", buf_, ret_, want, ret);                                       \
	} while (0)

void check_formats()
{
	static const wchar_t wide[] = {'w', 0xE9, 0x20AC, 0};

	CHECK_FMT(
	    "[1] [ 02] [03 ] [004] [005]", "[%d] [%3.2d] [%-3.2d] [%2.3d] [%-2.3d]", 1, 2, 3, 4, 5);
	CHECK_FMT("[-1] [-02] [-03] [-004] [-005]", "[%d] [%3.2d] [%-3.2d] [%2.3d] [%-2.3d]", -1,
	    -2, -3, -4, -5);
	CHECK_FMT("[0x11] [0x012] [0x013] [0x00014] [0x00015]",
	    "[%#x] [%#5.3x] [%#-5.3x] [%#3.5x] [%#-3.5x]", 17, 18, 19, 20, 21);
	CHECK_FMT("[a] [  b] [c  ] [ d] [e ]", "[%c] [%3.2c] [%-3.2c] [%2.3c] [%-2.3c]", 'a', 'b',
	    'c', 'd', 'e');
	CHECK_FMT("  tex", "%*.*s", 5, 3, "text");
	CHECK_FMT("42   |", "%*d|", -5, 42);
	CHECK_FMT(
	    "-56 256 -25536 -2147483648", "%hhd %hhd %hd %d", 200, 256, 40000, -2147483647 - 1);
	CHECK_FMT(
	    "3000000000 -9223372036854775808", "%ld %ld", 3000000000L, -9223372036854775807L - 1);
	CHECK_FMT("18446744073709551615 4294967295", "%llu %u", ~0ULL, -1);
	CHECK_FMT("12345 -5", "%zu %zd", static_cast<size_t>(12345), static_cast<size_t>(-5));
	CHECK_FMT("0x123456789abcdef0 0x89abcdef 0xabcd 0xab", "%#lx %#x %#hx %#hhx",
	    0x123456789abcdef0UL, 0x89abcdefU, 0xabcd, 0xab);
	CHECK_FMT("o10 0b101 FF", "%#o %#b %X", 8, 5, 255);
	CHECK_FMT("0x0000000000001234 0X00000000DEADBEEF", "%p %P",
	    reinterpret_cast<void *>(0x1234), reinterpret_cast<void *>(0xdeadbeefUL));
	CHECK_FMT("+5  5 00042 -0042", "%+d % d %05d %05d", 5, 5, 42, -42);
	CHECK_FMT("(NULL) (NULL)", "%s %ls", static_cast<const char *>(nullptr),
	    static_cast<const wchar_t *>(nullptr));
	CHECK_FMT("w\xC3\xA9\xE2\x82\xAC|  w\xC3\xA9|", "%ls|%4.2ls|", wide, wide);
	CHECK_FMT("\xE2\x82\xAC ? ?", "%lc %lc %c", static_cast<wchar_t>(0x20AC),
	    static_cast<wchar_t>(0x110000), 0xE9);
	CHECK_FMT("100% %q", "100%% %q");
	CHECK_FMT("1 two 3 4", "%d %s %c %lu", 1, "two", '3', 4UL); // mixed sizes in one list

	CHECK_CUT(4, "a\xC3\xA9", 6, "%s",
	    "a\xC3\xA9"
	    "bcd");
	CHECK_CUT(1, "", 6,
	    "a\xC3\xA9"
	    "bcd");
	CHECK_CUT(5, "ab", 6, "a%sc", "b\xE2\x82\xAC");
	CHECK_CUT(4, "w\xC3\xA9", 6, "%ls", wide);
}

void check_strings()
{
	char buf[8];
	str_cpy(buf, 3, "a\xC3\xA9");
	report("str_cpy into 3", buf, 0, "a", 0);
	str_cpy(buf, 4, "a\xC3\xA9");
	report("str_cpy into 4", buf, 0, "a\xC3\xA9", 0);

	size_t off = 0;
	wchar_t ch = str_decode("\xF0\x9F\x98\x80", &off, STR_NO_LIMIT);
	char got[32];
	snprintf(got, sizeof(got), "%#x %zu", static_cast<unsigned>(ch), off);
	report("str_decode", got, 0, "0x1f600 4", 0);

	struct num_t {
		const char *s;
		unsigned base;
		bool strict;
		const char *want; // "rc value end"
	};
	static const num_t nums[] = {
	    {"  +0x1F", 0, false, "0 31 7"},
	    {"-5", 0, false, "-14 5 2"},
	    {"12a", 0, true, "-14 12 2"},
	    {"018", 0, false, "0 1 2"},
	    {"0b101", 0, true, "0 5 5"},
	    {"18446744073709551615", 0, true, "0 18446744073709551615 20"},
	    {"18446744073709551616", 0, true, "-16 x 19"},
	};
	for (const auto &n : nums) {
		uint64_t value = 0;
		char *end = nullptr;
		errno_t rc = str_uint64(n.s, &end, n.base, n.strict, &value);
		if (rc == EOVERFLOW)
			snprintf(got, sizeof(got), "%d x %ld", rc, end - n.s);
		else
			snprintf(got, sizeof(got), "%d %lu %ld", rc, value, end - n.s);
		report(n.s, got, 0, n.want, 0);
	}
}

int long_cmp(const void *a, const void *b, void *)
{
	long x = *static_cast<const long *>(a);
	long y = *static_cast<const long *>(b);
	return x < y ? -1 : x > y ? 1 : 0;
}

void check_memory_and_sorts()
{
	alignas(8) uint8_t src[40];
	alignas(8) uint8_t dst[40];
	for (unsigned i = 0; i < sizeof(src); i++)
		src[i] = static_cast<uint8_t>(i + 1);
	for (unsigned so = 0; so < 8; so++) {
		memsetb(dst, sizeof(dst), 0);
		memcpy(dst, src + so, 24);
		cases++;
		if (memcmp(dst, src + so, 24) != 0 || dst[24] != 0) {
			failures++;
			out("FAIL memcpy\n");
		}
	}
	memmove(src + 1, src, 16);
	cases++;
	if (src[1] != 1 || src[16] != 16) {
		failures++;
		out("FAIL memmove\n");
	}

	long v[] = {9, -3, 7, 7, 0, 12, -100, 5, 3, 1};
	bool ok = qsort(v, 10, sizeof(long), long_cmp, nullptr);
	char got[96];
	snprintf(got, sizeof(got), "%d %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", ok, v[0], v[1],
	    v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
	report("qsort", got, 0, "1 -100 -3 0 1 3 5 7 7 9 12", 0);
}

} // namespace

// The heap of this program: a small bump allocator; nothing here frees much.
alignas(16) uint8_t heap_pool[4096];
size_t heap_used;

void *malloc(size_t size, unsigned int)
{
	size = (size + 15) & ~static_cast<size_t>(15);
	if (heap_used + size > sizeof(heap_pool))
		return nullptr;
	void *p = heap_pool + heap_used;
	heap_used += size;
	return p;
}

void free(void *) {}

void panic_common(panic_category_t, istate_t *, int, uintptr_t, const char *fmt, ...)
{
	char line[256];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(line, sizeof(line), fmt, ap);
	va_end(ap);
	out("panic: ");
	out(line);
	out("\n");
	leave(2);
}

extern "C" [[noreturn]] void lib_check_main()
{
	check_formats();
	check_strings();
	check_memory_and_sorts();

	char line[64];
	snprintf(line, sizeof(line), "checked %d cases, %d failed\n", cases, failures);
	out(line);
	leave(failures == 0 ? 0 : 1);
}
