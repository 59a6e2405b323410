// Host stand-in for the platform part of an address space: nothing.
#pragma once

struct as_arch_t {
	int unused;
};
