// Sysinfo item kinds as sys_sysinfo_get_tag reports them.
#pragma once

enum sysinfo_tag_t : unsigned int {
	SYSINFO_TAG_UNDEFINED = 0,  // missing, intermediate, or unreadable path
	SYSINFO_TAG_VAL = 1,        // a number (also a computed one)
	SYSINFO_TAG_DATA = 2,       // a data block (also a computed one)
};

// The longest path user space may name, without its terminator.
constexpr unsigned long SYSINFO_PATH_MAX = 2048;
