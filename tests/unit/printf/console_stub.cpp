// Test stand-ins for putchar and the interrupt-disabling lock: output is captured, locking
// recorded.
#include "console_stub.h"

#include "kernel_names.h"
#include <synch/spinlock.h>

// The kernel's putchar as the host test program names it. Declared here rather than through the
// console header, whose stdin and stdout would meet the host's.
void kernel_putchar(wchar_t ch);

namespace console_stub
{

state_t state;

std::string text()
{
	std::string s;
	for (wchar_t ch : state.out) {
		auto c = static_cast<uint32_t>(ch);
		if (ch < 0 || c > 0x10FFFF) {
			s += "<?>";
		} else if (c < 0x80) {
			s += static_cast<char>(c);
		} else if (c < 0x800) {
			s += static_cast<char>(0xC0 | (c >> 6));
			s += static_cast<char>(0x80 | (c & 0x3F));
		} else if (c < 0x10000) {
			s += static_cast<char>(0xE0 | (c >> 12));
			s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			s += static_cast<char>(0x80 | (c & 0x3F));
		} else {
			s += static_cast<char>(0xF0 | (c >> 18));
			s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
			s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			s += static_cast<char>(0x80 | (c & 0x3F));
		}
	}
	return s;
}

} // namespace console_stub

void kernel_putchar(wchar_t ch)
{
	console_stub::state.out.push_back(ch);
	if (!console_stub::state.held)
		console_stub::state.chars_outside_lock++;
}

void irq_spinlock_lock(irq_spinlock_t *lock, bool irq_dis)
{
	auto &s = console_stub::state;
	s.locks++;
	s.held = true;
	s.irq_dis = irq_dis;
	s.lock = lock;
}

void irq_spinlock_unlock(irq_spinlock_t *lock, bool irq_res)
{
	auto &s = console_stub::state;
	s.unlocks++;
	s.held = false;
	s.irq_res = irq_res;
	s.lock = lock;
}
