// The shell: a prompt on the console service with line editing and history, built-ins that
// show the system's statistics, and programs of the RAM disk started through the loader.
#include <srv/client.h>
#include <srv/console.h>
#include <srv/loader.h>
#include <srv/ns.h>
#include <user/errno.h>
#include <user/malloc.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/task.h>
#include <user/thread.h>
#include <user/ustar.h>
#include <abi/as.h>
#include <abi/stats.h>

namespace {

constexpr char PROMPT[] = "corvane> ";
constexpr size_t LINE_MAX = 200;
constexpr unsigned HISTORY = 16;
constexpr unsigned MAX_ARGS = 16;
constexpr unsigned MAX_JOBS = 8;
constexpr uint64_t POLL_USEC = 10000;

#define out console_printf

// ---- the line editor ----------------------------------------------------------------------

char history[HISTORY][LINE_MAX];
unsigned history_count;  // lines ever stored; the newest is (history_count - 1) % HISTORY

void redraw(const char *line, size_t len, size_t cursor, size_t old_len)
{
	out("\r%s%s", PROMPT, line);
	for (size_t i = len; i < old_len; i++)
		out(" ");
	for (size_t i = len; i < old_len; i++)
		out("\b");
	for (size_t i = cursor; i < len; i++)
		out("\b");
}

// Reads one line in raw mode; false when the console is gone.
bool read_line(char *line)
{
	size_t len = 0, cursor = 0;
	unsigned back = 0;  // how far up the history we are
	int esc = 0;        // 1 after ESC, 2 after ESC [ (or ESC O), 3 after ESC [ and a digit
	char param = 0;     // that digit
	line[0] = 0;
	out("%s", PROMPT);
	for (;;) {
		char keys[32];
		long n = console_read(keys, sizeof(keys), CONSOLE_MODE_RAW);
		if (n == EINTR)
			continue;
		if (n < 0)
			return false;
		for (long k = 0; k < n; k++) {
			char c = keys[k];
			size_t old_len = len;
			if (esc == 1) {
				esc = (c == '[' || c == 'O') ? 2 : 0;
				continue;
			}
			if (esc == 3) {
				// ESC [ N ~: 1 or 7 Home, 4 or 8 End, 3 Delete.
				esc = 0;
				if (c != '~')
					continue;
				if (param == '1' || param == '7') {
					cursor = 0;
				} else if (param == '4' || param == '8') {
					cursor = len;
				} else if (param == '3' && cursor < len) {
					memmove(line + cursor, line + cursor + 1, len - cursor);
					len--;
				} else {
					continue;
				}
				redraw(line, len, cursor, old_len);
				continue;
			}
			if (esc == 2 && c >= '0' && c <= '9') {
				param = c;
				esc = 3;
				continue;
			}
			if (esc == 2) {
				esc = 0;
				if (c == 'A' || c == 'B') {
					unsigned stored =
					    history_count < HISTORY ? history_count : HISTORY;
					if (c == 'A' && back < stored)
						back++;
					else if (c == 'B' && back > 0)
						back--;
					else
						continue;
					if (back == 0)
						line[0] = 0;
					else
						strcpy(line,
						    history[(history_count - back) % HISTORY]);
					len = cursor = strlen(line);
				} else if (c == 'C' && cursor < len) {
					cursor++;
				} else if (c == 'D' && cursor > 0) {
					cursor--;
				} else if (c == 'H') {
					cursor = 0;
				} else if (c == 'F') {
					cursor = len;
				} else {
					continue;
				}
				redraw(line, len, cursor, old_len);
				continue;
			}
			if (c == 0x1b) {
				esc = 1;
			} else if (c == '\r' || c == '\n') {
				out("\n");
				return true;
			} else if (c == 0x03) {
				out("^C\n%s", PROMPT);
				len = cursor = 0;
				line[0] = 0;
				back = 0;
			} else if (c == 0x7f || c == 0x08) {
				if (cursor > 0) {
					memmove(line + cursor - 1, line + cursor, len - cursor + 1);
					cursor--;
					len--;
					redraw(line, len, cursor, old_len);
				}
			} else if (static_cast<uint8_t>(c) >= 0x20 &&
			    static_cast<uint8_t>(c) < 0x7f && len + 1 < LINE_MAX) {
				memmove(line + cursor + 1, line + cursor, len - cursor + 1);
				line[cursor++] = c;
				len++;
				if (cursor == len)
					out("%c", c);
				else
					redraw(line, len, cursor, old_len);
			}
		}
	}
}

void remember(const char *line)
{
	if (!*line)
		return;
	if (history_count && strcmp(history[(history_count - 1) % HISTORY], line) == 0)
		return;
	strcpy(history[history_count % HISTORY], line);
	history_count++;
}

// ---- statistics -----------------------------------------------------------------------------

// The data of a sysinfo item in a heap buffer (freed by the caller), or null.
void *get_data(const char *path, uint64_t *size)
{
	for (int tries = 0; tries < 4; tries++) {
		uint64_t want = 0;
		if (sysinfo_get_data_size(path, &want) != EOK)
			return nullptr;
		want += 4 * sizeof(stats_task_t);  // room for what appears meanwhile
		void *buf = malloc(want);
		if (!buf)
			return nullptr;
		uint64_t got = 0;
		if (sysinfo_get_data(path, buf, want, &got) == EOK && got <= want) {
			*size = got;
			return buf;
		}
		free(buf);
	}
	return nullptr;
}

bool stats_missing(const char *path)
{
	if (sysinfo_get_tag(path) == SYSINFO_TAG_UNDEFINED) {
		out("statistics are not available (%s)\n", path);
		return true;
	}
	return false;
}

void cmd_ps()
{
	if (stats_missing("system.tasks"))
		return;
	uint64_t size;
	auto *t = static_cast<stats_task_t *>(get_data("system.tasks", &size));
	if (!t) {
		out("ps: cannot read system.tasks\n");
		return;
	}
	out("%6s %-20s %7s %10s %10s\n", "ID", "NAME", "THREADS", "VIRT KiB", "RES KiB");
	for (uint64_t i = 0; i < size / sizeof(*t); i++)
		out("%6lu %-20s %7lu %10lu %10lu\n", t[i].task_id, t[i].name, t[i].threads,
		    t[i].virtmem / 1024, t[i].resmem / 1024);
	free(t);
}

const char *state_name(uint32_t s)
{
	static const char *const names[] = {"Invalid", "Running", "Sleeping", "Ready", "Entering",
	    "Exiting", "Lingering"};
	return s < sizeof(names) / sizeof(names[0]) ? names[s] : "?";
}

void cmd_threads()
{
	if (stats_missing("system.threads"))
		return;
	uint64_t size;
	auto *t = static_cast<stats_thread_t *>(get_data("system.threads", &size));
	if (!t) {
		out("threads: cannot read system.threads\n");
		return;
	}
	out("%6s %6s %-10s %4s %4s %14s %14s\n", "ID", "TASK", "STATE", "PRIO", "CPU", "UCYCLES",
	    "KCYCLES");
	for (uint64_t i = 0; i < size / sizeof(*t); i++)
		out("%6lu %6lu %-10s %4d %4s %14lu %14lu\n", t[i].thread_id, t[i].task_id,
		    state_name(t[i].state), t[i].priority, t[i].on_cpu ? "yes" : "-", t[i].ucycles,
		    t[i].kcycles);
	free(t);
}

void cmd_mem()
{
	if (stats_missing("system.physmem"))
		return;
	stats_physmem_t m;
	uint64_t got = 0;
	if (sysinfo_get_data("system.physmem", &m, sizeof(m), &got) != EOK || got != sizeof(m)) {
		out("mem: cannot read system.physmem\n");
		return;
	}
	out("total %lu KiB, used %lu KiB, free %lu KiB, unavailable %lu KiB\n", m.total / 1024,
	    m.used / 1024, m.free / 1024, m.unavail / 1024);
}

void cmd_uptime()
{
	uint64_t s;
	if (stats_missing("system.uptime") || sysinfo_get_value("system.uptime", &s) != EOK)
		return;
	out("up %lu:%02lu:%02lu (%lu s)\n", s / 3600, s / 60 % 60, s % 60, s);
}

void cmd_load()
{
	if (stats_missing("system.load"))
		return;
	uint32_t l[STATS_LOAD_STEPS];
	uint64_t got = 0;
	if (sysinfo_get_data("system.load", l, sizeof(l), &got) != EOK || got != sizeof(l)) {
		out("load: cannot read system.load\n");
		return;
	}
	out("load average:");
	for (unsigned i = 0; i < STATS_LOAD_STEPS; i++) {
		uint64_t hundredths =
		    (uint64_t{l[i]} * 100 + (1u << (STATS_LOAD_SHIFT - 1))) >> STATS_LOAD_SHIFT;
		out(" %lu.%02lu", hundredths / 100, hundredths % 100);
	}
	out("\n");
}

// ---- the RAM disk ---------------------------------------------------------------------------

const uint8_t *rd;
uint64_t rd_size;

bool map_rd()
{
	if (rd)
		return true;
	uint64_t phys;
	if (sysinfo_get_value("rd.size", &rd_size) != EOK || rd_size == 0 ||
	    sysinfo_get_value("rd.address.physical", &phys) != EOK)
		return false;
	uint64_t pages = (rd_size + 8191) / 8192;
	uintptr_t virt = __syscall_as_get_unmapped_area(0x50000000, pages * 8192);
	if (static_cast<long>(
	        __syscall_physmem_map(phys, virt, pages, AS_AREA_READ | AS_AREA_CACHEABLE)) != EOK)
		return false;
	rd = reinterpret_cast<const uint8_t *>(virt);
	return true;
}

void cmd_ls()
{
	if (!map_rd()) {
		out("ls: there is no RAM disk\n");
		return;
	}
	size_t off = 0;
	for (;;) {
		ustar_entry_t e;
		ustar_result_t rc = ustar_next(rd, rd_size, &off, &e);
		if (rc == USTAR_END)
			return;
		if (rc != USTAR_OK) {
			out("ls: the RAM disk is damaged (%s)\n", ustar_error(rc));
			return;
		}
		out("%c%c%c%c %8lu %s\n", e.type == '5' ? 'd' : '-', e.mode & 0400 ? 'r' : '-',
		    e.mode & 0200 ? 'w' : '-', e.mode & 0100 ? 'x' : '-', e.size, e.name);
	}
}

// ---- programs -------------------------------------------------------------------------------

struct job_t {
	bool used;
	uint64_t id;
	char name[24];
};
job_t jobs[MAX_JOBS];

bool task_alive(uint64_t id)
{
	char path[40];
	snprintf(path, sizeof(path), "system.tasks.%lu", id);
	uint64_t size;
	return sysinfo_get_data_size(path, &size) == EOK;
}

// Tells how a program ended once it is gone.
void report_end(const char *name, uint64_t id, bool background)
{
	ipc_data_t answer;
	sysarg_t rc = __syscall_ipc_call_sync_fast(0, NS_WAIT, id, 0, 0, sysarg(&answer));
	if (rc == EOK && answer.args[0] == EOK) {
		long status = static_cast<long>(answer.args[1]);
		if (background)
			out("[%lu] %s done, status %ld\n", id, name, status);
		else if (status != 0)
			out("%s exited with status %ld\n", name, status);
	} else {
		out("%s%s (task %lu) was killed\n", background ? "[bg] " : "", name, id);
	}
}

void reap_jobs()
{
	for (job_t &j : jobs) {
		if (j.used && !task_alive(j.id)) {
			j.used = false;
			report_end(j.name, j.id, true);
		}
	}
}

const char *run_error(long rc)
{
	switch (rc) {
	case ENOENT:
		return "no such program in the RAM disk";
	case EINVAL:
		return "not a program for this machine (no ELF image, or a damaged one)";
	case ENOTSUP:
		return "a kind of ELF image the loader does not load";
	case ENOMEM:
		return "out of memory";
	case ELIMIT:
		return "too many or too long arguments";
	default:
		return str_error_name(rc);
	}
}

// Starts argv[0] of the RAM disk through a fresh loader; the task id, or a negative error.
long spawn(unsigned argc, char **argv)
{
	static char block[LOADER_ARGS_MAX];
	size_t len = 0;
	for (unsigned i = 0; i < argc; i++) {
		size_t n = strlen(argv[i]) + 1;
		if (len + n > sizeof(block))
			return ELIMIT;
		memcpy(block + len, argv[i], n);
		len += n;
	}
	return loader_spawn(argv[0], strlen(argv[0]), block, len);
}

void cmd_run(unsigned argc, char **argv)
{
	bool background = false;
	if (argc > 1 && strcmp(argv[argc - 1], "&") == 0) {
		background = true;
		argc--;
	}
	if (argc < 2) {
		out("usage: run NAME [ARGS...] [&]\n");
		return;
	}
	long id = spawn(argc - 1, argv + 1);
	if (id < 0) {
		out("run: %s: %s\n", argv[1], run_error(id));
		return;
	}
	uint64_t tid = static_cast<uint64_t>(id);
	if (background) {
		for (job_t &j : jobs) {
			if (!j.used) {
				j.used = true;
				j.id = tid;
				snprintf(j.name, sizeof(j.name), "%s", argv[1]);
				out("[%lu] %s\n", tid, argv[1]);
				return;
			}
		}
		out("[%lu] %s (not watched: too many background programs)\n", tid, argv[1]);
		return;
	}
	// A Ctrl-C typed since the line was entered counts for this program too.
	while (task_alive(tid)) {
		if (console_interrupted() == 1) {
			(void) task_kill(tid);
			while (task_alive(tid))
				thread_usleep(POLL_USEC);
			out("%s (task %lu) interrupted\n", argv[1], tid);
			(void) __syscall_ipc_call_sync_fast(0, NS_WAIT, tid, 0, 0, 0);
			return;
		}
		thread_usleep(POLL_USEC);
	}
	report_end(argv[1], tid, false);
}

bool parse_id(const char *s, uint64_t *v)
{
	uint64_t n = 0;
	if (!*s)
		return false;
	for (; *s; s++) {
		if (*s < '0' || *s > '9' || n > UINT64_MAX / 10 - 1)
			return false;
		n = n * 10 + static_cast<uint64_t>(*s - '0');
	}
	*v = n;
	return true;
}

void cmd_kill(unsigned argc, char **argv)
{
	uint64_t id;
	if (argc != 2 || !parse_id(argv[1], &id)) {
		out("usage: kill ID (a task id, as ps shows it)\n");
		return;
	}
	if (id == task_get_id()) {
		out("kill: %lu is this shell\n", id);
		return;
	}
	long rc = task_kill(id);
	if (rc != EOK)
		out("kill: %lu: %s\n", id, rc == ENOENT ? "no such task" : str_error_name(rc));
}

void cmd_help()
{
	out("help               this list\n"
	    "ps                 tasks: id, name, threads, memory\n"
	    "threads            threads: id, task, state, priority, processor, cycles\n"
	    "mem                physical memory\n"
	    "uptime             time since boot\n"
	    "load               load averages\n"
	    "kill ID            end a task\n"
	    "ls                 the files of the RAM disk\n"
	    "run NAME ARGS [&]  run a program of the RAM disk (& in the background)\n"
	    "kcon               the kernel console (its 'continue' comes back here)\n"
	    "Keys: Left, Right, Home, End, Backspace, Delete, Up and Down for the history,\n"
	    "Ctrl-C (ends the program in the foreground).\n");
}

void execute(char *line)
{
	char *argv[MAX_ARGS + 1];
	unsigned argc = 0;
	for (char *p = line; *p;) {
		while (*p == ' ')
			*p++ = 0;
		if (!*p)
			break;
		if (argc == MAX_ARGS) {
			out("too many words (at most %u)\n", MAX_ARGS);
			return;
		}
		argv[argc++] = p;
		while (*p && *p != ' ')
			p++;
	}
	if (argc == 0)
		return;
	argv[argc] = nullptr;
	const char *c = argv[0];
	bool bare = argc == 1;
	if (strcmp(c, "help") == 0 && bare)
		cmd_help();
	else if (strcmp(c, "ps") == 0 && bare)
		cmd_ps();
	else if (strcmp(c, "threads") == 0 && bare)
		cmd_threads();
	else if (strcmp(c, "mem") == 0 && bare)
		cmd_mem();
	else if (strcmp(c, "uptime") == 0 && bare)
		cmd_uptime();
	else if (strcmp(c, "load") == 0 && bare)
		cmd_load();
	else if (strcmp(c, "ls") == 0 && bare)
		cmd_ls();
	else if (strcmp(c, "kill") == 0)
		cmd_kill(argc, argv);
	else if (strcmp(c, "run") == 0)
		cmd_run(argc, argv);
	else if (strcmp(c, "kcon") == 0 && bare) {
		out("Handing the console to the kernel console; its 'continue' and a key bring you "
		    "back.\n");
		long rc = console_kcon();
		if (rc != EOK)
			out("kcon: %s\n", str_error_name(rc));
	} else if (strcmp(c, "help") == 0 || strcmp(c, "ps") == 0 || strcmp(c, "threads") == 0 ||
	    strcmp(c, "mem") == 0 || strcmp(c, "uptime") == 0 || strcmp(c, "load") == 0 ||
	    strcmp(c, "ls") == 0 || strcmp(c, "kcon") == 0)
		out("%s: takes no arguments\n", c);
	else
		out("%s: unknown command (try help)\n", c);
}

}  // namespace

int main()
{
	if (console_open() != EOK) {
		printf("shell: no console service\n");
		return 1;
	}
	out("\nCorvane shell. Type help for the commands.\n");
	char line[LINE_MAX];
	for (;;) {
		reap_jobs();
		if (!read_line(line))
			return 1;
		remember(line);
		execute(line);
	}
}
