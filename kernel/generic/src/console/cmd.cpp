// The built-in kernel-console commands: listings, calling kernel functions, writing memory,
// stack traces, console hand-over, halt and reboot, and the self-tests.
#include <console/cmd.h>
#include <ipc/event.h>
#include <console/chardev.h>
#include <console/indev.h>
#include <console/kconsole.h>
#include <arch/asm.h>
#include <arch/mm/tlb.h>
#include <config.h>
#include <cpu.h>
#include <debug.h>
#include <debug/symtab.h>
#include <debug/fault_inject.h>
#include <lib/str.h>
#include <main/halt.h>
#include <main/version.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <print.h>
#include <proc/scheduler.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <sysinfo/sysinfo.h>
#include <test.h>
#include <the.h>
#include <time/clock.h>

#define CMD_BUF_SIZE 257

static char call0_buf[CMD_BUF_SIZE];
static char carg1_buf[CMD_BUF_SIZE];
static char carg2_buf[CMD_BUF_SIZE];
static char carg3_buf[CMD_BUF_SIZE];
static char desc_buf[CMD_BUF_SIZE];
static char set_buf[CMD_BUF_SIZE];
static char symaddr_buf[CMD_BUF_SIZE];
static char test_buf[CMD_BUF_SIZE];
static char bench_buf[CMD_BUF_SIZE];
static char flag_buf[CMD_BUF_SIZE];

static constexpr cmd_arg_t string_arg(char *buf, uint32_t type = ARG_TYPE_STRING)
{
	return {type, buf, CMD_BUF_SIZE, 0, 0};
}

static constexpr cmd_arg_t int_arg()
{
	return {ARG_TYPE_INT, nullptr, 0, 0, 0};
}

static constexpr cmd_arg_t var_arg(char *buf)
{
	return {ARG_TYPE_VAR, buf, CMD_BUF_SIZE, 0, 0};
}

// Symbol lookup with the messages of the call commands; false when nothing is to be called.
static bool cmd_lookup_function(const char *name, uintptr_t *addr)
{
	switch (symtab_addr_lookup(name, addr)) {
	case EOK:
		return true;
	case ENOENT:
		printf("Symbol %s not found.\n", name);
		return false;
	case EOVERFLOW:
		symtab_print_search(name);
		printf("Duplicate symbol, be more specific.\n");
		return false;
	default:
		printf("No symbol information available.\n");
		return false;
	}
}

// On this platform a function's address is directly callable.
static void *arch_construct_function(uintptr_t addr)
{
	return reinterpret_cast<void *>(addr);
}

using fn0_t = uint64_t (*)();
using fn1_t = uint64_t (*)(uint64_t);
using fn2_t = uint64_t (*)(uint64_t, uint64_t);
using fn3_t = uint64_t (*)(uint64_t, uint64_t, uint64_t);

// call0 to call3: the function named by the first argument, with the values of the next nargs.
static int cmd_call(cmd_arg_t *argv, unsigned nargs)
{
	const char *name = static_cast<const char *>(argv[0].buffer);
	uintptr_t addr;
	if (!cmd_lookup_function(name, &addr))
		return 1;

	uint64_t a[3] = {};
	for (unsigned i = 0; i < nargs; i++)
		a[i] = argv[i + 1].intval;

	ipl_t ipl = interrupts_disable();
	void *fn = arch_construct_function(addr);
	void *faddr = reinterpret_cast<void *>(addr);
	uint64_t result;
	switch (nargs) {
	case 0:
		printf("Calling %s() (%p)\n", name, faddr);
		result = reinterpret_cast<fn0_t>(fn)();
		break;
	case 1:
		printf("Calling f(%#lx): %p: %s\n", a[0], faddr, name);
		result = reinterpret_cast<fn1_t>(fn)(a[0]);
		break;
	case 2:
		printf("Calling f(%#lx, %#lx): %p: %s\n", a[0], a[1], faddr, name);
		result = reinterpret_cast<fn2_t>(fn)(a[0], a[1]);
		break;
	default:
		printf("Calling f(%#lx,%#lx, %#lx): %p: %s\n", a[0], a[1], a[2], faddr, name);
		result = reinterpret_cast<fn3_t>(fn)(a[0], a[1], a[2]);
		break;
	}
	printf("Result: %#lx\n", result);
	interrupts_restore(ipl);
	return 1;
}

