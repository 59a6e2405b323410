// Reading the kernel's sysinfo tree.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <abi/sysinfo.h>

sysinfo_tag_t sysinfo_get_tag(const char *path);
// EOK with the value, or the kernel's error (EINVAL: not a number).
long sysinfo_get_value(const char *path, uint64_t *value);
long sysinfo_get_data_size(const char *path, uint64_t *size);
// Copies at most size bytes into buf and stores how many were copied.
long sysinfo_get_data(const char *path, void *buf, size_t size, uint64_t *copied);
