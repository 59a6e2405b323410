// UTF-8 strings and wide strings: decoding, encoding, measuring, comparing, copying, numbers.
#pragma once

#include <abi/errno.h>
#include <typedefs.h>

static_assert(sizeof(wchar_t) == 4, "wide characters are 32-bit code points");
static_assert(static_cast<wchar_t>(-1) < 0, "wide characters are signed");

// Replacement for every byte sequence that is not well-formed UTF-8.
constexpr wchar_t U_SPECIAL = '?';

// As a byte limit: decode up to the NUL.
constexpr size_t STR_NO_LIMIT = static_cast<size_t>(-1);

constexpr bool ascii_check(wchar_t ch)
{
	return ch >= 0 && ch <= 127;
}

constexpr bool chr_check(wchar_t ch)
{
	return ch >= 0 && ch <= 0x10ffff;
}

wchar_t str_decode(const char *str, size_t *offset, size_t size);
[[nodiscard]] errno_t chr_encode(wchar_t ch, char *str, size_t *offset, size_t size);

size_t str_size(const char *str);
size_t wstr_size(const wchar_t *str);
size_t str_length(const char *str);
size_t str_nlength(const char *str, size_t size);
size_t wstr_length(const wchar_t *str);
size_t wstr_nlength(const wchar_t *str, size_t size);
size_t str_lsize(const char *str, size_t max_len);
size_t wstr_lsize(const wchar_t *str, size_t max_len);

int str_cmp(const char *s1, const char *s2);
int str_lcmp(const char *s1, const char *s2, size_t max_len);
const char *str_chr(const char *str, wchar_t ch);

inline char *str_chr(char *str, wchar_t ch)
{
	return const_cast<char *>(str_chr(const_cast<const char *>(str), ch));
}

void str_cpy(char *dest, size_t size, const char *src);
void str_ncpy(char *dest, size_t size, const char *src, size_t n);
char *str_dup(const char *src);
char *str_ndup(const char *src, size_t n);
void wstr_to_str(char *dest, size_t size, const wchar_t *src);

bool wstr_linsert(wchar_t *str, wchar_t ch, size_t pos, size_t max_pos);
bool wstr_remove(wchar_t *str, size_t pos);

[[nodiscard]] errno_t str_uint64(const char *nptr, char **endptr, unsigned int base, bool strict,
    uint64_t *result);
void order_suffix(uint64_t val, uint64_t *rv, char *suffix);
