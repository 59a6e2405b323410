// The device-driver interface: physical memory areas user space may map, and device numbers.
#pragma once

#include <adt/list.h>
#include <typedefs.h>

using devno_t = int32_t;

// A physical area the kernel publishes. Owned by whoever registers it; never copied.
struct parea_t {
	link_t link;
	uint64_t pbase;  // frame-aligned; the table's key
	uint64_t frames;
	bool unpriv;  // tasks without CAP_MEM_MANAGER may map it
};

void ddi_init();
void ddi_parea_register(parea_t *parea);
// The registered area based exactly at pbase, or null.
parea_t *ddi_parea_find(uint64_t pbase);
devno_t device_assign_devno();
// Whether [pa, pa + size) lies inside one registered area that a task may map: any with
// CAP_MEM_MANAGER (privileged), else only the unprivileged ones.
[[nodiscard]] bool ddi_parea_covers(uint64_t pa, size_t size, bool privileged);

// The platform's part of enabling I/O space; the caller holds the task's lock.
[[nodiscard]] int ddi_iospace_enable_arch(struct task_t *task, uintptr_t ioaddr, size_t size);

sysarg_t sys_device_assign_devno();
sysarg_t sys_physmem_map(uintptr_t phys_base, uintptr_t virt_base, size_t pages, unsigned flags);
sysarg_t sys_iospace_enable(const void *uspace_io_arg);
