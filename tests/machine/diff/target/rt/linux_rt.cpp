// Linux user runtime for qemu-sparc64: output through write(1, ...), end through exit_group.
#include "rt.h"

namespace
{

constexpr long sys_exit_group = 188;
constexpr long sys_write = 4;

// 64-bit Linux system call: number in %g1, arguments in %o0..%o2, trap 0x6d; carry set on error.
long linux_syscall3(long nr, long a0, long a1, long a2)
{
	register long g1 asm("g1") = nr;
	register long o0 asm("o0") = a0;
	register long o1 asm("o1") = a1;
	register long o2 asm("o2") = a2;
	asm volatile("ta 0x6d\n\t"
	             "bcs,a,pn %%xcc, 1f\n\t"
	             " sub %%g0, %%o0, %%o0\n"
	             "1:"
	             : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(g1)
	             :
	             : "memory", "cc", "o3", "o4", "o5");
	return o0;
}

char out_buf[4096];
unsigned out_len;

} // namespace

void rt_flush()
{
	unsigned done = 0;
	while (done < out_len) {
		long n = linux_syscall3(
		    sys_write, 1, reinterpret_cast<long>(out_buf + done), out_len - done);
		if (n <= 0)
			break;
		done += static_cast<unsigned>(n);
	}
	out_len = 0;
}

void rt_putc(char c)
{
	if (out_len == sizeof out_buf)
		rt_flush();
	out_buf[out_len++] = c;
}

void rt_exit(int status)
{
	rt_flush();
	for (;;)
		linux_syscall3(sys_exit_group, status, 0, 0);
}

void rt_bench_begin() {}
void rt_bench_end() {}

extern "C" [[noreturn]] void linux_main()
{
	prog_main();
	rt_exit(0);
}
