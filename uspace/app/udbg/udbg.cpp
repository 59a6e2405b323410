// udbg, the debugger: `udbg ID [COMMAND...]` connects to task ID's kernel box, stops the task,
// runs the commands (its threads with their program counters, its areas, memory dumps), lets it
// run on and ends the session. Addresses are symbolised when the task is a program of the RAM
// disk: the task's name finds the image there, and its text in the task must match the image's.
// Booted as an init task without arguments it debugs the init task booted just before it.
#include "elf_symbols.h"

#include <srv/client.h>
#include <user/errno.h>
#include <user/ipc.h>
#include <user/start.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/task.h>
#include <user/thread.h>
#include <user/ustar.h>
#include <abi/as.h>
#include <stdarg.h>

namespace {

constexpr unsigned MAX_THREADS = 64;
constexpr unsigned MAX_AREAS = 64;
constexpr unsigned MAX_COMMANDS = 16;
constexpr uint64_t DUMP_DEFAULT = 64;
constexpr uint64_t DUMP_MAX = 4096;
constexpr uint64_t WAIT_MAX_MS = 60000;
// A thread that computes without system calls or IPC reaches no stopping point; begin gives up
// after this.
constexpr uint64_t BEGIN_WAIT_USEC = 2'000'000;
constexpr uint64_t PAGE = 8192;
constexpr long STATUS_USAGE = 2;

// ---- output ---------------------------------------------------------------------------------

// Gathered while the target is stopped, which may be the console service itself, and written
// once it runs again.
char text[32768];
size_t text_len;
bool text_cut;
bool on_console;  // started by the loader: the console service; an init task: the kernel log

__attribute__((format(__printf__, 1, 2))) void say(const char *fmt, ...)
{
	size_t room = sizeof(text) - text_len;
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(text + text_len, room, fmt, args);
	va_end(args);
	if (n < 0)
		return;
	if (static_cast<size_t>(n) >= room) {
		text_len = sizeof(text) - 1;
		text_cut = true;
	} else {
		text_len += static_cast<size_t>(n);
	}
}

void flush()
{
	constexpr size_t PIECE = 1024;
	for (size_t at = 0; at < text_len; at += PIECE) {
		size_t n = text_len - at < PIECE ? text_len - at : PIECE;
		if (on_console)
			(void) console_write(text + at, n);
		else
			(void) klog_write(text + at, n);
	}
	text_len = 0;
	if (text_cut) {
		text_cut = false;
		say("udbg: the output was cut at %zu KiB\n", sizeof(text) / 1024);
		flush();
	}
}

// ---- the command line -----------------------------------------------------------------------

enum command_kind_t { CMD_THREADS, CMD_AREAS, CMD_MEM, CMD_WAIT };

struct command_t {
	command_kind_t kind;
	const char *where;  // CMD_MEM: a number or SYMBOL[+OFFSET]
	uint64_t value;     // CMD_MEM: bytes; CMD_WAIT: milliseconds
};

command_t commands[MAX_COMMANDS];
unsigned command_count;

void usage()
{
	say("usage: udbg ID [COMMAND...]   debug task ID (as ps shows it)\n"
	    "  threads         its threads with their program counters (the default, with areas)\n"
	    "  areas           its address-space areas\n"
	    "  mem ADDR [LEN]  LEN bytes at ADDR (default %lu, at most %lu); ADDR is a number or a\n"
	    "                  symbol of the program, with +OFFSET\n"
	    "  wait MS         keep the task stopped for MS milliseconds\n"
	    "The task is stopped for the commands and runs on afterwards.\n",
	    DUMP_DEFAULT, DUMP_MAX);
}

bool parse_number(const char *s, uint64_t *v)
{
	uint64_t n = 0;
	unsigned base = 10;
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		base = 16;
		s += 2;
	}
	if (!*s)
		return false;
	for (; *s; s++) {
		unsigned d;
		if (*s >= '0' && *s <= '9')
			d = static_cast<unsigned>(*s - '0');
		else if (base == 16 && *s >= 'a' && *s <= 'f')
			d = static_cast<unsigned>(*s - 'a' + 10);
		else if (base == 16 && *s >= 'A' && *s <= 'F')
			d = static_cast<unsigned>(*s - 'A' + 10);
		else
			return false;
		if (n > (UINT64_MAX - d) / base)
			return false;
		n = n * base + d;
	}
	*v = n;
	return true;
}

