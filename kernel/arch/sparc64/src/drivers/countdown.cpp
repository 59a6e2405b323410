// The countdown device: the kernel only tells a user-space driver where it is and lets its
// interrupt through; the driver maps the registers and services the device itself.
#include <arch/drivers/countdown.h>
#include <abi/errno.h>
#include <arch/mm/frame.h>
#include <arch/sun4v/countdown.h>
#include <arch/sun4v/dev_mondo.h>
#include <arch/sun4v/hypercall.h>
#include <arch/sun4v/md.h>
#include <ddi/ddi.h>
#include <ddi/irq.h>
#include <lib/str.h>
#include <print.h>
#include <sysinfo/sysinfo.h>

static parea_t countdown_parea;

static uint64_t be64(const uint8_t *p)
{
	uint64_t v = 0;
	for (unsigned i = 0; i < 8; i++)
		v = v << 8 | p[i];
	return v;
}

void countdown_init()
{
	md_node_t node = md_get_root();
	while (md_next_node(&node, "virtual-device")) {
		const char *compatible;
		if (!md_get_string_property(node, "compatible", &compatible) ||
		    str_cmp(compatible, COUNTDOWN_MD_COMPATIBLE) != 0)
			continue;
		uint64_t handle, ino, sysino;
		const uint8_t *reg;
		size_t reg_size;
		if (!md_get_integer_property(node, "cfg-handle", &handle) ||
		    !md_get_integer_property(node, "ino", &ino) ||
		    !md_get_data_property(node, "reg", &reg, &reg_size) || reg_size < 16) {
			printf("countdown: incomplete machine description node, ignored.\n");
			return;
		}
		uint64_t base = be64(reg), size = be64(reg + 8);
		if ((base | size) & (FRAME_SIZE - 1) || size == 0 || base + size < base) {
			printf(
			    "countdown: registers at %#lx (%#lx bytes) are not whole frames, ignored.\n",
			    base, size);
			return;
		}
		if (hypercall_fast(INTR_DEVINO2SYSINO, handle, ino, 0, 0, 0, &sysino) != HV_EOK ||
		    sysino > static_cast<uint64_t>(last_inr) || sun4v_intr_enable(sysino) != EOK) {
			printf(
			    "countdown: its interrupt (devino %#lx) cannot be enabled, ignored.\n",
			    ino);
			return;
		}
		countdown_parea.pbase = base;
		countdown_parea.frames = size / FRAME_SIZE;
		countdown_parea.unpriv = false;
		ddi_parea_register(&countdown_parea);
		sysinfo_set_item_val("countdown.address", nullptr, base);
		sysinfo_set_item_val("countdown.size", nullptr, size);
		sysinfo_set_item_val("countdown.inr", nullptr, sysino);
		return;
	}
}
