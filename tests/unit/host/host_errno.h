// The kernel's error codes in a test program: the host's values of the same names give way.
// Include after the host headers and before kernel headers.
#pragma once

#include <cerrno>

#undef ENOENT
#undef ENOMEM
#undef EPERM
#undef ENOTSUP
#undef EADDRNOTAVAIL
#undef EINVAL
#undef EBUSY
#undef EOVERFLOW
#undef EINTR