static int cmd_call0(cmd_arg_t *argv)
{
	return cmd_call(argv, 0);
}

static int cmd_call1(cmd_arg_t *argv)
{
	return cmd_call(argv, 1);
}

static int cmd_call2(cmd_arg_t *argv)
{
	return cmd_call(argv, 2);
}

static int cmd_call3(cmd_arg_t *argv)
{
	return cmd_call(argv, 3);
}

static constinit cmd_arg_t call0_argv[] = {string_arg(call0_buf)};
static constinit cmd_arg_t mcall0_argv[] = {string_arg(call0_buf)};
static constinit cmd_arg_t call1_argv[] = {string_arg(call0_buf), var_arg(carg1_buf)};
static constinit cmd_arg_t call2_argv[] = {string_arg(call0_buf), var_arg(carg1_buf),
    var_arg(carg2_buf)};
static constinit cmd_arg_t call3_argv[] = {string_arg(call0_buf), var_arg(carg1_buf),
    var_arg(carg2_buf), var_arg(carg3_buf)};

static void cmd_call0_thread(void *arg)
{
	(void) cmd_call0(static_cast<cmd_arg_t *>(arg));
}

static int cmd_mcall0(cmd_arg_t *argv)
{
	// The processors run the function one after another, in index order.
	for (unsigned i = 0; i < config.cpu_count; i++) {
		if (!cpus[i].active)
			continue;
		thread_t *thread =
		    thread_create(cmd_call0_thread, argv, TASK, THREAD_FLAG_WIRED, "call0", false);
		if (!thread) {
			printf("Unable to create thread for cpu%u\n", i);
			return 1;
		}
		irq_spinlock_lock(&thread->lock, true);
		thread->cpu = &cpus[i];
		irq_spinlock_unlock(&thread->lock, true);

		printf("cpu%u: ", i);
		thread_ready(thread);
		thread_join(thread);
		thread_detach(thread);
	}
	return 1;
}

static int cmd_continue(cmd_arg_t *)
{
	printf("The kernel will now relinquish the console.\n");
	release_console();
	event_notify(EVENT_KCONSOLE, 0, 0, 0, 0, 0);
	// A line feed arrives when the kernel takes the console back.
	(void) indev_pop_character(stdin);
	return 1;
}

static int cmd_cpus(cmd_arg_t *)
{
	cpu_list();
	return 1;
}

static int cmd_desc(cmd_arg_t *argv)
{
	const char *arg = static_cast<const char *>(argv[0].buffer);
	for (cmd_info_t *hlp : cmd_list()) {
		spinlock_lock(&hlp->lock);
		// The first command whose whole name begins the argument.
		if (str_lcmp(hlp->name, arg, str_length(hlp->name)) == 0) {
			printf("%s - %s\n", hlp->name, hlp->description);
			if (hlp->help)
				hlp->help();
			spinlock_unlock(&hlp->lock);
			break;
		}
		spinlock_unlock(&hlp->lock);
	}
	return 1;
}

static void desc_help()
{
	printf("Syntax: describe command_name\n");
}

static int cmd_halt(cmd_arg_t *)
{
	halt();
}

static int cmd_help(cmd_arg_t *)
{
	size_t len = 0;
	for (cmd_info_t *hlp : cmd_list()) {
		size_t n = str_length(hlp->name);
		if (n > len)
			len = n;
	}
	if (len > static_cast<size_t>(INT32_MAX)) {
		printf("Command length overflow\n");
		return 1;
	}
	for (cmd_info_t *hlp : cmd_list()) {
		printf("%-*s %s\n", static_cast<int>(len), hlp->name, hlp->description);
	}
	return 1;
}

static int cmd_ipc(cmd_arg_t *argv)
{
	ipc_print_task(argv[0].intval);
	return 1;
}

static int cmd_kill(cmd_arg_t *argv)
{
	return task_kill(argv[0].intval) == EOK ? 1 : 0;
}

static int cmd_physmem(cmd_arg_t *)
{
	// Nothing to report on this platform.
	return 1;
}

static int cmd_reboot(cmd_arg_t *)
{
	reboot();
}

static int cmd_scheduler(cmd_arg_t *)
{
	sched_print_list();
	return 1;
}