// The commands after the task id; false (with the reason said) for a bad one.
bool parse_commands(int argc, char *const *argv)
{
	for (int i = 0; i < argc; i++) {
		if (command_count == MAX_COMMANDS) {
			say("udbg: too many commands (at most %u)\n", MAX_COMMANDS);
			return false;
		}
		command_t &c = commands[command_count++];
		const char *w = argv[i];
		if (strcmp(w, "threads") == 0) {
			c = {CMD_THREADS, nullptr, 0};
		} else if (strcmp(w, "areas") == 0) {
			c = {CMD_AREAS, nullptr, 0};
		} else if (strcmp(w, "mem") == 0) {
			if (i + 1 >= argc) {
				say("udbg: mem needs an address\n");
				return false;
			}
			c = {CMD_MEM, argv[++i], DUMP_DEFAULT};
			uint64_t len;
			if (i + 1 < argc && parse_number(argv[i + 1], &len)) {
				if (len == 0 || len > DUMP_MAX) {
					say("udbg: mem: %s bytes: from 1 to %lu\n", argv[i + 1],
					    DUMP_MAX);
					return false;
				}
				c.value = len;
				i++;
			}
		} else if (strcmp(w, "wait") == 0) {
			uint64_t ms;
			if (i + 1 >= argc || !parse_number(argv[i + 1], &ms) || ms > WAIT_MAX_MS) {
				say("udbg: wait needs milliseconds, at most %lu\n", WAIT_MAX_MS);
				return false;
			}
			c = {CMD_WAIT, nullptr, ms};
			i++;
		} else {
			say("udbg: %s: unknown command (threads, areas, mem, wait)\n", w);
			return false;
		}
	}
	return true;
}

// ---- the session ----------------------------------------------------------------------------

long phone = -1;
uint64_t target;

// A debugging request: the sending error or the answer's return value; the answer in *answer.
long req(uint64_t op, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
    ipc_data_t *answer = nullptr)
{
	ipc_data_t local;
	ipc_data_t *a = answer ? answer : &local;
	long rc = ipc_call_sync_5(phone, IPC_M_DEBUG_ALL, op, a2, a3, a4, 0, a);
	return rc == EOK ? ipc_retval(*a) : rc;
}

constexpr long BEGIN_TIMED_OUT = 1;

// Begins the session, waiting at most BEGIN_WAIT_USEC for the target to stop.
long begin()
{
	uint64_t id = ipc_call_async(phone, IPC_M_DEBUG_ALL, UDEBUG_M_BEGIN, 0, 0, 0);
	if (id == IPC_CALLRET_FATAL || id == IPC_CALLRET_TEMPORARY)
		return EINVAL;
	for (;;) {
		ipc_data_t a;
		uint64_t got = ipc_wait_for_call(&a, BEGIN_WAIT_USEC);
		if (got == 0)
			return BEGIN_TIMED_OUT;
		if (got == (id | IPC_CALLID_ANSWERED))
			return ipc_retval(a);
		// Nobody has business with udbg: a request that comes anyway is refused.
		if (!(got & IPC_CALLID_KIND_MASK))
			(void) ipc_answer(got, ENOTSUP);
	}
}

long mem_read(void *dst, uint64_t addr, uint64_t size)
{
	return req(UDEBUG_M_MEM_READ, reinterpret_cast<uint64_t>(dst), addr, size);
}

// ---- symbols --------------------------------------------------------------------------------

elf_symbols_t syms;
bool have_syms;

