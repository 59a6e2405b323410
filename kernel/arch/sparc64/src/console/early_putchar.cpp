// Output before any console device exists: straight to the hypervisor console.
#include <arch/sun4v/hypercall.h>
#include <console/console.h>

static void hv_putbyte(uint8_t byte)
{
	// A full output buffer takes nothing: offer the byte again.
	while (hypercall_fast(CONS_PUTCHAR, byte) == HV_EWOULDBLOCK)
		;
}

// The console takes bytes: a wide character goes out as its UTF-8 encoding. The hypervisor console
// is the one the console driver draws on later, so what is shown here is not shown again.
bool early_putchar(wchar_t ch)
{
	uint32_t c = static_cast<uint32_t>(ch);
	if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
		c = '?';
	if (c < 0x80) {
		hv_putbyte(static_cast<uint8_t>(c));
	} else if (c < 0x800) {
		hv_putbyte(static_cast<uint8_t>(0xc0 | (c >> 6)));
		hv_putbyte(static_cast<uint8_t>(0x80 | (c & 0x3f)));
	} else if (c < 0x10000) {
		hv_putbyte(static_cast<uint8_t>(0xe0 | (c >> 12)));
		hv_putbyte(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
		hv_putbyte(static_cast<uint8_t>(0x80 | (c & 0x3f)));
	} else {
		hv_putbyte(static_cast<uint8_t>(0xf0 | (c >> 18)));
		hv_putbyte(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3f)));
		hv_putbyte(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
		hv_putbyte(static_cast<uint8_t>(0x80 | (c & 0x3f)));
	}
	// Lines end as the console driver ends them, so a raw terminal starts each at its margin.
	if (c == '\n')
		hv_putbyte('\r');
	return true;
}
