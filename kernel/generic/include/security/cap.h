// Task capabilities: the bits that gate the privileged operations of drivers.
#pragma once

#include <typedefs.h>

struct task_t;

using cap_t = uint32_t;

constexpr cap_t CAP_CAP = 1;          // grant to others, revoke
constexpr cap_t CAP_MEM_MANAGER = 2;  // map any registered area and memory outside the zones
constexpr cap_t CAP_IO_MANAGER = 4;   // enable I/O space for a task
constexpr cap_t CAP_IRQ_REG = 8;      // register IRQ notifications

void cap_set(task_t *task, cap_t caps);
cap_t cap_get(task_t *task);
