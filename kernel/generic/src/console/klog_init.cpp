// Exporting the kernel log: its frames as a physical area privileged tasks may map, and sysinfo.
#include <console/klog_init.h>
#include <console/console.h>
#include <arch/mm/frame.h>
#include <arch/mm/page.h>
#include <debug.h>
#include <sysinfo/sysinfo.h>

parea_t klog_parea;

void klog_init()
{
	uintptr_t faddr = KA2PA(klog);
	ASSERT(static_cast<uintptr_t>(faddr) % FRAME_SIZE == 0);

	klog_parea.pbase = faddr;
	klog_parea.frames = KLOG_PAGES;
	klog_parea.unpriv = false;
	ddi_parea_register(&klog_parea);

	sysinfo_set_item_val("klog.faddr", nullptr, faddr);
	sysinfo_set_item_val("klog.pages", nullptr, KLOG_PAGES);
	klog_exported();
}
