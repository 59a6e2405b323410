// The device-driver calls with the capabilities CAPS (the program gives up the others first):
// every row says what it asks, which capabilities it needs, and what the kernel answers with
// and without them.
#include "utest.h"

#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/task.h>
#include <abi/as.h>
#include <abi/cap.h>
#include <abi/ddi.h>

using namespace utest;

namespace {

enum class op_t { GRANT, REVOKE, MAP, IOSPACE, IOSPACE_BADPTR };
enum class target_t { SELF, KERNEL, NONE };
// Physical ranges: the uptime page, the kernel log, the console's output ring, memory outside
// every zone, the log's second frame, the log and one frame more, a range from the log far past
// the end of memory.
enum class phys_t {
	NONE,
	CLOCK,
	KLOG,
	OUTBUF,
	DEVICE,
	KLOG_INNER,
	KLOG_LONGER,
	KLOG_STRADDLE,
	HUGE
};

struct row_t {
	const char *what;
	op_t op;
	target_t target;
	phys_t phys;
	unsigned needs;  // capabilities the call needs for the first answer
	long granted;
	long refused;
	uintptr_t va = 0;  // where a mapping goes (0: a fresh place per row)
};

constexpr unsigned ALL = CAP_CAP | CAP_MEM_MANAGER | CAP_IO_MANAGER | CAP_IRQ_REG;
constexpr uintptr_t PROGRAM_CODE = 0x10000;

const row_t rows[] = {
    {"grant nothing to itself", op_t::GRANT, target_t::SELF, phys_t::NONE, CAP_CAP, EOK, EPERM},
    {"grant nothing to the kernel", op_t::GRANT, target_t::KERNEL, phys_t::NONE, CAP_CAP, EOK,
        EPERM},
    {"grant to no task", op_t::GRANT, target_t::NONE, phys_t::NONE, CAP_CAP, ENOENT, EPERM},
    {"revoke nothing from itself", op_t::REVOKE, target_t::SELF, phys_t::NONE, CAP_CAP, EOK, EPERM},
    {"revoke from the kernel", op_t::REVOKE, target_t::KERNEL, phys_t::NONE, 0, EPERM, EPERM},
    {"revoke from no task", op_t::REVOKE, target_t::NONE, phys_t::NONE, 0, ENOENT, ENOENT},
    {"map the uptime page", op_t::MAP, target_t::SELF, phys_t::CLOCK, 0, EOK, EOK},
    {"map the kernel log", op_t::MAP, target_t::SELF, phys_t::KLOG, CAP_MEM_MANAGER, EOK, EPERM},
    {"map the output ring", op_t::MAP, target_t::SELF, phys_t::OUTBUF, CAP_MEM_MANAGER, EOK, EPERM},
    {"map device memory", op_t::MAP, target_t::SELF, phys_t::DEVICE, CAP_MEM_MANAGER, EOK, EPERM},
    {"map inside the log, not at its base", op_t::MAP, target_t::SELF, phys_t::KLOG_INNER, 0,
        ENOENT, ENOENT},
    {"map more frames than the log has", op_t::MAP, target_t::SELF, phys_t::KLOG_LONGER, 0, ENOENT,
        ENOENT},
    {"map from the log past the end of memory", op_t::MAP, target_t::SELF, phys_t::KLOG_STRADDLE, 0,
        EPERM, EPERM},
    {"map a size that overflows", op_t::MAP, target_t::SELF, phys_t::HUGE, 0, ENOMEM, ENOMEM},
    {"map over the program's code", op_t::MAP, target_t::SELF, phys_t::CLOCK, 0, ENOMEM, ENOMEM,
        PROGRAM_CODE},
    {"enable I/O space for itself", op_t::IOSPACE, target_t::SELF, phys_t::NONE, CAP_IO_MANAGER,
        EOK, EPERM},
    {"enable I/O space for no task", op_t::IOSPACE, target_t::NONE, phys_t::NONE, CAP_IO_MANAGER,
        ENOENT, EPERM},
    {"enable I/O space from a bad pointer", op_t::IOSPACE_BADPTR, target_t::SELF, phys_t::NONE, 0,
        EPERM, EPERM},
};

uint64_t value(const char *path)
{
	uint64_t v = 0;
	EXPECT_EQ(sysinfo_get_value(path, &v), EOK);
	return v;
}

uint64_t task_of(target_t t)
{
	switch (t) {
	case target_t::SELF:
		return task_get_id();
	case target_t::KERNEL:
		return 1;
	case target_t::NONE:
		break;
	}
	return 99999;
}

long run(const row_t &r, uintptr_t va)
{
	uint64_t klog = value("klog.faddr");
	uint64_t klog_pages = value("klog.pages");
	uint64_t task = task_of(r.target);
	switch (r.op) {
	case op_t::GRANT:
		return static_cast<long>(__syscall_cap_grant(task, 0));
	case op_t::REVOKE:
		return static_cast<long>(__syscall_cap_revoke(task, 0));
	case op_t::IOSPACE: {
		ddi_ioarg_t arg = {task, 0x1000, 0x100};
		return static_cast<long>(__syscall_iospace_enable(sysarg(&arg)));
	}
	case op_t::IOSPACE_BADPTR:
		return static_cast<long>(__syscall_iospace_enable(UNMAPPED));
	case op_t::MAP:
		break;
	}
	uint64_t pbase = 0, pages = 1;
	switch (r.phys) {
	case phys_t::CLOCK:
		pbase = value("clock.faddr");
		break;
	case phys_t::KLOG:
		pbase = klog;
		pages = klog_pages;
		break;
	case phys_t::OUTBUF:
		pbase = value("niagara.outbuf.address");
		break;
	case phys_t::DEVICE:
		pbase = 0x1000000000ul;
		break;
	case phys_t::KLOG_INNER:
		pbase = klog + 8192;
		break;
	case phys_t::KLOG_LONGER:
		pbase = klog;
		pages = klog_pages + 1;
		break;
	case phys_t::KLOG_STRADDLE:
		pbase = klog;
		pages = 1ul << 20;
		break;
	case phys_t::HUGE:
		pbase = klog;
		pages = 1ul << 60;
		break;
	case phys_t::NONE:
		break;
	}
	return static_cast<long>(__syscall_physmem_map(pbase, va, pages,
	    AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE));
}

}  // namespace