static int cmd_set4(cmd_arg_t *argv)
{
	const char *text = static_cast<const char *>(argv[0].buffer);
	uintptr_t addr = 0;
	errno_t rc;

	if (text[0] == '*') {
		rc = symtab_addr_lookup(text + 1, &addr);
		if (rc == EOK)
			addr = *reinterpret_cast<uintptr_t *>(addr);
	} else if (text[0] >= '0' && text[0] <= '9') {
		uint64_t value;
		rc = str_uint64(text, nullptr, 0, true, &value);
		addr = value;
	} else {
		rc = symtab_addr_lookup(text, &addr);
	}

	switch (rc) {
	case EOK:
		break;
	case ENOENT:
		printf("Symbol %s not found.\n", text);
		return 1;
	case EINVAL:
		printf("Invalid address.\n");
		return 1;
	case EOVERFLOW:
		symtab_print_search(text[0] == '*' ? text + 1 : text);
		printf("Duplicate symbol (be more specific) or address overflow.\n");
		return 1;
	default:
		printf("No symbol information available.\n");
		return 1;
	}

	uint32_t value = static_cast<uint32_t>(argv[1].intval);
	printf("Writing %#x -> %p\n", value, reinterpret_cast<void *>(addr));
	*reinterpret_cast<volatile uint32_t *>(addr) = value;
	return 1;
}

static int cmd_slabs(cmd_arg_t *)
{
	slab_print_list();
	return 1;
}

static int cmd_symaddr(cmd_arg_t *argv)
{
	symtab_print_search(static_cast<const char *>(argv[0].buffer));
	return 1;
}

static int cmd_sysinfo(cmd_arg_t *)
{
	sysinfo_dump(nullptr);
	return 1;
}

// "-a" selects the long listing; nothing the short one.
static bool cmd_listing_flag(const char *flag, bool *additional)
{
	if (str_cmp(flag, "-a") == 0) {
		*additional = true;
		return true;
	}
	if (str_size(flag) == 0) {
		*additional = false;
		return true;
	}
	printf("Unknown argument \"%s\".\n", flag);
	return false;
}

static int cmd_tasks(cmd_arg_t *argv)
{
	bool additional;
	if (cmd_listing_flag(static_cast<const char *>(argv[0].buffer), &additional))
		task_print_list(additional);
	return 1;
}

static int cmd_threads(cmd_arg_t *argv)
{
	bool additional;
	if (cmd_listing_flag(static_cast<const char *>(argv[0].buffer), &additional))
		thread_print_list(additional);
	return 1;
}

static int cmd_tlb(cmd_arg_t *)
{
	tlb_print();
	return 1;
}

static int cmd_uptime(cmd_arg_t *)
{
	ASSERT(uptime);
	uint64_t s = uptime->seconds1;
	printf("Up %lu days, %lu hours, %lu minutes, %lu seconds\n", s / 86400, (s % 86400) / 3600,
	    (s % 3600) / 60, s % 60);
	return 1;
}

static int cmd_version(cmd_arg_t *)
{
	version_print();
	return 1;
}

static int cmd_zones(cmd_arg_t *)
{
	zones_print_list();
	return 1;
}

static int cmd_zone(cmd_arg_t *argv)
{
	zone_print_one(argv[0].intval);
	return 1;
}

static void cmd_task_cycles(uint64_t *ucycles, uint64_t *kcycles)
{
	irq_spinlock_lock(&TASK->lock, true);
	task_get_accounting(TASK, ucycles, kcycles);
	irq_spinlock_unlock(&TASK->lock, true);
}

static bool run_test(const test_t *test)
{
	printf("%s (%s)\n", test->name, test->desc);

	uint64_t ucycles0, kcycles0, ucycles1, kcycles1;
	cmd_task_cycles(&ucycles0, &kcycles0);
	test_quiet = false;
	const char *ret = test->entry();
	cmd_task_cycles(&ucycles1, &kcycles1);

	uint64_t ucycles, kcycles;
	char usuffix, ksuffix;
	order_suffix(ucycles1 - ucycles0, &ucycles, &usuffix);
	order_suffix(kcycles1 - kcycles0, &kcycles, &ksuffix);
	printf("Time: %lu%c user cycles, %lu%c kernel cycles\n", ucycles, usuffix, kcycles,
	    ksuffix);

	if (ret == nullptr) {
		printf("Test passed\n");
		return true;
	}
	printf("%s\n", ret);
	return false;
}

