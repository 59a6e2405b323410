// The queue for cross-processor interrupts (CPU mondos).
#pragma once

#define CPU_MONDO_NENTRIES 8
#define CPU_MONDO_ENTRY_SIZE 64
#define CPU_MONDO_QUEUE_SIZE (CPU_MONDO_NENTRIES * CPU_MONDO_ENTRY_SIZE)

void sun4v_ipi_init();
