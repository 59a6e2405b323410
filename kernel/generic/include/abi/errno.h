// Error codes of the kernel, shared with user space: success is zero, errors are small negatives.
#pragma once

#define EOK 0
#define ENOENT (-1)
#define ENOMEM (-2)
#define ELIMIT (-3)
#define EFORWARD (-5)
#define EPERM (-6)
#define EHANGUP (-7)
#define EPARTY (-8)
#define EEXISTS (-9)
#define EBADMEM (-10)
#define ENOTSUP (-11)
#define EADDRNOTAVAIL (-12)
#define EINVAL (-14)
#define EBUSY (-15)
#define EOVERFLOW (-16)
#define EINTR (-17)

#ifdef __cplusplus
using errno_t = int;
#endif
