// A task without capabilities maps the uptime page, reads it, and is killed when it writes it.
#include "utest.h"

#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/task.h>
#include <abi/as.h>
#include <abi/cap.h>

int main()
{
	uint64_t faddr = 0;
	sysinfo_get_value("clock.faddr", &faddr);
	__syscall_cap_revoke(task_get_id(),
	    CAP_CAP | CAP_MEM_MANAGER | CAP_IO_MANAGER | CAP_IRQ_REG);
	uintptr_t va = 0x60000000;
	long rc =
	    static_cast<long>(__syscall_physmem_map(faddr, va, 1, AS_AREA_READ | AS_AREA_WRITE));
	volatile uint64_t *page = reinterpret_cast<volatile uint64_t *>(va);
	printf("rowrite: mapped %ld, reads %s\n", rc,
	    page[0] == page[2] ? "the clock" : "something else");
	page[1] = 0;
	printf("rowrite: survived the write\n");
	return 0;
}
