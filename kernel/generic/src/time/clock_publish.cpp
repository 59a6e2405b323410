// The uptime page for user space: a physical area every task may map, and its address.
#include <time/clock.h>
#include <arch/mm/page.h>
#include <ddi/ddi.h>
#include <sysinfo/sysinfo.h>

static parea_t clock_parea;

void clock_publish()
{
	uintptr_t faddr = KA2PA(reinterpret_cast<uintptr_t>(uptime));
	clock_parea.pbase = faddr;
	clock_parea.frames = 1;
	// Mapped read-only by tasks without CAP_MEM_MANAGER.
	clock_parea.unpriv = true;
	ddi_parea_register(&clock_parea);
	sysinfo_set_item_val("clock.faddr", nullptr, faddr);
}
