// Prints files of the RAM disk on the console: text as it is, anything else as a hex dump.
#include <srv/client.h>
#include <user/stdio.h>
#include <user/errno.h>
#include <user/start.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/ustar.h>
#include <abi/as.h>

namespace {

bool is_text(const uint8_t *d, uint64_t n)
{
	for (uint64_t i = 0; i < n; i++)
		if (d[i] < 0x20 && d[i] != '\n' && d[i] != '\t' && d[i] != '\r')
			return false;
	return true;
}

void dump(const uint8_t *d, uint64_t n)
{
	for (uint64_t off = 0; off < n; off += 16) {
		char line[80];
		int p = snprintf(line, sizeof(line), "%08lx ", off);
		for (uint64_t i = off; i < off + 16 && i < n; i++)
			p += snprintf(line + p, sizeof(line) - p, " %02x", d[i]);
		snprintf(line + p, sizeof(line) - p, "\n");
		console_printf("%s", line);
	}
}

}  // namespace

int main()
{
	if (program_argc() < 2) {
		console_printf("usage: cat FILE...\n");
		return 2;
	}
	uint64_t size = 0, phys = 0;
	if (sysinfo_get_value("rd.size", &size) != EOK ||
	    sysinfo_get_value("rd.address.physical", &phys) != EOK || size == 0) {
		console_printf("cat: there is no RAM disk\n");
		return 1;
	}
	uint64_t pages = (size + 8191) / 8192;
	uintptr_t virt = __syscall_as_get_unmapped_area(0x50000000, pages * 8192);
	if (static_cast<long>(__syscall_physmem_map(phys, virt, pages,
	        AS_AREA_READ | AS_AREA_CACHEABLE)) != EOK) {
		console_printf("cat: cannot map the RAM disk\n");
		return 1;
	}
	const uint8_t *rd = reinterpret_cast<const uint8_t *>(virt);
	int status = 0;
	for (int i = 1; i < program_argc(); i++) {
		ustar_entry_t e;
		ustar_result_t rc = ustar_find(rd, size, program_argv()[i], &e);
		if (rc != USTAR_OK) {
			console_printf("cat: %s: %s\n", program_argv()[i], ustar_error(rc));
			status = 1;
			continue;
		}
		if (is_text(e.data, e.size))
			console_write(e.data, e.size);
		else
			dump(e.data, e.size);
	}
	return status;
}