const uint8_t *map_rd(uint64_t *size)
{
	uint64_t phys = 0;
	if (sysinfo_get_value("rd.size", size) != EOK || *size == 0 ||
	    sysinfo_get_value("rd.address.physical", &phys) != EOK)
		return nullptr;
	uint64_t pages = (*size + PAGE - 1) / PAGE;
	uintptr_t virt = __syscall_as_get_unmapped_area(0x50000000, pages * PAGE);
	if (static_cast<long>(
	        __syscall_physmem_map(phys, virt, pages, AS_AREA_READ | AS_AREA_CACHEABLE)) != EOK)
		return nullptr;
	return reinterpret_cast<const uint8_t *>(virt);
}

// Whether the target's executable segments hold the image's bytes: a task may name itself
// after any program, and the symbols of another image would mislead.
bool text_matches(const uint8_t *image, uint64_t size)
{
	static uint8_t chunk[DUMP_MAX];
	bool any = false;
	elf_segment_t seg;
	for (unsigned n = 0; elf_segment(image, size, n, &seg); n++) {
		if (!(seg.flags & ELF_PF_X))
			continue;
		for (uint64_t at = 0; at < seg.filesz; at += DUMP_MAX) {
			uint64_t len = seg.filesz - at < DUMP_MAX ? seg.filesz - at : DUMP_MAX;
			if (mem_read(chunk, seg.vaddr + at, len) != EOK ||
			    memcmp(chunk, image + seg.offset + at, len) != 0)
				return false;
		}
		any = true;
	}
	return any;
}

void load_symbols(const char *name)
{
	uint64_t rd_size;
	const uint8_t *rd = map_rd(&rd_size);
	if (!rd) {
		say("udbg: no symbols: there is no RAM disk\n");
		return;
	}
	ustar_entry_t e;
	if (ustar_find(rd, rd_size, name, &e) != USTAR_OK || !elf_is_program(e.data, e.size)) {
		say("udbg: no symbols: %s is no program of the RAM disk\n", name);
		return;
	}
	if (!elf_symbols_open(e.data, e.size, &syms)) {
		say("udbg: no symbols: the RAM disk's %s has no symbol table\n", name);
		return;
	}
	if (!text_matches(e.data, e.size)) {
		say("udbg: no symbols: the task's text is not the RAM disk's %s\n", name);
		return;
	}
	have_syms = true;
	say("udbg: symbols of %s from the RAM disk\n", name);
}

// " <name+0x10>" for an address inside a symbol, nothing otherwise.
const char *symbolic(uint64_t addr)
{
	static char buf[ELF_SYMBOL_NAME_MAX + 24];
	char name[ELF_SYMBOL_NAME_MAX];
	uint64_t off;
	buf[0] = 0;
	if (have_syms && elf_symbol_at(syms, addr, name, sizeof(name), &off)) {
		if (off)
			snprintf(buf, sizeof(buf), " <%s+0x%lx>", name, off);
		else
			snprintf(buf, sizeof(buf), " <%s>", name);
	}
	return buf;
}

// A number, or SYMBOL[+OFFSET] of the program.
bool resolve(const char *where, uint64_t *addr)
{
	char base[ELF_SYMBOL_NAME_MAX];
	size_t n = 0;
	while (where[n] && where[n] != '+' && n + 1 < sizeof(base)) {
		base[n] = where[n];
		n++;
	}
	base[n] = 0;
	uint64_t off = 0;
	if (where[n] == '+' && !parse_number(where + n + 1, &off)) {
		say("udbg: mem %s: the offset is no number\n", where);
		return false;
	}
	if (where[n] && where[n] != '+') {
		say("udbg: mem %s: no such symbol\n", where);
		return false;
	}
	uint64_t at;
	if (base[0] >= '0' && base[0] <= '9') {
		if (!parse_number(base, &at)) {
			say("udbg: mem %s: no address\n", where);
			return false;
		}
	} else if (!have_syms) {
		say("udbg: mem %s: no symbols for this task\n", where);
		return false;
	} else if (!elf_symbol_find(syms, base, &at)) {
		say("udbg: mem %s: no such symbol\n", where);
		return false;
	}
	*addr = at + off;
	return true;
}

