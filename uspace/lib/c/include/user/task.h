// The task: its identifier, its name, and killing tasks.
#pragma once

#include <stdint.h>

uint64_t task_get_id();
long task_set_name(const char *name);
long task_kill(uint64_t id);
// Ends every thread of the task.
[[noreturn]] void task_exit();
