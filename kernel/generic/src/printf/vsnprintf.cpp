// Formatted output into a caller's buffer, cut at character boundaries and always terminated.
#include <print.h>

#include <lib/memfnc.h>
#include <lib/str.h>
#include <printf/printf_core.h>

namespace {

struct vsnprintf_data_t {
	size_t size;  // of the buffer
	size_t len;   // bytes stored, terminator not counted
	char *dst;
};

int clamp_int(size_t n)
{
	return n > static_cast<size_t>(__INT_MAX__) ? __INT_MAX__ : static_cast<int>(n);
}

// Once something did not fit the buffer is full for good: a shorter piece that came later must
// not land behind the gap.
void truncate_here(vsnprintf_data_t *data)
{
	data->dst[data->len] = 0;
	data->len = data->size;
}

// Returns true when the buffer has no room for more text (and is terminated).
bool buffer_full(vsnprintf_data_t *data)
{
	size_t left = data->size - data->len;
	if (left == 0)
		return true;
	if (left == 1) {
		data->dst[data->size - 1] = 0;
		data->len = data->size;
		return true;
	}
	return false;
}

int vsnprintf_str_write(const char *str, size_t size, void *arg)
{
	auto *data = static_cast<vsnprintf_data_t *>(arg);

	if (buffer_full(data))
		return clamp_int(size);

	if (data->size - data->len <= size) {
		// The run does not fit with its terminator: store whole characters while they fit.
		size_t index = 0;
		while (index < size) {
			wchar_t uc = str_decode(str, &index, size);
			if (chr_encode(uc, data->dst, &data->len, data->size - 1) != EOK) {
				truncate_here(data);
				return clamp_int(size);
			}
		}
		data->dst[data->len] = 0;
		return clamp_int(size);
	}

	memcpy(data->dst + data->len, str, size);
	data->len += size;
	data->dst[data->len] = 0;
	return clamp_int(size);
}

size_t utf8_size(wchar_t ch)
{
	if (!chr_check(ch) || ch < 0x80)
		return 1;
	if (ch < 0x800)
		return 2;
	if (ch < 0x10000)
		return 3;
	return 4;
}

// Returns the bytes the characters take in UTF-8, so that the result of vsnprintf counts bytes
// of output for wide strings too. Invalid characters are stored as U_SPECIAL.
int vsnprintf_wstr_write(const wchar_t *str, size_t size, void *arg)
{
	auto *data = static_cast<vsnprintf_data_t *>(arg);
	size_t count = size / sizeof(wchar_t);

	size_t bytes = 0;
	for (size_t k = 0; k < count; k++)
		bytes += utf8_size(str[k]);

	for (size_t k = 0; k < count; k++) {
		if (buffer_full(data))
			return clamp_int(bytes);
		wchar_t ch = chr_check(str[k]) ? str[k] : U_SPECIAL;
		if (chr_encode(ch, data->dst, &data->len, data->size - 1) != EOK) {
			truncate_here(data);
			return clamp_int(bytes);
		}
	}

	if (data->len < data->size)
		data->dst[data->len] = 0;
	return clamp_int(bytes);
}

}  // namespace

int vsnprintf(char *str, size_t size, const char *fmt, va_list ap)
{
	vsnprintf_data_t data = {size, 0, str};
	printf_spec_t ps = {vsnprintf_str_write, vsnprintf_wstr_write, &data};

	if (size > 0)
		str[0] = 0;
	return printf_core(fmt, &ps, ap);
}

int snprintf(char *str, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int ret = vsnprintf(str, size, fmt, ap);
	va_end(ap);
	return ret;
}
