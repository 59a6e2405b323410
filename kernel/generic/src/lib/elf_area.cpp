// The ELF loader's areas in an address space: created by the address-space layer.
#include <lib/elf.h>

bool elf_area_create(as_t *, unsigned int, uintptr_t, size_t, const elf_header_t *,
    const elf_segment_header_t *)
{
	// No address spaces yet, so no segment can have an area.
	return false;
}
