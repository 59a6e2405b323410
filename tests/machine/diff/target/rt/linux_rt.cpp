// Linux user runtime for qemu-sparc64: output through write(1, ...), end through exit_group.
#include "rt.h"

namespace
{

constexpr long sys_exit_group = 188;
constexpr long sys_write = 4;
constexpr long sys_mmap = 71;

// 64-bit Linux system call: number in %g1, arguments in %o0..%o5, trap 0x6d; carry set on error.
long linux_syscall(
    long nr, long a0, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0)
{
	register long g1 asm("g1") = nr;
	register long o0 asm("o0") = a0;
	register long o1 asm("o1") = a1;
	register long o2 asm("o2") = a2;
	register long o3 asm("o3") = a3;
	register long o4 asm("o4") = a4;
	register long o5 asm("o5") = a5;
	asm volatile("ta 0x6d\n\t"
	             "bcs,a,pn %%xcc, 1f\n\t"
	             " sub %%g0, %%o0, %%o0\n"
	             "1:"
	             : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(o3), "+r"(o4), "+r"(o5), "+r"(g1)
	             :
	             : "memory", "cc");
	return o0;
}

char out_buf[4096];
unsigned out_len;

} // namespace

void rt_flush()
{
	unsigned done = 0;
	while (done < out_len) {
		long n = linux_syscall(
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
		linux_syscall(sys_exit_group, status);
}

void *rt_code_buffer(size_t bytes)
{
	constexpr long prot_rwx = 7, map_private_anonymous = 0x02 | 0x20;
	long p = linux_syscall(
	    sys_mmap, 0, static_cast<long>(bytes), prot_rwx, map_private_anonymous, -1, 0);
	if (p < 0 && p > -4096)
		rt_fail("mmap of the code buffer");
	return reinterpret_cast<void *>(p);
}

void rt_bench_begin() {}
void rt_bench_end() {}

extern "C" [[noreturn]] void linux_main()
{
	prog_main();
	rt_exit(0);
}