int main()
{
	static char name[16] = "ddi-";
	name[4] = static_cast<char>('0' + CAPS / 10);
	name[5] = static_cast<char>('0' + CAPS % 10);
	program = name;
	uint64_t me = task_get_id();

	// Giving up what this variant does not hold; only a holder of CAP_CAP may.
	if (CAPS != ALL)
		EXPECT_EQ(__syscall_cap_revoke(me, ALL & ~CAPS), EOK);

	uintptr_t next_va = 0x60000000;
	for (const row_t &r : rows) {
		uintptr_t va = r.va ? r.va : next_va;
		next_va += 0x1000000;
		long want = (CAPS & r.needs) == r.needs ? r.granted : r.refused;
		long got = run(r, va);
		if (got != want)
			printf("FAIL %s: %s with capabilities %#x: got %ld (%s), want %ld (%s)\n",
			    name, r.what, CAPS, got, str_error_name(got), want,
			    str_error_name(want));
		checks++;
		failures += got != want;
		// The uptime page reads as the clock, whoever mapped it.
		if (r.phys == phys_t::CLOCK && got == EOK) {
			volatile uint64_t *page = reinterpret_cast<volatile uint64_t *>(va);
			uint64_t up = value("system.uptime");
			EXPECT(page[0] <= up + 1 && page[0] + 1 >= up);
		}
	}

	// Device numbers: one after the other, never negative.
	long a = static_cast<long>(__syscall_device_assign_devno());
	long b = static_cast<long>(__syscall_device_assign_devno());
	EXPECT(a >= 0);
	EXPECT(b > a);
	return summary();
}
