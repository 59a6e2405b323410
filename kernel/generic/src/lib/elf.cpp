// The ELF loader: checks a boot image and describes its segments to the address space.
#include <lib/elf.h>
#include <abi/as.h>
#include <debug.h>

static const char *error_codes[] = {
    "no error",
    "invalid image",
    "address space error",
    "incompatible image",
    "unsupported image type",
    "irrecoverable error",
};

const char *elf_error(unsigned int rc)
{
	ASSERT(rc < sizeof(error_codes) / sizeof(char *));
	return error_codes[rc];
}

// Images are big-endian and may be misaligned in a test: read fields byte by byte.
static uint64_t elf_read(const void *field, size_t width)
{
	const uint8_t *p = static_cast<const uint8_t *>(field);
	uint64_t value = 0;
	for (size_t i = 0; i < width; i++)
		value = (value << 8) | p[i];
	return value;
}

#define ELF_FIELD(rec, name) elf_read(&(rec)->name, sizeof((rec)->name))

uint64_t elf_entry(const elf_header_t *header)
{
	return ELF_FIELD(header, e_entry);
}

// True when [offset, offset + length) lies inside an image of size bytes.
static bool elf_within(uint64_t offset, uint64_t length, size_t size)
{
	return offset <= size && length <= size - offset;
}

static int elf_load_segment(const elf_header_t *header, size_t size,
    const elf_segment_header_t *segment, as_t *as)
{
	uint64_t offset = ELF_FIELD(segment, p_offset);
	uint64_t vaddr = ELF_FIELD(segment, p_vaddr);
	uint64_t filesz = ELF_FIELD(segment, p_filesz);
	uint64_t memsz = ELF_FIELD(segment, p_memsz);
	uint64_t align = ELF_FIELD(segment, p_align);
	uint32_t pflags = static_cast<uint32_t>(ELF_FIELD(segment, p_flags));

	if (align > 1 && offset % align != vaddr % align)
		return EE_INVALID;
	// Pages are served straight from the image, so file and memory must agree within a page.
	if (offset % USPACE_PAGE_SIZE != vaddr % USPACE_PAGE_SIZE)
		return EE_INVALID;
	if (filesz > memsz || !elf_within(offset, filesz, size))
		return EE_INVALID;
	// A segment running past the end of the address space fits no area.
	if (memsz > 0 && vaddr + (memsz - 1) < vaddr)
		return EE_MEMORY;

	unsigned int area_flags = AS_AREA_CACHEABLE;
	if (pflags & PF_X)
		area_flags |= AS_AREA_EXEC;
	if (pflags & PF_W)
		area_flags |= AS_AREA_WRITE;
	if (pflags & PF_R)
		area_flags |= AS_AREA_READ;

	uintptr_t base = vaddr & ~static_cast<uint64_t>(USPACE_PAGE_SIZE - 1);
	size_t area_size = vaddr + memsz - base;

	if (!elf_area_create(as, area_flags, base, area_size, header, segment))
		return EE_MEMORY;
	return EE_OK;
}

int elf_load(const elf_header_t *header, size_t size, as_t *as, unsigned int flags)
{
	if (size < sizeof(elf_header_t))
		return EE_INVALID;

	const uint8_t *ident = header->e_ident;
	if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
		return EE_INVALID;

	if (ident[5] != ELFDATA2MSB || ELF_FIELD(header, e_machine) != EM_SPARCV9 ||
	    ident[6] != EV_CURRENT || ELF_FIELD(header, e_version) != EV_CURRENT ||
	    ident[4] != ELFCLASS64 ||
	    ELF_FIELD(header, e_phentsize) != sizeof(elf_segment_header_t) ||
	    ELF_FIELD(header, e_shentsize) != 64)
		return EE_INCOMPATIBLE;

	if (ELF_FIELD(header, e_type) != ET_EXEC)
		return EE_UNSUPPORTED;
	if (reinterpret_cast<uintptr_t>(header) % USPACE_PAGE_SIZE != 0)
		return EE_UNSUPPORTED;

	uint64_t phoff = ELF_FIELD(header, e_phoff);
	uint64_t phnum = ELF_FIELD(header, e_phnum);
	if (!elf_within(phoff, phnum * sizeof(elf_segment_header_t), size))
		return EE_INVALID;
	// The backend reads the program headers in place with ordinary loads.
	if (phoff % alignof(elf_segment_header_t) != 0)
		return EE_INVALID;

	const uint8_t *image = reinterpret_cast<const uint8_t *>(header);
	for (uint64_t i = 0; i < phnum; i++) {
		const elf_segment_header_t *segment =
		    reinterpret_cast<const elf_segment_header_t *>(
		        image + phoff + i * sizeof(elf_segment_header_t));

		switch (ELF_FIELD(segment, p_type)) {
		case PT_NULL:
		case PT_NOTE:
		case PT_PHDR:
			break;
		case PT_DYNAMIC:
		case PT_INTERP:
			if (!(flags & ELD_F_LOADER))
				return EE_LOADER;
			break;
		case PT_LOAD: {
			int rc = elf_load_segment(header, size, segment, as);
			if (rc != EE_OK)
				return rc;
			break;
		}
		default:
			return EE_UNSUPPORTED;
		}
	}

	return EE_OK;
}
