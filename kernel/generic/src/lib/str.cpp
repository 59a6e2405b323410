// UTF-8 strings and wide strings: decoding, encoding, measuring, comparing, copying, numbers.
#include <lib/str.h>

#include <debug.h>
#include <macros.h>
#include <mm/slab.h>

namespace {

constexpr uint8_t CONT_MASK = 0xc0;
constexpr uint8_t CONT_BITS = 0x80;
constexpr unsigned CONT_DATA_WIDTH = 6;

// Value of a digit in bases up to 36, or 36 (never below a base) for anything else.
unsigned digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return static_cast<unsigned>(c - '0');
	if (c >= 'a' && c <= 'z')
		return static_cast<unsigned>(c - 'a') + 10;
	if (c >= 'A' && c <= 'Z')
		return static_cast<unsigned>(c - 'A') + 10;
	return 36;
}

bool is_white(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

wchar_t str_decode(const char *str, size_t *offset, size_t size)
{
	if (*offset + 1 > size)
		return 0;

	uint8_t b0 = static_cast<uint8_t>(str[(*offset)++]);
	if ((b0 & 0x80) == 0)
		return b0;

	uint32_t ch;
	size_t cbytes;
	if ((b0 & 0xe0) == 0xc0) {
		ch = b0 & 0x1f;
		cbytes = 1;
	} else if ((b0 & 0xf0) == 0xe0) {
		ch = b0 & 0x0f;
		cbytes = 2;
	} else if ((b0 & 0xf8) == 0xf0) {
		ch = b0 & 0x07;
		cbytes = 3;
	} else {
		return U_SPECIAL;
	}

	if (*offset + cbytes > size)
		return U_SPECIAL;

	while (cbytes-- > 0) {
		uint8_t b = static_cast<uint8_t>(str[*offset]);
		// A terminator inside a sequence stays unread, so that decoding never runs past it.
		if (b == 0)
			return U_SPECIAL;
		(*offset)++;
		if ((b & CONT_MASK) != CONT_BITS)
			return U_SPECIAL;
		ch = (ch << CONT_DATA_WIDTH) | (b & 0x3f);
	}

	return static_cast<wchar_t>(ch);
}

errno_t chr_encode(wchar_t ch, char *str, size_t *offset, size_t size)
{
	if (*offset >= size)
		return EOVERFLOW;
	if (!chr_check(ch))
		return EINVAL;

	uint32_t cc = static_cast<uint32_t>(ch);
	size_t cbytes;
	uint8_t b0;
	if (cc < 0x80) {
		cbytes = 0;
		b0 = 0;
	} else if (cc < 0x800) {
		cbytes = 1;
		b0 = 0xc0;
	} else if (cc < 0x10000) {
		cbytes = 2;
		b0 = 0xe0;
	} else {
		cbytes = 3;
		b0 = 0xf0;
	}

	// The last byte of the sequence must land below size.
	if (*offset + cbytes >= size)
		return EOVERFLOW;

	for (size_t i = cbytes; i > 0; i--) {
		str[*offset + i] = static_cast<char>(CONT_BITS | (cc & 0x3f));
		cc >>= CONT_DATA_WIDTH;
	}
	str[*offset] = static_cast<char>(b0 | cc);
	*offset += cbytes + 1;
	return EOK;
}

size_t str_size(const char *str)
{
	size_t size = 0;
	while (str[size] != 0)
		size++;
	return size;
}

size_t wstr_size(const wchar_t *str)
{
	return wstr_length(str) * sizeof(wchar_t);
}

size_t str_length(const char *str)
{
	return str_nlength(str, STR_NO_LIMIT);
}

size_t str_nlength(const char *str, size_t size)
{
	size_t len = 0;
	size_t offset = 0;
	while (str_decode(str, &offset, size) != 0)
		len++;
	return len;
}

size_t wstr_length(const wchar_t *str)
{
	size_t len = 0;
	while (str[len] != 0)
		len++;
	return len;
}

size_t wstr_nlength(const wchar_t *str, size_t size)
{
	size_t limit = size / sizeof(wchar_t);
	size_t len = 0;
	while (len < limit && str[len] != 0)
		len++;
	return len;
}

size_t str_lsize(const char *str, size_t max_len)
{
	size_t len = 0;
	size_t offset = 0;
	size_t last = 0;
	while (len < max_len) {
		if (str_decode(str, &offset, STR_NO_LIMIT) == 0)
			break;
		len++;
		last = offset;
	}
	return last;
}

size_t wstr_lsize(const wchar_t *str, size_t max_len)
{
	size_t len = 0;
	while (len < max_len && str[len] != 0)
		len++;
	return len * sizeof(wchar_t);
}

int str_cmp(const char *s1, const char *s2)
{
	return str_lcmp(s1, s2, STR_NO_LIMIT);
}

int str_lcmp(const char *s1, const char *s2, size_t max_len)
{
	size_t off1 = 0;
	size_t off2 = 0;
	for (size_t len = 0; len < max_len; len++) {
		wchar_t c1 = str_decode(s1, &off1, STR_NO_LIMIT);
		wchar_t c2 = str_decode(s2, &off2, STR_NO_LIMIT);
		if (c1 < c2)
			return -1;
		if (c1 > c2)
			return 1;
		if (c1 == 0)
			break;
	}
	return 0;
}

const char *str_chr(const char *str, wchar_t ch)
{
	size_t offset = 0;
	size_t last = 0;
	wchar_t acc;
	while ((acc = str_decode(str, &offset, STR_NO_LIMIT)) != 0) {
		if (acc == ch)
			return str + last;
		last = offset;
	}
	return nullptr;
}

void str_cpy(char *dest, size_t size, const char *src)
{
	ASSERT(size > 0);
	str_ncpy(dest, size, src, STR_NO_LIMIT);
}

void str_ncpy(char *dest, size_t size, const char *src, size_t n)
{
	ASSERT(size > 0);

	size_t src_off = 0;
	size_t dest_off = 0;
	wchar_t ch;
	while ((ch = str_decode(src, &src_off, n)) != 0) {
		if (chr_encode(ch, dest, &dest_off, size - 1) != EOK)
			break;
	}
	dest[dest_off] = 0;
}

char *str_dup(const char *src)
{
	size_t size = str_size(src) + 1;
	char *dest = static_cast<char *>(malloc(size, 0));
	ASSERT(dest);
	str_cpy(dest, size, src);
	return dest;
}

char *str_ndup(const char *src, size_t n)
{
	size_t size = min(str_size(src), n);
	char *dest = static_cast<char *>(malloc(size + 1, 0));
	ASSERT(dest);
	str_ncpy(dest, size + 1, src, size);
	return dest;
}

void wstr_to_str(char *dest, size_t size, const wchar_t *src)
{
	ASSERT(size > 0);

	size_t src_idx = 0;
	size_t dest_off = 0;
	wchar_t ch;
	while ((ch = src[src_idx++]) != 0) {
		if (chr_encode(ch, dest, &dest_off, size - 1) != EOK)
			break;
	}
	dest[dest_off] = 0;
}

bool wstr_linsert(wchar_t *str, wchar_t ch, size_t pos, size_t max_pos)
{
	size_t len = wstr_length(str);
	if (pos > len || pos + 1 > max_pos)
		return false;

	// Move the terminator too: the caller has room for one more element after it.
	for (size_t i = len + 1; i > pos; i--)
		str[i] = str[i - 1];
	str[pos] = ch;
	return true;
}

bool wstr_remove(wchar_t *str, size_t pos)
{
	size_t len = wstr_length(str);
	if (pos >= len)
		return false;

	for (size_t i = pos + 1; i <= len; i++)
		str[i - 1] = str[i];
	return true;
}

errno_t str_uint64(const char *nptr, char **endptr, unsigned int base, bool strict,
    uint64_t *result)
{
	ASSERT(result != NULL);

	const char *p = nptr;
	auto set_end = [endptr](const char *at) {
		if (endptr != nullptr)
			*endptr = const_cast<char *>(at);
	};

	while (is_white(*p))
		p++;

	bool neg = false;
	if (*p == '-') {
		neg = true;
		p++;
	} else if (*p == '+') {
		p++;
	}

	if (base == 0) {
		base = 10;
		if (p[0] == '0') {
			switch (p[1]) {
			case 'b':
			case 'B':
				base = 2;
				p += 2;
				break;
			case 'o':
			case 'O':
				base = 8;
				p += 2;
				break;
			case 'd':
			case 'D':
			case 't':
			case 'T':
				base = 10;
				p += 2;
				break;
			case 'x':
			case 'X':
				base = 16;
				p += 2;
				break;
			default:
				// The zero stays as the first octal digit.
				base = 8;
				break;
			}
		}
	} else if (base < 2 || base > 36) {
		set_end(p);
		return EINVAL;
	}

	*result = 0;
	const char *start = p;
	unsigned digit;
	while ((digit = digit_value(*p)) < base) {
		if (*result > (UINT64_MAX - digit) / base) {
			set_end(p);
			return EOVERFLOW;
		}
		*result = *result * base + digit;
		p++;
	}

	if (p == start) {
		set_end(nptr);
		return EINVAL;
	}

	set_end(p);
	if (neg)
		return EINVAL;
	if (strict && *p != 0)
		return EINVAL;
	return EOK;
}

void order_suffix(uint64_t val, uint64_t *rv, char *suffix)
{
	constexpr uint64_t E3 = 1000ull;
	constexpr uint64_t E6 = E3 * 1000;
	constexpr uint64_t E9 = E6 * 1000;
	constexpr uint64_t E12 = E9 * 1000;
	constexpr uint64_t E15 = E12 * 1000;
	constexpr uint64_t E18 = E15 * 1000;
	constexpr uint64_t E19 = E18 * 10;

	if (val > E19) {
		*rv = val / E18;
		*suffix = 'E';
	} else if (val > E18) {
		*rv = val / E15;
		*suffix = 'P';
	} else if (val > E15) {
		*rv = val / E12;
		*suffix = 'T';
	} else if (val > E12) {
		*rv = val / E9;
		*suffix = 'G';
	} else if (val > E9) {
		*rv = val / E6;
		*suffix = 'M';
	} else if (val > E6) {
		*rv = val / E3;
		*suffix = 'k';
	} else {
		*rv = val;
		*suffix = ' ';
	}
}
