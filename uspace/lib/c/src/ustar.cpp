// The ustar reader: every field is bounded by its width and every size checked against the
// archive, so a hostile header yields an error and never a read outside the archive.
#include <user/ustar.h>

namespace {

constexpr size_t kNameOff = 0, kNameLen = 100;
constexpr size_t kModeOff = 100, kModeLen = 8;
constexpr size_t kSizeOff = 124, kSizeLen = 12;
constexpr size_t kSumOff = 148, kSumLen = 8;
constexpr size_t kTypeOff = 156;
constexpr size_t kMagicOff = 257;
constexpr size_t kPrefixOff = 345, kPrefixLen = 155;

// An octal field: leading spaces, digits, then NUL or space to the end of the field.
bool octal(const uint8_t *field, size_t len, uint64_t *value)
{
	size_t i = 0;
	while (i < len && field[i] == ' ')
		i++;
	uint64_t v = 0;
	size_t digits = 0;
	for (; i < len && field[i] >= '0' && field[i] <= '7'; i++, digits++) {
		if (v >> 61)
			return false;
		v = v * 8 + (field[i] - '0');
	}
	for (; i < len; i++)
		if (field[i] != 0 && field[i] != ' ')
			return false;
	if (digits == 0)
		return false;
	*value = v;
	return true;
}

bool zero_block(const uint8_t *b)
{
	for (size_t i = 0; i < USTAR_BLOCK; i++)
		if (b[i])
			return false;
	return true;
}

// Appends at most len bytes of field (up to its first NUL) to out at *pos.
void append(char *out, size_t *pos, const uint8_t *field, size_t len)
{
	for (size_t i = 0; i < len && field[i] && *pos + 1 < USTAR_NAME_MAX; i++)
		out[(*pos)++] = static_cast<char>(field[i]);
	out[*pos] = 0;
}

bool same(const char *a, const char *b)
{
	while (*a && *a == *b)
		a++, b++;
	return *a == *b;
}

}  // namespace

ustar_result_t ustar_next(const uint8_t *archive, size_t length, size_t *offset,
    ustar_entry_t *entry)
{
	size_t off = *offset;
	if (off >= length || length - off < USTAR_BLOCK)
		return off >= length ? USTAR_END : USTAR_TRUNCATED;
	const uint8_t *h = archive + off;
	if (zero_block(h))
		return USTAR_END;

	static constexpr char magic[] = "ustar";
	for (size_t i = 0; i < 6; i++)
		if (h[kMagicOff + i] != static_cast<uint8_t>(magic[i]))
			return USTAR_BAD_HEADER;

	uint64_t sum_field;
	if (!octal(h + kSumOff, kSumLen, &sum_field))
		return USTAR_BAD_HEADER;
	uint64_t sum = 0;
	for (size_t i = 0; i < USTAR_BLOCK; i++)
		sum += (i >= kSumOff && i < kSumOff + kSumLen) ? ' ' : h[i];
	if (sum != sum_field)
		return USTAR_BAD_CHECKSUM;

	uint64_t size, mode;
	if (!octal(h + kSizeOff, kSizeLen, &size) || !octal(h + kModeOff, kModeLen, &mode))
		return USTAR_BAD_HEADER;
	size_t data = off + USTAR_BLOCK;
	if (size > length - data)
		return USTAR_TRUNCATED;

	size_t pos = 0;
	entry->name[0] = 0;
	if (h[kPrefixOff]) {
		append(entry->name, &pos, h + kPrefixOff, kPrefixLen);
		append(entry->name, &pos, reinterpret_cast<const uint8_t *>("/"), 1);
	}
	append(entry->name, &pos, h + kNameOff, kNameLen);
	entry->type = static_cast<char>(h[kTypeOff]);
	entry->size = size;
	entry->mode = mode;
	entry->data = archive + data;

	uint64_t blocks = (size + USTAR_BLOCK - 1) / USTAR_BLOCK;
	*offset = data + blocks * USTAR_BLOCK;
	return USTAR_OK;
}

ustar_result_t ustar_find(const uint8_t *archive, size_t length, const char *name,
    ustar_entry_t *entry)
{
	size_t off = 0;
	for (;;) {
		ustar_result_t rc = ustar_next(archive, length, &off, entry);
		if (rc == USTAR_END)
			return USTAR_NOT_FOUND;
		if (rc != USTAR_OK)
			return rc;
		if ((entry->type == '0' || entry->type == 0) && same(entry->name, name))
			return USTAR_OK;
	}
}

const char *ustar_error(ustar_result_t rc)
{
	switch (rc) {
	case USTAR_OK:
		return "no error";
	case USTAR_END:
		return "end of archive";
	case USTAR_NOT_FOUND:
		return "no such file";
	case USTAR_BAD_HEADER:
		return "not a ustar header";
	case USTAR_BAD_CHECKSUM:
		return "bad header checksum";
	case USTAR_TRUNCATED:
		return "entry reaches past the archive";
	}
	return "unknown error";
}
