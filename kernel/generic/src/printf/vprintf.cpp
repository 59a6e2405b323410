// Formatted and plain output to the console and the kernel log, a whole message under one lock.
#include <print.h>

#include <console/console.h>
#include <lib/str.h>
#include <printf/printf_core.h>

IRQ_SPINLOCK_INITIALIZE(printf_lock);

namespace {

int vprintf_str_write(const char *str, size_t size, void *)
{
	size_t offset = 0;
	size_t chars = 0;
	while (offset < size) {
		putchar(str_decode(str, &offset, size));
		chars++;
	}
	return static_cast<int>(chars);
}

int vprintf_wstr_write(const wchar_t *str, size_t size, void *)
{
	size_t chars = size / sizeof(wchar_t);
	for (size_t i = 0; i < chars; i++)
		putchar(str[i]);
	return static_cast<int>(chars);
}

}  // namespace

int puts(const char *str)
{
	size_t offset = 0;
	size_t chars = 0;
	wchar_t uc;
	while ((uc = str_decode(str, &offset, STR_NO_LIMIT)) != 0) {
		putchar(uc);
		chars++;
	}
	return static_cast<int>(chars);
}

int vprintf(const char *fmt, va_list ap)
{
	printf_spec_t ps = {vprintf_str_write, vprintf_wstr_write, nullptr};

	irq_spinlock_lock(&printf_lock, true);
	int ret = printf_core(fmt, &ps, ap);
	irq_spinlock_unlock(&printf_lock, true);

	return ret;
}

int printf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int ret = vprintf(fmt, ap);
	va_end(ap);
	return ret;
}
