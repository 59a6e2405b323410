// The formatting engine: a format and its arguments handed out as UTF-8 and wide-character runs.
#include <printf/printf_core.h>

#include <lib/str.h>
#include <macros.h>

namespace
{

constexpr char digits_small[] = "0123456789abcdef";
constexpr char digits_big[] = "0123456789ABCDEF";
constexpr char nullstr[] = "(NULL)";
constexpr char invalch = U_SPECIAL;
constexpr char blanks[] = "                ";
constexpr char zeros[] = "0000000000000000";

enum : uint32_t {
	FLAG_PREFIX = 1u << 0,
	FLAG_SIGNED = 1u << 1,
	FLAG_ZEROPADDED = 1u << 2,
	FLAG_LEFTALIGNED = 1u << 3,
	FLAG_SHOWPLUS = 1u << 4,
	FLAG_SPACESIGN = 1u << 5,
	FLAG_BIGCHARS = 1u << 6,
	FLAG_NEGATIVE = 1u << 7,
};

enum class qualifier_t { BYTE, SHORT, INT, LONG, LONGLONG, SIZE, POINTER };

// The longest number is 64 binary digits; one more for the terminator.
constexpr size_t PRINT_NUMBER_BUFFER_SIZE = 64 + 1;

constexpr int INT_MAX_VALUE = __INT_MAX__;

// Hands text to the target, adds up what it reports and stops for good at the first failure.
class output_t
{
      public:
	explicit output_t(printf_spec_t *ps) : ps_(ps) {}

	bool failed() const { return failed_; }

	int result() const
	{
		int count = count_ > static_cast<size_t>(INT_MAX_VALUE) ? INT_MAX_VALUE
		                                                        : static_cast<int>(count_);
		return failed_ ? -count : count;
	}

	void str(const char *s, size_t size)
	{
		if (failed_ || size == 0)
			return;
		account(ps_->str_write(s, size, ps_->data));
	}

	void wstr(const wchar_t *s, size_t size)
	{
		if (failed_ || size == 0)
			return;
		account(ps_->wstr_write(s, size, ps_->data));
	}

	void spaces(int64_t n) { repeat(blanks, n); }
	void zero_digits(int64_t n) { repeat(zeros, n); }

      private:
	void account(int rv)
	{
		if (rv < 0)
			failed_ = true;
		else
			count_ += static_cast<size_t>(rv);
	}

	template <size_t N> void repeat(const char (&run)[N], int64_t n)
	{
		while (n > 0 && !failed_) {
			size_t chunk = min(static_cast<size_t>(n), N - 1);
			str(run, chunk);
			n -= static_cast<int64_t>(chunk);
		}
	}