// The heap's largest block bounds the runs whose totals can be kept.
static constexpr uint64_t BENCH_MAX_RUNS = (uint64_t{1} << SLAB_MAX_MALLOC_W) / sizeof(uint64_t);

static bool run_bench(const test_t *test, uint64_t cnt)
{
	if (cnt == 0)
		return true;

	uint64_t *data = cnt <= BENCH_MAX_RUNS
	    ? static_cast<uint64_t *>(malloc(sizeof(uint64_t) * cnt, FRAME_ATOMIC))
	    : nullptr;
	if (data == nullptr) {
		printf("Error allocating memory for statistics\n");
		return false;
	}

	for (uint64_t i = 0; i < cnt; i++) {
		printf("%s (%lu/%lu) ... ", test->name, i + 1, cnt);

		uint64_t ucycles0, kcycles0, ucycles1, kcycles1;
		cmd_task_cycles(&ucycles0, &kcycles0);
		test_quiet = true;
		const char *ret = test->entry();
		cmd_task_cycles(&ucycles1, &kcycles1);

		if (ret != nullptr) {
			printf("%s\n", ret);
			free(data);
			return false;
		}

		data[i] = ucycles1 - ucycles0 + kcycles1 - kcycles0;
		uint64_t ucycles, kcycles;
		char usuffix, ksuffix;
		order_suffix(ucycles1 - ucycles0, &ucycles, &usuffix);
		order_suffix(kcycles1 - kcycles0, &kcycles, &ksuffix);
		printf("OK (%lu%c user cycles, %lu%c kernel cycles)\n", ucycles, usuffix, kcycles,
		    ksuffix);
	}

	uint64_t sum = 0;
	for (uint64_t i = 0; i < cnt; i++)
		sum += data[i];
	uint64_t avg;
	char suffix;
	order_suffix(sum / cnt, &avg, &suffix);
	printf("\n");
	printf("Average\t\t%lu%c\n", avg, suffix);
	free(data);
	return true;
}

static int cmd_test(cmd_arg_t *argv)
{
	const char *arg = static_cast<const char *>(argv[0].buffer);

	if (str_size(arg) == 0) {
		size_t len = 0;
		for (const test_t *t = tests; t->name != nullptr; t++) {
			size_t n = str_length(t->name);
			if (n > len)
				len = n;
		}
		if (len > static_cast<size_t>(INT32_MAX)) {
			printf("Command length overflow\n");
			return 1;
		}
		for (const test_t *t = tests; t->name != nullptr; t++)
			printf("%-*s %s%s\n", static_cast<int>(len), t->name, t->desc,
			    t->safe ? "" : " (unsafe)");
		printf("%-*s Run all safe tests\n", static_cast<int>(len), "*");
		return 1;
	}

	if (str_cmp(arg, "*") == 0) {
		for (const test_t *t = tests; t->name != nullptr; t++) {
			if (!t->safe)
				continue;
			printf("\n");
			if (!run_test(t))
				break;
		}
		return 1;
	}

	for (const test_t *t = tests; t->name != nullptr; t++) {
		if (str_cmp(t->name, arg) == 0) {
			run_test(t);
			return 1;
		}
	}
	printf("Unknown test\n");
	return 1;
}

static int cmd_bench(cmd_arg_t *argv)
{
	const char *arg = static_cast<const char *>(argv[0].buffer);
	uint64_t cnt = argv[1].intval;

	if (str_cmp(arg, "*") == 0) {
		for (const test_t *t = tests; t->name != nullptr; t++) {
			if (t->safe && !run_bench(t, cnt))
				break;
		}
		return 1;
	}

	for (const test_t *t = tests; t->name != nullptr; t++) {
		if (str_cmp(t->name, arg) == 0) {
			if (t->safe)
				run_bench(t, cnt);
			else
				printf("Unsafe test\n");
			return 1;
		}
	}
	printf("Unknown test\n");
	return 1;
}

static int cmd_btrace(cmd_arg_t *argv)
{
	thread_stack_trace(argv[0].intval);
	return 1;
}

