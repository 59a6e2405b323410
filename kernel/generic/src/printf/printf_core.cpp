// The formatting engine: a format and its arguments handed out as UTF-8 and wide-character runs.
#include <printf/printf_core.h>

#include <lib/str.h>
#include <macros.h>

namespace {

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

	template <size_t N>
	void repeat(const char (&run)[N], int64_t n)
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

void print_number(output_t &out, uint64_t number, int width, int precision, unsigned base,
    uint32_t flags)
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

// Reads a format character by character, keeping where the last one began and ended.
class format_reader_t
{
      public:
	explicit format_reader_t(const char *fmt) : fmt_(fmt) {}

	wchar_t next()
	{
		at_ = after_;
		return str_decode(fmt_, &after_, STR_NO_LIMIT);
	}

	// Offsets of the character just read and of the one after it.
	size_t at() const { return at_; }
	size_t after() const { return after_; }
	const char *text(size_t offset) const { return fmt_ + offset; }

      private:
	const char *fmt_;
	size_t at_ = 0;
	size_t after_ = 0;
};

// One conversion specification as the format wrote it.
struct conversion_t {
	uint32_t flags;
	int width;
	int precision;  // 0: none
	qualifier_t qualifier;
	wchar_t conversion;  // 0 when the format ends inside the specification
};

uint32_t flag_of(wchar_t ch)
{
	switch (ch) {
	case '#':
		return FLAG_PREFIX;
	case '-':
		return FLAG_LEFTALIGNED;
	case '+':
		return FLAG_SHOWPLUS;
	case ' ':
		return FLAG_SPACESIGN;
	case '0':
		return FLAG_ZEROPADDED;
	default:
		return 0;
	}
}

// Parses what follows a '%', up to and including the conversion character; a '*' width or
// precision takes its argument here, before the converted one.
conversion_t parse_conversion(format_reader_t &fmt, va_list *ap)
{
	conversion_t conv = {0, 0, 0, qualifier_t::INT, 0};

	wchar_t uc = fmt.next();
	for (uint32_t flag; (flag = flag_of(uc)) != 0; uc = fmt.next())
		conv.flags |= flag;

	if (is_digit(uc)) {
		do {
			conv.width = add_digit(conv.width, uc);
			uc = fmt.next();
		} while (is_digit(uc));
	} else if (uc == '*') {
		int w = va_arg(*ap, int);
		if (w < 0) {
			conv.flags |= FLAG_LEFTALIGNED;
			w = (w == -INT_MAX_VALUE - 1) ? INT_MAX_VALUE : -w;
		}
		conv.width = w;
		uc = fmt.next();
	}

	if (uc == '.') {
		uc = fmt.next();
		if (is_digit(uc)) {
			do {
				conv.precision = add_digit(conv.precision, uc);
				uc = fmt.next();
			} while (is_digit(uc));
		} else if (uc == '*') {
			int p = va_arg(*ap, int);
			conv.precision = p < 0 ? 0 : p;
			uc = fmt.next();
		}
	}

	switch (uc) {
	case 'h':
		uc = fmt.next();
		if (uc == 'h') {
			conv.qualifier = qualifier_t::BYTE;
			uc = fmt.next();
		} else {
			conv.qualifier = qualifier_t::SHORT;
		}
		break;
	case 'l':
		uc = fmt.next();
		if (uc == 'l') {
			conv.qualifier = qualifier_t::LONGLONG;
			uc = fmt.next();
		} else {
			conv.qualifier = qualifier_t::LONG;
		}
		break;
	case 'z':
		conv.qualifier = qualifier_t::SIZE;
		uc = fmt.next();
		break;
	default:
		break;
	}

	conv.conversion = uc;
	return conv;
}

// Fetches an integer argument of the record's width and prints it in `base`.
void convert_integer(output_t &out, conversion_t conv, unsigned base, va_list *ap)
{
	uint64_t value;
	unsigned bits;
	switch (conv.qualifier) {
	case qualifier_t::BYTE:
		bits = 8;
		value = va_arg(*ap, unsigned int);
		break;
	case qualifier_t::SHORT:
		bits = 16;
		value = va_arg(*ap, unsigned int);
		break;
	case qualifier_t::INT:
		bits = 32;
		value = va_arg(*ap, unsigned int);
		break;
	case qualifier_t::LONG:
		bits = 64;
		value = va_arg(*ap, unsigned long);
		break;
	case qualifier_t::LONGLONG:
		bits = 64;
		value = va_arg(*ap, unsigned long long);
		break;
	case qualifier_t::SIZE:
		bits = 64;
		value = va_arg(*ap, size_t);
		break;
	case qualifier_t::POINTER:
	default:
		bits = 64;
		conv.precision = 16;
		value = reinterpret_cast<uintptr_t>(va_arg(*ap, void *));
		break;
	}

	// The sign is the top bit of the modifier's width; the value itself is not cut to it.
	if ((conv.flags & FLAG_SIGNED) && (value & (1ull << (bits - 1))) != 0) {
		if (bits == 64) {
			value = 0 - value;
		} else {
			uint64_t mask = (1ull << bits) - 1;
			value = (mask & ~value) + 1;
		}
		conv.flags |= FLAG_NEGATIVE;
	}

	print_number(out, value, conv.width, conv.precision, base, conv.flags);
}

// Converts the next argument as the record says; false if its conversion character is none
// (nothing is consumed then).
bool convert(output_t &out, conversion_t conv, va_list *ap)
{
	unsigned base = 10;
	switch (conv.conversion) {
	case 'c':
		if (conv.qualifier == qualifier_t::LONG)
			print_wchar(out, static_cast<wchar_t>(va_arg(*ap, int)), conv.width,
			    conv.flags);
		else
			print_char(out, static_cast<signed char>(va_arg(*ap, int)), conv.width,
			    conv.flags);
		return true;
	case 's':
		if (conv.qualifier == qualifier_t::LONG)
			print_wstr(out, va_arg(*ap, const wchar_t *), conv.width, conv.precision,
			    conv.flags);
		else
			print_str(out, va_arg(*ap, const char *), conv.width, conv.precision,
			    conv.flags);
		return true;
	case 'P':
		conv.flags |= FLAG_BIGCHARS;
		[[fallthrough]];
	case 'p':
		conv.flags |= FLAG_PREFIX | FLAG_ZEROPADDED;
		base = 16;
		conv.qualifier = qualifier_t::POINTER;
		break;
	case 'b':
		base = 2;
		break;
	case 'o':
		base = 8;
		break;
	case 'd':
	case 'i':
		conv.flags |= FLAG_SIGNED;
		break;
	case 'u':
		break;
	case 'X':
		conv.flags |= FLAG_BIGCHARS;
		[[fallthrough]];
	case 'x':
		base = 16;
		break;
	default:
		return false;
	}
	convert_integer(out, conv, base, ap);
	return true;
}

}  // namespace

int printf_core(const char *fmt, printf_spec_t *ps, va_list ap)
{
	output_t out(ps);
	format_reader_t rd(fmt);
	va_list args;
	va_copy(args, ap);

	size_t j = 0;  // start of the pending run of literal text

	while (!out.failed()) {
		wchar_t uc = rd.next();
		if (uc == 0)
			break;
		if (uc != '%')
			continue;

		out.str(rd.text(j), rd.at() - j);
		j = rd.at();

		conversion_t conv = parse_conversion(rd, &args);
		if (conv.conversion == '%') {
			// The second percent sign starts the next literal run.
			j = rd.at();
			continue;
		}
		if (conv.conversion == 0)
			break;  // the format ends inside a conversion: it is printed as it stands
		if (!convert(out, conv, &args))
			continue;  // unknown conversion: the sequence stays in the literal run,
			           // verbatim

		j = rd.after();
	}

	out.str(rd.text(j), rd.at() - j);
	va_end(args);
	return out.result();
}