	printf_spec_t *ps_;
	size_t count_ = 0;
	bool failed_ = false;
};

bool is_digit(wchar_t ch)
{
	return ch >= '0' && ch <= '9';
}

// Width and precision digits saturate instead of overflowing.
int add_digit(int value, wchar_t digit)
{
	int d = static_cast<int>(digit - '0');
	if (value > (INT_MAX_VALUE - d) / 10)
		return INT_MAX_VALUE;
	return value * 10 + d;
}

void print_char(output_t &out, signed char ch, int width, uint32_t flags)
{
	if (!(flags & FLAG_LEFTALIGNED))
		out.spaces(width - 1);
	if (ascii_check(ch)) {
		char c = ch;
		out.str(&c, 1);
	} else {
		out.str(&invalch, 1);
	}
	if (flags & FLAG_LEFTALIGNED)
		out.spaces(width - 1);
}

void print_wchar(output_t &out, wchar_t ch, int width, uint32_t flags)
{
	if (!(flags & FLAG_LEFTALIGNED))
		out.spaces(width - 1);
	if (chr_check(ch))
		out.wstr(&ch, sizeof(ch));
	else
		out.str(&invalch, 1);
	if (flags & FLAG_LEFTALIGNED)
		out.spaces(width - 1);
}

// The padding follows from the precision, not from what is printed.
void print_str(output_t &out, const char *s, int width, int precision, uint32_t flags)
{
	if (s == nullptr) {
		out.str(nullstr, sizeof(nullstr) - 1);
		return;
	}

	size_t p = precision == 0 ? str_length(s) : static_cast<size_t>(precision);
	int64_t w = static_cast<int64_t>(width) - static_cast<int64_t>(p);

	if (!(flags & FLAG_LEFTALIGNED))
		out.spaces(w);
	out.str(s, str_lsize(s, p));
	if (flags & FLAG_LEFTALIGNED)
		out.spaces(w);
}

void print_wstr(output_t &out, const wchar_t *s, int width, int precision, uint32_t flags)
{
	if (s == nullptr) {
		out.str(nullstr, sizeof(nullstr) - 1);
		return;
	}

	size_t p = precision == 0 ? wstr_length(s) : static_cast<size_t>(precision);
	int64_t w = static_cast<int64_t>(width) - static_cast<int64_t>(p);

	if (!(flags & FLAG_LEFTALIGNED))
		out.spaces(w);
	out.wstr(s, wstr_lsize(s, p));
	if (flags & FLAG_LEFTALIGNED)
		out.spaces(w);
}

void print_number(
    output_t &out, uint64_t number, int width, int precision, unsigned base, uint32_t flags)
{
	const char *digits = (flags & FLAG_BIGCHARS) ? digits_big : digits_small;

	// Built backwards from the least significant digit.
	char data[PRINT_NUMBER_BUFFER_SIZE];
	char *ptr = &data[PRINT_NUMBER_BUFFER_SIZE - 1];
	*ptr = 0;
	do {
		*--ptr = digits[number % base];
		number /= base;
	} while (number != 0);
	int64_t d = &data[PRINT_NUMBER_BUFFER_SIZE - 1] - ptr;

	// s: everything that is printed apart from padding.
	int64_t s = d;

	const char *prefix = "";
	size_t prefix_len = 0;
	if (flags & FLAG_PREFIX) {
		switch (base) {
		case 16:
			prefix = (flags & FLAG_BIGCHARS) ? "0X" : "0x";
			prefix_len = 2;
			break;
		case 8:
			prefix = "o";
			prefix_len = 1;
			break;
		case 2:
			prefix = "0b";
			prefix_len = 2;
			break;
		default:
			break;
		}
	}
	s += static_cast<int64_t>(prefix_len);

	char sgn = 0;
	if (flags & FLAG_SIGNED) {
		if (flags & FLAG_NEGATIVE)
			sgn = '-';
		else if (flags & FLAG_SHOWPLUS)
			sgn = '+';
		else if (flags & FLAG_SPACESIGN)
			sgn = ' ';
		if (sgn != 0)
			s++;
	}

	if (flags & FLAG_LEFTALIGNED)
		flags &= ~FLAG_ZEROPADDED;

	int64_t p = precision;
	int64_t w = width;
	if ((flags & FLAG_ZEROPADDED) && p == 0 && w > s)
		p = w - s + d;
	if (d > p)
		p = d;
	w -= p + s - d;

	if (!(flags & FLAG_LEFTALIGNED))
		out.spaces(w);
	if (sgn != 0)
		out.str(&sgn, 1);
	out.str(prefix, prefix_len);
	out.zero_digits(p - d);
	out.str(ptr, static_cast<size_t>(d));
	if (flags & FLAG_LEFTALIGNED)
		out.spaces(w);
}

} // namespace

