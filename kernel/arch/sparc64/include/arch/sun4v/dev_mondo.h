// Device interrupts: the device mondo queue of each processor and the sun4v interrupt sources.
#pragma once

#include <typedefs.h>
#include <arch/sun4v/hv_abi.h>
#include <ddi/irq.h>

// Entries of each processor's device mondo queue; one source is in it at most once.
#define DEV_MONDO_NENTRIES 8
#define DEV_MONDO_QUEUE_SIZE (DEV_MONDO_NENTRIES * QUEUE_ENTRY_SIZE)

void sun4v_dev_mondo_init();
// Points the source at this processor, sets it idle and enables it: EOK or the hypervisor's
// refusal as ENOENT.
[[nodiscard]] int sun4v_intr_enable(uint64_t sysino);