// ---- commands -------------------------------------------------------------------------------

void show_threads()
{
	uint64_t threads[MAX_THREADS];
	ipc_data_t a;
	long rc =
	    req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads), 0, &a);
	if (rc != EOK) {
		say("udbg: cannot list the threads: %s\n", str_error_name(rc));
		return;
	}
	unsigned n = static_cast<unsigned>(a.args[2] / sizeof(uint64_t));
	unsigned all = static_cast<unsigned>(a.args[3] / sizeof(uint64_t));
	say("threads: %u\n", all);
	for (unsigned i = 0; i < n; i++) {
		udebug_regs_t regs = {};
		rc = req(UDEBUG_M_REGS_READ, threads[i], reinterpret_cast<uint64_t>(&regs));
		if (rc == EOK) {
			say("  thread %u (%#lx)  pc %#lx%s", i + 1, threads[i], regs.tpc,
			    symbolic(regs.tpc));
			say("  npc %#lx\n", regs.tnpc);
		} else {
			say("  thread %u (%#lx)  no saved user state (%s)\n", i + 1, threads[i],
			    str_error_name(rc));
		}
	}
	if (n < all)
		say("  ... %u more\n", all - n);
}

// The task's areas into areas; how many there are in all, or a negative error.
long read_areas(udebug_area_t *areas, unsigned *count)
{
	ipc_data_t a;
	long rc = req(UDEBUG_M_AREAS_READ, reinterpret_cast<uint64_t>(areas),
	    MAX_AREAS * sizeof(udebug_area_t), 0, &a);
	if (rc != EOK)
		return rc;
	*count = static_cast<unsigned>(a.args[2] / sizeof(udebug_area_t));
	return static_cast<long>(a.args[3] / sizeof(udebug_area_t));
}

void show_areas()
{
	static udebug_area_t areas[MAX_AREAS];
	unsigned n = 0;
	long all = read_areas(areas, &n);
	if (all < 0) {
		say("udbg: cannot list the areas: %s\n", str_error_name(all));
		return;
	}
	say("areas: %ld\n", all);
	for (unsigned i = 0; i < n; i++) {
		const udebug_area_t &r = areas[i];
		// Last addresses, not ends: an area at the top of the address space ends at 0.
		say("  %#lx-%#lx  %c%c%c  %lu KiB\n", r.start_addr, r.start_addr + r.size - 1,
		    r.flags & AS_AREA_READ ? 'r' : '-', r.flags & AS_AREA_WRITE ? 'w' : '-',
		    r.flags & AS_AREA_EXEC ? 'x' : '-', r.size / 1024);
	}
	if (n < static_cast<unsigned long>(all))
		say("  ... %lu more\n", static_cast<unsigned long>(all) - n);
}

void dump(uint64_t addr, uint64_t len)
{
	static uint8_t bytes[DUMP_MAX];
	long rc = mem_read(bytes, addr, len);
	if (rc != EOK) {
		say("udbg: cannot read %lu bytes at %#lx: %s\n", len, addr, str_error_name(rc));
		return;
	}
	say("memory at %#lx%s, %lu bytes:\n", addr, symbolic(addr), len);
	for (uint64_t row = 0; row < len; row += 16) {
		char line[96];
		int p = snprintf(line, sizeof(line), "  %016lx:", addr + row);
		for (uint64_t i = row; i < row + 16; i++)
			p += i < len ? snprintf(line + p, sizeof(line) - p, " %02x", bytes[i])
			             : snprintf(line + p, sizeof(line) - p, "   ");
		p += snprintf(line + p, sizeof(line) - p, "  ");
		for (uint64_t i = row; i < row + 16 && i < len; i++)
			line[p++] =
			    bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
		line[p] = 0;
		say("%s\n", line);
	}
}

