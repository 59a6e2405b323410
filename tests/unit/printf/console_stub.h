// Test stand-ins for putchar and the interrupt-disabling lock: output is captured, locking
// recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace console_stub
{

struct state_t {
	std::vector<wchar_t> out;
	size_t locks = 0;
	size_t unlocks = 0;
	bool held = false;
	bool irq_dis = false; // as passed by the last lock
	bool irq_res = false; // as passed by the last unlock
	size_t chars_outside_lock = 0;
	const void *lock = nullptr; // the lock last taken
};

extern state_t state;

inline void reset()
{
	state = state_t{};
}

// The captured characters in UTF-8, each invalid one as "<?>".
std::string text();

} // namespace console_stub
