// The boot arguments: one line of words the platform found at boot (on sun4v the machine
// description's "chosen" node, property "bootargs"), read by the subsystems that take options.
#pragma once

#include <typedefs.h>

// Longer lines are cut here (the terminator included).
constexpr size_t BOOTARGS_MAX = 256;

// Keeps a copy of args; the platform calls it once, before the kernel's subsystems start.
void bootargs_set(const char *args);
const char *bootargs();

// The word "key=VALUE" of the line, words parted by spaces or tabs: value points at VALUE inside
// the line and len is its length. False if no word has that key. The first such word holds.
[[nodiscard]] bool bootarg_find(const char *key, const char **value, size_t *len);
