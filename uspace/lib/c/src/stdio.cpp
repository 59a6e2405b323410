// Formatted output: a small vsnprintf, and printf over sys_klog.
#include <user/stdio.h>
#include <user/string.h>
#include <user/syscall.h>
#include <stdint.h>

namespace {

struct out_t {
	char *buf;
	size_t size;
	size_t len;
};

void emit(out_t &o, char c)
{
	if (o.len + 1 < o.size)
		o.buf[o.len] = c;
	o.len++;
}

void emit_padded(out_t &o, const char *s, size_t n, int width, bool left, char pad)
{
	int fill = width > static_cast<int>(n) ? width - static_cast<int>(n) : 0;
	if (!left) {
		while (fill-- > 0)
			emit(o, pad);
	}
	for (size_t i = 0; i < n; i++)
		emit(o, s[i]);
	if (left) {
		while (fill-- > 0)
			emit(o, ' ');
	}
}

void emit_number(out_t &o, uint64_t v, bool negative, unsigned base, bool upper, int width,
    bool left, bool zero, const char *prefix)
{
	char digits[24];
	size_t n = 0;
	const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	do {
		digits[n++] = set[v % base];
		v /= base;
	} while (v);
	char text[48];
	size_t t = 0;
	if (negative)
		text[t++] = '-';
	for (const char *p = prefix; *p; p++)
		text[t++] = *p;
	size_t head = t;
	int min_digits = zero && !left ? width - static_cast<int>(head) : 0;
	for (int i = static_cast<int>(n); i < min_digits && t < sizeof(text) - n; i++)
		text[t++] = '0';
	while (n)
		text[t++] = digits[--n];
	emit_padded(o, text, t, width, left, ' ');
}

}  // namespace

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	out_t o = {buf, size, 0};
	for (const char *p = fmt; *p; p++) {
		if (*p != '%') {
			emit(o, *p);
			continue;
		}
		p++;
		bool left = false, zero = false, alt = false;
		for (;; p++) {
			if (*p == '-')
				left = true;
			else if (*p == '0')
				zero = true;
			else if (*p == '#')
				alt = true;
			else
				break;
		}
		int width = 0;
		if (*p == '*') {
			width = va_arg(args, int);
			p++;
		}
		while (*p >= '0' && *p <= '9')
			width = width * 10 + (*p++ - '0');
		int precision = -1;
		if (*p == '.') {
			p++;
			precision = 0;
			if (*p == '*') {
				precision = va_arg(args, int);
				p++;
			}
			while (*p >= '0' && *p <= '9')
				precision = precision * 10 + (*p++ - '0');
		}
		int longs = 0;
		while (*p == 'l' || *p == 'z') {
			longs++;
			p++;
		}
		switch (*p) {
		case 'd':
		case 'i': {
			int64_t v = longs ? va_arg(args, int64_t) : va_arg(args, int);
			uint64_t mag =
			    v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
			emit_number(o, mag, v < 0, 10, false, width, left, zero, "");
			break;
		}
		case 'u':
		case 'x':
		case 'X':
		case 'o': {
			uint64_t v = longs ? va_arg(args, uint64_t) : va_arg(args, unsigned int);
			unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
			const char *prefix = alt && v != 0 ? (base == 16 ? (*p == 'X' ? "0X" : "0x")
			                                             : base == 8 ? "0"
			                                                         : "")
			                                   : "";
			emit_number(o, v, false, base, *p == 'X', width, left, zero, prefix);
			break;
		}
		case 'p':
			emit_number(o, reinterpret_cast<uintptr_t>(va_arg(args, void *)), false, 16,
			    false, width, left, zero, "0x");
			break;
		case 's': {
			const char *s = va_arg(args, const char *);
			if (!s)
				s = "(null)";
			size_t n =
			    precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : strlen(s);
			emit_padded(o, s, n, width, left, ' ');
			break;
		}
		case 'c': {
			char c = static_cast<char>(va_arg(args, int));
			emit_padded(o, &c, 1, width, left, ' ');
			break;
		}
		case '%':
			emit(o, '%');
			break;
		case '\0':
			p--;
			break;
		default:
			emit(o, '%');
			emit(o, *p);
			break;
		}
	}
	if (size > 0)
		buf[o.len < size ? o.len : size - 1] = '\0';
	return static_cast<int>(o.len);
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(buf, size, fmt, args);
	va_end(args);
	return n;
}

long klog_write(const void *buf, size_t size)
{
	return static_cast<long>(__syscall_klog(1, sysarg(buf), size));
}

int vprintf(const char *fmt, va_list args)
{
	char text[256];
	va_list copy;
	va_copy(copy, args);
	int n = vsnprintf(text, sizeof(text), fmt, copy);
	va_end(copy);
	if (n < 0)
		return n;
	if (static_cast<size_t>(n) < sizeof(text)) {
		klog_write(text, static_cast<size_t>(n));
		return n;
	}
	// A longer text: format it once more into a buffer of its own size on the stack, which is
	// small (8 KiB), so longer texts are cut.
	if (n > 4095)
		n = 4095;
	size_t len = static_cast<size_t>(n) + 1;
	char *big = static_cast<char *>(__builtin_alloca(len));
	vsnprintf(big, len, fmt, args);
	for (size_t off = 0; off < static_cast<size_t>(n); off += 256) {
		size_t chunk =
		    static_cast<size_t>(n) - off < 256 ? static_cast<size_t>(n) - off : 256;
		klog_write(big + off, chunk);
	}
	return n;
}

int printf(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int n = vprintf(fmt, args);
	va_end(args);
	return n;
}

int puts(const char *s)
{
	size_t n = strlen(s);
	klog_write(s, n);
	klog_write("\n", 1);
	return static_cast<int>(n + 1);
}
