// The ELF loader's areas: one per loadable segment, served on demand from the image.
#include <lib/elf.h>
#include <mm/as.h>

bool elf_area_create(as_t *as, unsigned int flags, uintptr_t base, size_t size,
    const elf_header_t *header, const elf_segment_header_t *segment)
{
	mem_backend_data_t data = {};
	data.elf = const_cast<elf_header_t *>(header);
	data.segment = const_cast<elf_segment_header_t *>(segment);
	return as_area_create(as, flags, size, base, AS_AREA_ATTR_NONE, &elf_backend, &data) !=
	    nullptr;
}
