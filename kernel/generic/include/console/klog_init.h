// Exporting the kernel log to user space: its frames and where to find them.
#pragma once

#include <ddi/ddi.h>

extern parea_t klog_parea;

// Once, after the sysinfo tree and the device-driver interface exist.
void klog_init();
