// Device-driver requests shared with user space.
#pragma once

#include <stdint.h>

// sys_iospace_enable's request: the task and the I/O range.
struct ddi_ioarg_t {
	uint64_t task_id;
	uint64_t ioaddr;
	uint64_t size;
};

static_assert(sizeof(ddi_ioarg_t) == 24);
