// Task capabilities, shared with user space: the bits that gate the privileged operations of
// drivers.
#pragma once

constexpr unsigned int CAP_CAP = 1;          // grant to others, revoke
constexpr unsigned int CAP_MEM_MANAGER = 2;  // map any registered area and memory outside the zones
constexpr unsigned int CAP_IO_MANAGER = 4;   // enable I/O space for a task
constexpr unsigned int CAP_IRQ_REG = 8;      // register IRQ notifications