static constinit cmd_arg_t desc_argv[] = {string_arg(desc_buf)};
static constinit cmd_arg_t ipc_argv[] = {int_arg()};
static constinit cmd_arg_t kill_argv[] = {int_arg()};
static constinit cmd_arg_t set4_argv[] = {string_arg(set_buf), int_arg()};
static constinit cmd_arg_t symaddr_argv[] = {string_arg(symaddr_buf)};
static constinit cmd_arg_t tasks_argv[] = {string_arg(flag_buf, ARG_TYPE_STRING_OPTIONAL)};
static constinit cmd_arg_t threads_argv[] = {string_arg(flag_buf, ARG_TYPE_STRING_OPTIONAL)};
static constinit cmd_arg_t zone_argv[] = {int_arg()};
static constinit cmd_arg_t test_argv[] = {string_arg(test_buf, ARG_TYPE_STRING_OPTIONAL)};
static constinit cmd_arg_t bench_argv[] = {string_arg(bench_buf), int_arg()};
static constinit cmd_arg_t btrace_argv[] = {int_arg()};

template <size_t N>
static constexpr cmd_info_t cmd_with(const char *name, const char *desc, int (*func)(cmd_arg_t *),
    cmd_arg_t (&argv)[N], void (*help)() = nullptr)
{
	return {{}, name, desc, func, N, argv, help, {}};
}

static constexpr cmd_info_t cmd_plain(const char *name, const char *desc, int (*func)(cmd_arg_t *))
{
	return {{}, name, desc, func, 0, nullptr, nullptr, {}};
}

static constinit cmd_info_t basic_commands[] = {
    cmd_with("call0", "<function> Call function().", cmd_call0, call0_argv),
    cmd_with("mcall0", "<function> Call function() on each CPU.", cmd_mcall0, mcall0_argv),
    cmd_with("call1", "<function> <arg1> Call function(arg1).", cmd_call1, call1_argv),
    cmd_with("call2", "<function> <arg1> <arg2> Call function(arg1, arg2).", cmd_call2, call2_argv),
    cmd_with("call3", "<function> <arg1> <arg2> <arg3> Call function(arg1, arg2, arg3).", cmd_call3,
        call3_argv),
    cmd_plain("continue", "Return console back to userspace.", cmd_continue),
    cmd_plain("cpus", "List all processors.", cmd_cpus),
    cmd_with("describe", "<command> Describe specified command.", cmd_desc, desc_argv, desc_help),
    cmd_plain("halt", "Halt the kernel.", cmd_halt),
    cmd_plain("help", "List supported commands.", cmd_help),
    cmd_with("ipc", "<taskid> Show IPC information of a task.", cmd_ipc, ipc_argv),
    cmd_with("kill", "<taskid> Kill a task.", cmd_kill, kill_argv),
    cmd_plain("physmem", "Print physical memory configuration.", cmd_physmem),
    cmd_plain("reboot", "Reboot system.", cmd_reboot),
    cmd_plain("scheduler", "Show scheduler information.", cmd_scheduler),
    cmd_with("set4", "<addr> <value> Set 4B memory location to a value.", cmd_set4, set4_argv),
    cmd_plain("slabs", "List slab caches.", cmd_slabs),
    cmd_with("symaddr", "<symbol> Return symbol address.", cmd_symaddr, symaddr_argv),
    cmd_plain("sysinfo", "Dump sysinfo.", cmd_sysinfo),
    cmd_with("tasks", "List all tasks (use -a for additional information).", cmd_tasks, tasks_argv),
    cmd_with("threads", "List all threads (use -a for additional information).", cmd_threads,
        threads_argv),
    cmd_plain("tlb", "Print TLB of the current CPU.", cmd_tlb),
    cmd_plain("uptime", "Show system uptime.", cmd_uptime),
    cmd_plain("version", "Print version information.", cmd_version),
    cmd_plain("zones", "List memory zones.", cmd_zones),
    cmd_with("zone", "<zone> Show memory zone structure.", cmd_zone, zone_argv),
    cmd_with("test", "<test> List kernel tests or run a test.", cmd_test, test_argv),
    cmd_with("bench", "<test> <count> Run kernel test as benchmark.", cmd_bench, bench_argv),
    cmd_with("btrace", "<threadid> Show thread stack trace.", cmd_btrace, btrace_argv),
};

void cmd_init()
{
	for (cmd_info_t &cmd : basic_commands) {
		cmd_initialize(&cmd);
		if (!cmd_register(&cmd))
			printf("Cannot register command %s\n", cmd.name);
	}
	debug_cmd_init();
}
