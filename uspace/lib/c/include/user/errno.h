// The kernel's error codes and their names.
#pragma once

#include <abi/errno.h>

// "EOK", "ENOENT", ...; "E?" for a value the kernel does not use.
const char *str_error_name(long rc);
