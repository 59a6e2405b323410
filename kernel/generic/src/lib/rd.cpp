// The RAM disk: checks the image's header and publishes its data as a physical area.
#include <lib/rd.h>
#include <arch/mm/page.h>
#include <ddi/ddi.h>
#include <sysinfo/sysinfo.h>

static parea_t rd_parea;
static bool rd_registered = false;

static uint64_t rd_read(const uint8_t *field, size_t width, uint8_t data_type)
{
	uint64_t value = 0;
	for (size_t i = 0; i < width; i++) {
		size_t at = data_type == RD_DATA_LE ? width - 1 - i : i;
		value = (value << 8) | field[at];
	}
	return value;
}

int init_rd(const void *header_ptr, size_t size)
{
	const rd_header_t *header = static_cast<const rd_header_t *>(header_ptr);
	if (size < sizeof(rd_header_t))
		return RE_INVALID;

	if (header->magic[0] != 'Q' || header->magic[1] != 'R' || header->magic[2] != 'D' ||
	    header->magic[3] != 'K')
		return RE_INVALID;
	if (header->version != RD_VERSION)
		return RE_UNSUPPORTED;
	if (header->data_type != RD_DATA_LE && header->data_type != RD_DATA_BE)
		return RE_UNSUPPORTED;

	uint64_t hsize =
	    rd_read(header->header_size, sizeof(header->header_size), header->data_type);
	uint64_t dsize = rd_read(header->data_size, sizeof(header->data_size), header->data_type);

	if (hsize % RD_ALIGNMENT != 0 || dsize % RD_ALIGNMENT != 0)
		return RE_UNSUPPORTED;
	// The header lies inside the image, and the disk begins after it.
	if (hsize < sizeof(rd_header_t) || hsize > size)
		return RE_INVALID;
	// The disk is cut to what the image holds (compared without overflow).
	if (dsize > size - hsize)
		dsize = size - hsize;

	// One disk only: the first one stays published.
	if (rd_registered)
		return RE_UNSUPPORTED;
	rd_registered = true;

	uintptr_t data_pa = KA2PA(reinterpret_cast<uintptr_t>(header_ptr) + hsize);

	rd_parea.pbase = data_pa & ~static_cast<uint64_t>(RD_ALIGNMENT - 1);
	rd_parea.frames = dsize / RD_ALIGNMENT;
	rd_parea.unpriv = false;
	ddi_parea_register(&rd_parea);

	sysinfo_set_item_val("rd", nullptr, 1);
	sysinfo_set_item_val("rd.header_size", nullptr, hsize);
	sysinfo_set_item_val("rd.size", nullptr, dsize);
	sysinfo_set_item_val("rd.address.physical", nullptr, data_pa);

	return RE_OK;
}
