// Names of the kernel's error codes.
#include <user/errno.h>

const char *str_error_name(long rc)
{
	switch (rc) {
	case EOK:
		return "EOK";
	case ENOENT:
		return "ENOENT";
	case ENOMEM:
		return "ENOMEM";
	case ELIMIT:
		return "ELIMIT";
	case EFORWARD:
		return "EFORWARD";
	case EPERM:
		return "EPERM";
	case EHANGUP:
		return "EHANGUP";
	case EPARTY:
		return "EPARTY";
	case EEXISTS:
		return "EEXISTS";
	case EBADMEM:
		return "EBADMEM";
	case ENOTSUP:
		return "ENOTSUP";
	case EADDRNOTAVAIL:
		return "EADDRNOTAVAIL";
	case EINVAL:
		return "EINVAL";
	case EBUSY:
		return "EBUSY";
	case EOVERFLOW:
		return "EOVERFLOW";
	case EINTR:
		return "EINTR";
	default:
		return "E?";
	}
}
