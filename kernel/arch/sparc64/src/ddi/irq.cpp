// The platform part of IRQ records: this platform's interrupt controller needs nothing in them.
#include <ddi/irq.h>

void irq_initialize_arch(irq_t *)
{
}
