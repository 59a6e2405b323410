// Every system call built so far, its results and its errors, grouped by the subsystem that
// answers it; every pointer argument also given an unmapped, a kernel, a hole or (for results)
// a read-only address.
#include "utest.h"

#include <user/malloc.h>
#include <user/start.h>
#include <user/string.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/task.h>
#include <user/thread.h>
#include <abi/as.h>
#include <abi/errno.h>
#include <abi/sysinfo.h>
#include <abi/uarg.h>

using namespace utest;

namespace {

// Read-only data: the text segment holds it.
alignas(8) const uint64_t read_only_word = 0x1234;
uint64_t *const READ_ONLY = const_cast<uint64_t *>(&read_only_word);

const uintptr_t bad_pointers[] = {0, UNMAPPED, KERNEL, HOLE};

long s(sysarg_t rc)
{
	return static_cast<long>(rc);
}

// A page of its own at a fixed place, and the unmapped page after it.
constexpr uintptr_t EDGE = 0x20000000;

void entry_state()
{
	// The kernel enters with the user argument (0 for an init task) and zero, the stack pointer
	// 176 bytes below the stack top minus the bias and 16 bytes.
	EXPECT_EQ(__entry_regs.o0, 0);
	EXPECT_EQ(__entry_regs.o1, 0);
	EXPECT_EQ(__entry_regs.sp, USTACK_ADDRESS + USTACK_SIZE - USTACK_BIAS - 16 - 176);
	EXPECT_EQ(__entry_regs.pc, reinterpret_cast<uintptr_t>(&_start));
	// The whole stack page is the task's, to its last byte.
	volatile uint8_t *low = reinterpret_cast<uint8_t *>(USTACK_ADDRESS);
	volatile uint8_t *top = reinterpret_cast<uint8_t *>(USTACK_ADDRESS + USTACK_SIZE - 1);
	*low = 0x5a;
	*top = 0xa5;
	EXPECT(*low == 0x5a && *top == 0xa5);
}

void platform_calls()
{
	// sys_tls_set hands its argument back.
	const sysarg_t values[] = {0, 1, 0x10000, ~sysarg_t{0}};
	for (sysarg_t v : values)
		EXPECT(__syscall_tls_set(v) == v);
	// sys_smc_coherence refuses only ranges over the first page.
	EXPECT_EQ(s(__syscall_smc_coherence(0, 1)), EINVAL);
	EXPECT_EQ(s(__syscall_smc_coherence(8191, 1)), EINVAL);
	EXPECT_EQ(s(__syscall_smc_coherence(8192, 8)), EOK);
	EXPECT_EQ(s(__syscall_smc_coherence(0x10000, 100)), EOK);
	EXPECT_EQ(s(__syscall_smc_coherence(~sysarg_t{0} - 10, 100)), EINVAL);
}

void console_calls()
{
	static const char hello[] = "syscalls: sys_klog writes this line\n";
	EXPECT_EQ(klog_write(hello, sizeof(hello) - 1), sizeof(hello) - 1);
	EXPECT_EQ(klog_write(nullptr, 0), 0);

	// 8192 bytes are one call; one more is refused and prints nothing. (The kernel prints the
	// text up to its first NUL, so only the first line shows.)
	char *big = static_cast<char *>(calloc(8193, 1));
	strcpy(big, "syscalls: klog of 8192 bytes\n");
	EXPECT_EQ(klog_write(big, 8192), 8192);
	strcpy(big, "syscalls: klog of 8193 bytes\n");
	EXPECT_EQ(klog_write(big, 8193), ELIMIT);
	free(big);

	for (uintptr_t p : bad_pointers)
		EXPECT_EQ(s(__syscall_klog(1, p, 4)), EPERM);
	// A text that runs off its area.
	EXPECT_EQ(s(__syscall_klog(1, EDGE + 8192 - 4, 8)), EPERM);
	EXPECT_EQ(s(__syscall_klog(1, EDGE + 8192 - 4, 4)), 4);

	// Handing the console to user space and back.
	EXPECT_EQ(s(__syscall_debug_disable_console()), 1);
	EXPECT_EQ(s(__syscall_debug_enable_console()), 1);
}

uint64_t thread_ran_as = 0;
volatile bool thread_done = false;

void record_thread(void *arg)
{
	*static_cast<uint64_t *>(arg) = thread_get_id();
	thread_done = true;
}

void thread_calls()
{
	uint64_t id = 0;
	EXPECT_EQ(s(__syscall_thread_get_id(sysarg(&id))), EOK);
	EXPECT(id > 0);
	for (uintptr_t p : bad_pointers)
		EXPECT_EQ(s(__syscall_thread_get_id(p)), EPERM);
	EXPECT_EQ(s(__syscall_thread_get_id(sysarg(READ_ONLY))), EPERM);
	EXPECT(read_only_word == 0x1234);

	EXPECT_EQ(s(__syscall_thread_usleep(0)), 0);
	EXPECT_EQ(s(__syscall_thread_usleep(1000)), 0);

	// A thread that runs, with the identifier the call stored.
	uint64_t new_id = 0;
	EXPECT_EQ(thread_create(record_thread, &thread_ran_as, "syscalls.t1", &new_id), EOK);
	while (!thread_done)
		thread_usleep(1000);
	EXPECT(new_id > id);
	EXPECT_EQ(thread_ran_as, new_id);

	// Bad start records, names and identifier pointers: refused, and no thread ever runs.
	uspace_arg_t uarg = {};
	uarg.entry = reinterpret_cast<uintptr_t>(&_start);
	uarg.stack = EDGE;
	static const char name[] = "never";
	for (uintptr_t p : bad_pointers) {
		EXPECT_EQ(s(__syscall_thread_create(p, sysarg(name), 5, 0)), EPERM);
		EXPECT_EQ(s(__syscall_thread_create(sysarg(&uarg), p, 5, 0)), EPERM);
		EXPECT_EQ(s(__syscall_thread_create(sysarg(&uarg), sysarg(name), 5,
		              p == 0 ? UNMAPPED : p)),
		    EPERM);
	}
	EXPECT_EQ(s(__syscall_thread_create(sysarg(&uarg), sysarg(name), 5, sysarg(READ_ONLY))),
	    EPERM);
	// The name is cut to 19 bytes before it is copied: 19 readable bytes at the end of an area
	// are enough for a length of 100.
	thread_done = false;
	char *edge_name = reinterpret_cast<char *>(EDGE + 8192 - 19);
	memcpy(edge_name, "syscalls.edge-name.", 19);
	EXPECT_EQ(thread_create_len(record_thread, &thread_ran_as, edge_name, 100, nullptr), EOK);
	while (!thread_done)
		thread_usleep(1000);
}

void task_calls()
{
	uint64_t id = task_get_id();
	EXPECT(id > 1);
	EXPECT_EQ(s(__syscall_task_get_id()), id);

	static const char long_name[] = "a-task-name-of-forty-bytes-for-the-test";
	EXPECT_EQ(s(__syscall_task_set_name(sysarg(long_name), 40)), EOK);
	EXPECT_EQ(task_set_name("syscalls"), EOK);
	for (uintptr_t p : bad_pointers)
		EXPECT_EQ(s(__syscall_task_set_name(p, 5)), EPERM);
	char *edge_name = reinterpret_cast<char *>(EDGE + 8192 - 19);
	EXPECT_EQ(s(__syscall_task_set_name(sysarg(edge_name), 40)), EOK);
	EXPECT_EQ(task_set_name("syscalls"), EOK);
	// A copy of no bytes succeeds wherever it points.
	EXPECT_EQ(s(__syscall_task_set_name(UNMAPPED, 0)), EOK);
	EXPECT_EQ(task_set_name("syscalls"), EOK);

	EXPECT_EQ(task_kill(1), EPERM);
	EXPECT_EQ(task_kill(1ul << 40), ENOENT);
	for (uintptr_t p : bad_pointers)
		EXPECT_EQ(s(__syscall_task_kill(p)), EPERM);
}

void as_calls()
{
	constexpr unsigned RW = AS_AREA_READ | AS_AREA_WRITE;
	constexpr uintptr_t A = 0x2000;  // the page after the first: free in every program
	EXPECT_EQ(s(__syscall_as_area_create(0, 8192, RW)), -1);
	EXPECT_EQ(s(__syscall_as_area_create(A, 0, RW)), -1);
	EXPECT_EQ(s(__syscall_as_area_create(A + 1, 8192, RW)), -1);
	EXPECT_EQ(s(__syscall_as_area_create(A, 8192, AS_AREA_WRITE | AS_AREA_EXEC)), -1);
	EXPECT_EQ(s(__syscall_as_area_create(0x10000, 8192, RW)), -1);  // the program's text
	EXPECT_EQ(s(__syscall_as_area_create(0xffffffffffff0000ul, 0x20000, RW)), -1);  // wraps
	EXPECT_EQ(s(__syscall_as_area_create(A, 8192, RW)), A);
	volatile uint64_t *p = reinterpret_cast<uint64_t *>(A);
	p[0] = 42;
	p[1023] = 43;
	EXPECT(p[0] == 42 && p[1023] == 43);

	EXPECT_EQ(s(__syscall_as_area_resize(A, 3 * 8192, 0)), EOK);
	p[3071] = 44;
	EXPECT(p[0] == 42 && p[3071] == 44);
	EXPECT_EQ(s(__syscall_as_area_resize(A, 0x10000, 0)), EADDRNOTAVAIL);
	EXPECT_EQ(s(__syscall_as_area_resize(A, 0, 0)), EPERM);
	EXPECT_EQ(s(__syscall_as_area_resize(UNMAPPED, 8192, 0)), ENOENT);
	// From an address inside, the size counts from the base.
	EXPECT_EQ(s(__syscall_as_area_resize(A + 8192, 8192, 0)), EOK);
	EXPECT(p[0] == 42);

	EXPECT_EQ(s(__syscall_as_area_change_flags(A, AS_AREA_READ)), EOK);
	EXPECT(p[0] == 42);
	EXPECT_EQ(s(__syscall_as_area_change_flags(A, AS_AREA_WRITE | AS_AREA_EXEC)), EPERM);
	EXPECT_EQ(s(__syscall_as_area_change_flags(UNMAPPED, AS_AREA_READ)), ENOENT);
	// A read-only area takes no result.
	EXPECT_EQ(s(__syscall_thread_get_id(A)), EPERM);

	EXPECT_EQ(s(__syscall_as_area_destroy(A)), EOK);
	EXPECT_EQ(s(__syscall_as_area_destroy(A)), ENOENT);
	EXPECT_EQ(s(__syscall_as_get_unmapped_area(A, 8192)), A);
	EXPECT_EQ(s(__syscall_as_get_unmapped_area(A, 0)), 0);
	// Past the text comes the first free place.
	EXPECT(__syscall_as_get_unmapped_area(0x10000, 8192) > 0x10000);
}

void sysinfo_calls()
{
	EXPECT_EQ(sysinfo_get_tag("platform"), SYSINFO_TAG_DATA);
	EXPECT_EQ(sysinfo_get_tag("klog"), SYSINFO_TAG_UNDEFINED);
	EXPECT_EQ(sysinfo_get_tag("klog.pages"), SYSINFO_TAG_VAL);
	EXPECT_EQ(sysinfo_get_tag("no.such.item"), SYSINFO_TAG_UNDEFINED);

	uint64_t v = 0;
	EXPECT_EQ(sysinfo_get_value("klog.pages", &v), EOK);
	EXPECT_EQ(v, 4);
	EXPECT_EQ(sysinfo_get_value("platform", &v), EINVAL);
	EXPECT_EQ(sysinfo_get_value("no.such.item", &v), EINVAL);

	uint64_t size = 0;
	EXPECT_EQ(sysinfo_get_data_size("platform", &size), EOK);
	EXPECT_EQ(size, 5);
	EXPECT_EQ(sysinfo_get_data_size("klog.pages", &size), EINVAL);

	char buf[32];
	memset(buf, 0, sizeof(buf));
	uint64_t copied = 0;
	EXPECT_EQ(sysinfo_get_data("platform", buf, 3, &copied), EOK);
	EXPECT_EQ(copied, 3);
	EXPECT(memcmp(buf, "sun\0", 4) == 0);
	EXPECT_EQ(sysinfo_get_data("platform", buf, sizeof(buf), &copied), EOK);
	EXPECT_EQ(copied, 5);
	EXPECT(memcmp(buf, "sun4v", 5) == 0);
	EXPECT_EQ(sysinfo_get_data("klog.pages", buf, sizeof(buf), &copied), EINVAL);

	// The path: its length without the terminator, which must follow; 2048 bytes at most.
	static const char unterminated[] = "klog.pagesX";
	EXPECT_EQ(s(__syscall_sysinfo_get_tag(sysarg(unterminated), 10)), SYSINFO_TAG_UNDEFINED);
	EXPECT_EQ(s(__syscall_sysinfo_get_tag(sysarg(unterminated), 11)), SYSINFO_TAG_UNDEFINED);
	char *long_path = static_cast<char *>(malloc(2050));
	memset(long_path, 'a', 2049);
	long_path[2049] = '\0';
	EXPECT_EQ(s(__syscall_sysinfo_get_tag(sysarg(long_path), 2049)), SYSINFO_TAG_UNDEFINED);
	long_path[2048] = '\0';
	EXPECT_EQ(s(__syscall_sysinfo_get_tag(sysarg(long_path), 2048)), SYSINFO_TAG_UNDEFINED);
	free(long_path);
	// A path at the very end of an area, its terminator the area's last byte.
	char *edge_path = reinterpret_cast<char *>(EDGE + 8192 - 11);
	memcpy(edge_path, "klog.pages", 11);
	EXPECT_EQ(s(__syscall_sysinfo_get_tag(sysarg(edge_path), 10)), SYSINFO_TAG_VAL);

	static const char path[] = "klog.pages";
	for (uintptr_t p : bad_pointers) {
		EXPECT_EQ(s(__syscall_sysinfo_get_tag(p, 10)), SYSINFO_TAG_UNDEFINED);
		EXPECT_EQ(s(__syscall_sysinfo_get_value(p, 10, sysarg(&v))), EINVAL);
		EXPECT_EQ(s(__syscall_sysinfo_get_value(sysarg(path), 10, p)), EPERM);
		EXPECT_EQ(s(__syscall_sysinfo_get_data_size(sysarg("platform"), 8, p)), EPERM);
		copied = 77;
		EXPECT_EQ(
		    s(__syscall_sysinfo_get_data(sysarg("platform"), 8, p, 8, sysarg(&copied))),
		    EPERM);
		EXPECT_EQ(copied, 77);
		memset(buf, 0, sizeof(buf));
		EXPECT_EQ(s(__syscall_sysinfo_get_data(sysarg("platform"), 8, sysarg(buf), 8, p)),
		    EPERM);
		EXPECT(memcmp(buf, "sun4v", 5) == 0);
	}
	// Results never go to read-only memory.
	EXPECT_EQ(s(__syscall_sysinfo_get_value(sysarg(path), 10, sysarg(READ_ONLY))), EPERM);
	EXPECT_EQ(s(__syscall_sysinfo_get_data_size(sysarg("platform"), 8, sysarg(READ_ONLY))),
	    EPERM);
	EXPECT_EQ(s(__syscall_sysinfo_get_data(sysarg("platform"), 8, sysarg(READ_ONLY), 8,
	              sysarg(&copied))),
	    EPERM);
	EXPECT_EQ(
	    s(__syscall_sysinfo_get_data(sysarg("platform"), 8, sysarg(buf), 8, sysarg(READ_ONLY))),
	    EPERM);
	EXPECT(read_only_word == 0x1234);
	// A buffer that runs off its area: the copy fails, and no size is stored.
	copied = 77;
	EXPECT_EQ(s(__syscall_sysinfo_get_data(sysarg("platform"), 8, EDGE + 8192 - 2, 8,
	              sysarg(&copied))),
	    EPERM);
	EXPECT_EQ(copied, 77);
}

void loader_calls()
{
	static const char name[] = "loader";
	EXPECT_EQ(s(__syscall_program_spawn_loader(sysarg(name), 6)), ENOENT);
	for (uintptr_t p : bad_pointers)
		EXPECT_EQ(s(__syscall_program_spawn_loader(p, 6)), EPERM);
}

// What a system call leaves of the caller's state: every global register and Y come back as
// they were, whether the call returns at once, copies from user memory, sleeps and so lets other
// threads run, or is made with every register window of the processor in use.
struct kept_t {
	uint64_t g[7];  // %g1-%g7
	uint64_t y;
};

constexpr kept_t PATTERN = {{0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                0x4444444444444444, 0x5555555555555555, 0x6666666666666666,
                                0x7777777777777777},
    0x87654321};

// Sets the globals and Y to PATTERN, makes system call nr with a1-a3, and stores what they
// hold afterwards into *after; the caller's own globals and Y are put back from *saved.
template <unsigned long nr>
[[gnu::noinline]] sysarg_t call_keeping(sysarg_t a1, sysarg_t a2, sysarg_t a3, kept_t *after)
{
	kept_t saved;
	register sysarg_t o0 asm("o0") = a1;
	register sysarg_t o1 asm("o1") = a2;
	register sysarg_t o2 asm("o2") = a3;
	register kept_t *save_to asm("l2") = &saved;
	register const kept_t *pattern asm("l3") = &PATTERN;
	register kept_t *result asm("l4") = after;
	asm volatile(".register %%g2, #scratch\n.register %%g3, #scratch\n"
	             ".register %%g6, #scratch\n.register %%g7, #scratch\n"
	             "stx %%g1, [%[b] + 0]\n stx %%g2, [%[b] + 8]\n stx %%g3, [%[b] + 16]\n"
	             "stx %%g4, [%[b] + 24]\n stx %%g5, [%[b] + 32]\n stx %%g6, [%[b] + 40]\n"
	             "stx %%g7, [%[b] + 48]\n rd %%y, %%l1\n stx %%l1, [%[b] + 56]\n"
	             "ldx [%[p] + 0], %%g1\n ldx [%[p] + 8], %%g2\n ldx [%[p] + 16], %%g3\n"
	             "ldx [%[p] + 24], %%g4\n ldx [%[p] + 32], %%g5\n ldx [%[p] + 40], %%g6\n"
	             "ldx [%[p] + 48], %%g7\n ldx [%[p] + 56], %%l1\n wr %%l1, 0, %%y\n"
	             "ta %[nr]\n"
	             "stx %%g1, [%[a] + 0]\n stx %%g2, [%[a] + 8]\n stx %%g3, [%[a] + 16]\n"
	             "stx %%g4, [%[a] + 24]\n stx %%g5, [%[a] + 32]\n stx %%g6, [%[a] + 40]\n"
	             "stx %%g7, [%[a] + 48]\n rd %%y, %%l1\n stx %%l1, [%[a] + 56]\n"
	             "ldx [%[b] + 0], %%g1\n ldx [%[b] + 8], %%g2\n ldx [%[b] + 16], %%g3\n"
	             "ldx [%[b] + 24], %%g4\n ldx [%[b] + 32], %%g5\n ldx [%[b] + 40], %%g6\n"
	             "ldx [%[b] + 48], %%g7\n ldx [%[b] + 56], %%l1\n wr %%l1, 0, %%y\n"
	             : "+r"(o0), "+r"(o1), "+r"(o2)
	             : [b] "r"(save_to), [p] "r"(pattern), [a] "r"(result), [nr] "i"(nr)
	             : "memory", "cc", "l1", "o3", "o4", "o5");
	return o0;
}

// Recurses until the processor's windows are all taken, then makes the call.
template <unsigned long nr>
[[gnu::noinline]] sysarg_t call_keeping_deep(int depth, sysarg_t a1, sysarg_t a2, sysarg_t a3,
    kept_t *after)
{
	if (depth > 0) {
		sysarg_t rc = call_keeping_deep<nr>(depth - 1, a1, a2, a3, after);
		asm volatile("" ::: "memory");
		return rc;
	}
	return call_keeping<nr>(a1, a2, a3, after);
}

uint64_t kept_id;
char kept_text[] = "syscalls: a call that prints keeps the caller's registers\n";

struct keep_case {
	const char *name;
	sysarg_t (*call)(kept_t *after);
	sysarg_t want;
};

const keep_case keep_cases[] = {
    {"sys_tls_set", [](kept_t *a) { return call_keeping<SYS_tls_set>(7, 0, 0, a); }, 7},
    {"sys_thread_get_id, copying out",
        [](kept_t *a) { return call_keeping<SYS_thread_get_id>(sysarg(&kept_id), 0, 0, a); }, EOK},
    {"sys_klog, printing",
        [](kept_t *a) {
	        return call_keeping<SYS_klog>(1, sysarg(kept_text), sizeof(kept_text) - 1, a);
        },
        sizeof(kept_text) - 1},
    {"sys_thread_usleep", [](kept_t *a) { return call_keeping<SYS_thread_usleep>(2000, 0, 0, a); },
        0},
    {"sys_tls_set, every window in use",
        [](kept_t *a) { return call_keeping_deep<SYS_tls_set>(10, 9, 0, 0, a); }, 9},
    {"sys_thread_usleep, every window in use",
        [](kept_t *a) { return call_keeping_deep<SYS_thread_usleep>(10, 2000, 0, 0, a); }, 0},
};

volatile bool spinner_stop = false;

// Makes the globals and Y of the processor its own while the sleeping calls above wait.
void spinner(void *)
{
	while (!spinner_stop)
		asm volatile("wr %%g0, 0x5a5, %%y\n mov 1, %%g1\n mov 4, %%g4\n mov 5, %%g5" ::
		                 : "g1", "g4", "g5", "memory");
}

void registers_kept()
{
	EXPECT_EQ(thread_create(spinner, nullptr, "syscalls.spin", nullptr), EOK);
	for (const keep_case &c : keep_cases) {
		kept_t after = {};
		sysarg_t rc = c.call(&after);
		EXPECT_EQ(static_cast<long>(rc), static_cast<long>(c.want));
		bool same = after.y == PATTERN.y;
		for (int i = 0; i < 7; i++)
			same = same && after.g[i] == PATTERN.g[i];
		if (!same)
			printf(
			    "FAIL syscalls: %s: globals or Y changed (g1-g7 %#lx %#lx %#lx %#lx %#lx %#lx %#lx, y %#lx)\n",
			    c.name, after.g[0], after.g[1], after.g[2], after.g[3], after.g[4],
			    after.g[5], after.g[6], after.y);
		EXPECT(same);
	}
	spinner_stop = true;
}

}  // namespace

int main()
{
	program = "syscalls";
	entry_state();
	EXPECT_EQ(s(__syscall_as_area_create(EDGE, 8192, AS_AREA_READ | AS_AREA_WRITE)), EDGE);
	platform_calls();
	registers_kept();
	console_calls();
	thread_calls();
	task_calls();
	as_calls();
	sysinfo_calls();
	loader_calls();
	return summary();
}