void run(const command_t &c)
{
	switch (c.kind) {
	case CMD_THREADS:
		show_threads();
		break;
	case CMD_AREAS:
		show_areas();
		break;
	case CMD_MEM: {
		uint64_t addr;
		if (resolve(c.where, &addr))
			dump(addr, c.value);
		break;
	}
	case CMD_WAIT:
		thread_usleep(static_cast<uint32_t>(c.value * 1000));
		break;
	}
}

const char *connect_refusal(long rc)
{
	switch (rc) {
	case ENOENT:
		return "no such task";
	case EPERM:
		return "the kernel's own task cannot be debugged";
	case EINVAL:
		return "the task is ending";
	case ELIMIT:
		return "udbg has no free phone";
	case ENOMEM:
		return "out of memory";
	default:
		return "refused";
	}
}

// The whole session; the exit status.
int debug(bool first_area_dump)
{
	if (target == task_get_id()) {
		say("udbg: task %lu is udbg itself: a debugger cannot stop itself\n", target);
		return 1;
	}
	phone = ipc_connect_kbox(target);
	if (phone < 0) {
		say("udbg: cannot debug task %lu: %s (%s)\n", target, connect_refusal(phone),
		    str_error_name(phone));
		return 1;
	}
	long rc = begin();
	if (rc != EOK) {
		if (rc == BEGIN_TIMED_OUT)
			say("udbg: task %lu did not stop within %lu s: its threads compute without "
			    "system calls\n",
			    target, BEGIN_WAIT_USEC / 1'000'000);
		else if (rc == EBUSY)
			say("udbg: cannot debug task %lu: it is being debugged already (EBUSY)\n",
			    target);
		else
			say("udbg: cannot debug task %lu: %s\n", target, str_error_name(rc));
		// The hang-up ends whatever began.
		ipc_hangup(phone);
		return 1;
	}

	char name[32] = {};
	(void) req(UDEBUG_M_NAME_READ, reinterpret_cast<uint64_t>(name), sizeof(name) - 1);
	say("udbg: task %lu (%s) stopped\n", target, name);
	load_symbols(name);

	if (command_count == 0) {
		commands[command_count++] = {CMD_THREADS, nullptr, 0};
		commands[command_count++] = {CMD_AREAS, nullptr, 0};
	}
	for (unsigned i = 0; i < command_count; i++)
		run(commands[i]);
	if (first_area_dump) {
		static udebug_area_t areas[MAX_AREAS];
		unsigned n = 0;
		if (read_areas(areas, &n) > 0 && n > 0)
			dump(areas[0].start_addr, DUMP_DEFAULT);
	}

	rc = req(UDEBUG_M_END);
	ipc_hangup(phone);
	if (rc == EOK) {
		say("udbg: task %lu resumed\n", target);
		return 0;
	}
	if (rc == EHANGUP)
		say("udbg: task %lu ended during the session (EHANGUP)\n", target);
	else
		say("udbg: task %lu: ending the session: %s\n", target, str_error_name(rc));
	return 1;
}

}  // namespace

int main()
{
	int argc = program_argc();
	char *const *argv = program_argv();
	int status;
	if (argc == 0) {
		// An init task: the one booted before it, shown on the kernel log.
		target = task_get_id() - 1;
		status = debug(true);
	} else {
		on_console = true;
		// The console first: the target may be the naming service that finds it.
		if (console_open() != EOK)
			return 1;
		if (argc < 2) {
			usage();
			status = STATUS_USAGE;
		} else if (!parse_number(argv[1], &target)) {
			say("udbg: '%s' is no task id (a number, as ps shows it)\n", argv[1]);
			status = STATUS_USAGE;
		} else if (!parse_commands(argc - 2, argv + 2)) {
			status = STATUS_USAGE;
		} else {
			status = debug(false);
		}
	}
	flush();
	return status;
}
