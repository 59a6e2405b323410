// Physical memory zones of this platform: one zone per range of the boot memory map.
#include <config.h>
#include <macros.h>
#include <mm/frame.h>

// Real start of RAM, recorded at entry.
extern "C" uintptr_t physmem_base;

// Configuration data of the zone at the start of RAM goes this far in, clear of its first frames.
constexpr uintptr_t FIRST_ZONE_CONF_OFFSET = 16 * 1024;

void frame_arch_init()
{
	if (config.cpu_active != 1)
		return;

	for (size_t i = 0; i < memmap.cnt; i++) {
		uint64_t start = memmap.zones[i].start;
		uint64_t size = memmap.zones[i].size;
		// An entry reaching past the top of the address space ends there.
		uint64_t end = size > UINT64_MAX - start ? UINT64_MAX : start + size;

		// Whole frames only; an entry holding none gives a count of 0, which makes no zone.
		uint64_t first = start > UINT64_MAX - (FRAME_SIZE - 1)
		    ? UINT64_MAX
		    : ALIGN_UP(start, FRAME_SIZE);
		uint64_t last = ALIGN_DOWN(end, FRAME_SIZE);
		size_t count = last > first ? ADDR2PFN(last - first) : 0;

		pfn_t confframe = ADDR2PFN(first);
		uintptr_t conf_hint = physmem_base + FIRST_ZONE_CONF_OFFSET;
		if (first == physmem_base && conf_hint < last)
			confframe = ADDR2PFN(conf_hint);

		zone_create(ADDR2PFN(first), count, confframe, 0);
	}

	frame_mark_unavailable(ADDR2PFN(physmem_base), 1);
}
