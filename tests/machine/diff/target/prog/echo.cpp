// Console input the way the kernel's hypervisor console reads it: CONS_GETCHAR, polled, with
// EWOULDBLOCK while nothing is there. Echoes whole lines until a line holding only ".".
#include "bare.h"

extern "C" void prog_main()
{
	rt_puts("echo: lines until a lone .\n");
	char line[128];
	unsigned n = 0;
	for (;;) {
		hv::Result r = hv::fast_call(CONS_GETCHAR);
		if (r.status == HV_EWOULDBLOCK)
			continue;
		if (r.status != HV_EOK || r.ret1 > 0xff) {
			// a failure, or a BREAK (-1) or HUP (-2) from the console
			rt_puts("getchar status ");
			rt_dec(r.status);
			rt_puts(" char ");
			rt_hex(r.ret1);
			rt_putc('\n');
			break;
		}
		char c = static_cast<char>(r.ret1);
		if (c != '\n') {
			if (n < sizeof line)
				line[n++] = c;
			continue;
		}
		rt_puts("got \"");
		for (unsigned i = 0; i < n; i++)
			rt_putc(line[i]);
		rt_puts("\" (");
		rt_dec(n);
		rt_puts(")\n");
		if (n == 1 && line[0] == '.')
			break;
		n = 0;
	}
	rt_puts("bye\n");
}