int printf_core(const char *fmt, printf_spec_t *ps, va_list ap)
{
	output_t out(ps);

	size_t i = 0;   // offset of the character just decoded
	size_t nxt = 0; // offset of the one after it
	size_t j = 0;   // start of the pending run of literal text

	auto next = [&]() {
		i = nxt;
		return str_decode(fmt, &nxt, STR_NO_LIMIT);
	};

	while (!out.failed()) {
		wchar_t uc = next();
		if (uc == 0)
			break;
		if (uc != '%')
			continue;

		out.str(&fmt[j], i - j);
		j = i;

		uint32_t flags = 0;
		bool more_flags = true;
		while (more_flags) {
			uc = next();
			switch (uc) {
			case '#':
				flags |= FLAG_PREFIX;
				break;
			case '-':
				flags |= FLAG_LEFTALIGNED;
				break;
			case '+':
				flags |= FLAG_SHOWPLUS;
				break;
			case ' ':
				flags |= FLAG_SPACESIGN;
				break;
			case '0':
				flags |= FLAG_ZEROPADDED;
				break;
			default:
				more_flags = false;
				break;
			}
		}

		int width = 0;
		if (is_digit(uc)) {
			do {
				width = add_digit(width, uc);
				uc = next();
			} while (is_digit(uc));
		} else if (uc == '*') {
			int w = va_arg(ap, int);
			if (w < 0) {
				flags |= FLAG_LEFTALIGNED;
				w = (w == -INT_MAX_VALUE - 1) ? INT_MAX_VALUE : -w;
			}
			width = w;
			uc = next();
		}

		// Precision 0 means none.
		int precision = 0;
		if (uc == '.') {
			uc = next();
			if (is_digit(uc)) {
				do {
					precision = add_digit(precision, uc);
					uc = next();
				} while (is_digit(uc));
			} else if (uc == '*') {
				int p = va_arg(ap, int);
				precision = p < 0 ? 0 : p;
				uc = next();
			}
		}

		qualifier_t qualifier;
		switch (uc) {
		case 'h':
			uc = next();
			if (uc == 'h') {
				qualifier = qualifier_t::BYTE;
				uc = next();
			} else {
				qualifier = qualifier_t::SHORT;
			}
			break;
		case 'l':
			uc = next();
			if (uc == 'l') {
				qualifier = qualifier_t::LONGLONG;
				uc = next();
			} else {
				qualifier = qualifier_t::LONG;
			}
			break;
		case 'z':
			qualifier = qualifier_t::SIZE;
			uc = next();
			break;
		default:
			qualifier = qualifier_t::INT;
			break;
		}

		unsigned base = 10;
		bool number = true;
		switch (uc) {
		case 'c':
			if (qualifier == qualifier_t::LONG)
				print_wchar(
				    out, static_cast<wchar_t>(va_arg(ap, int)), width, flags);
			else
				print_char(
				    out, static_cast<signed char>(va_arg(ap, int)), width, flags);
			number = false;
			break;
		case 's':
			if (qualifier == qualifier_t::LONG)
				print_wstr(
				    out, va_arg(ap, const wchar_t *), width, precision, flags);
			else
				print_str(out, va_arg(ap, const char *), width, precision, flags);
			number = false;
			break;
		case 'P':
			flags |= FLAG_BIGCHARS;
			[[fallthrough]];
		case 'p':
			flags |= FLAG_PREFIX | FLAG_ZEROPADDED;
			base = 16;
			qualifier = qualifier_t::POINTER;
			break;
		case 'b':
			base = 2;
			break;
		case 'o':
			base = 8;
			break;
		case 'd':
		case 'i':
			flags |= FLAG_SIGNED;
			break;
		case 'u':
			break;
		case 'X':
			flags |= FLAG_BIGCHARS;
			[[fallthrough]];
		case 'x':
			base = 16;
			break;
		case '%':
			// The second percent sign starts the next literal run.
			j = i;
			continue;
		case 0:
			// The format ends inside a conversion: it is printed as it stands.
			goto end;
		default:
			// Unknown conversion: the sequence stays in the literal run and is printed
			// verbatim.
			continue;
		}

		if (number) {
			uint64_t value;
			unsigned bits;
			switch (qualifier) {
			case qualifier_t::BYTE:
				bits = 8;
				value = va_arg(ap, unsigned int);
				break;
			case qualifier_t::SHORT:
				bits = 16;
				value = va_arg(ap, unsigned int);
				break;
			case qualifier_t::INT:
				bits = 32;
				value = va_arg(ap, unsigned int);
				break;
			case qualifier_t::LONG:
				bits = 64;
				value = va_arg(ap, unsigned long);
				break;
			case qualifier_t::LONGLONG:
				bits = 64;
				value = va_arg(ap, unsigned long long);
				break;
			case qualifier_t::SIZE:
				bits = 64;
				value = va_arg(ap, size_t);
				break;
			case qualifier_t::POINTER:
			default:
				bits = 64;
				precision = 16;
				value = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
				break;
			}

			// The sign is the top bit of the modifier's width; the value itself is not
			// cut to it.
			if ((flags & FLAG_SIGNED) && (value & (1ull << (bits - 1))) != 0) {
				if (bits == 64) {
					value = 0 - value;
				} else {
					uint64_t mask = (1ull << bits) - 1;
					value = (mask & ~value) + 1;
				}
				flags |= FLAG_NEGATIVE;
			}

			print_number(out, value, width, precision, base, flags);
		}

		j = nxt;
	}

end:
	out.str(&fmt[j], i - j);
	return out.result();
}
