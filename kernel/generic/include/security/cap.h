// Task capabilities: the bits that gate the privileged operations of drivers.
#pragma once

#include <typedefs.h>
#include <abi/cap.h>

struct task_t;

using cap_t = uint32_t;

void cap_set(task_t *task, cap_t caps);
cap_t cap_get(task_t *task);

sysarg_t sys_cap_grant(uint64_t taskid, cap_t caps);
sysarg_t sys_cap_revoke(uint64_t taskid, cap_t caps);
