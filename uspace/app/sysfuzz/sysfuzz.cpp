// The system-call fuzzer: several threads make random system calls with the arguments that
// break kernels (pointers into the fuzzer's own memory, unmapped pages, kernel addresses,
// addresses straddling an area's end or the top of the address space, sizes around every limit,
// stale and foreign call ids and phones, its own and other tasks' ids), threads exit on their
// own and are re-created, and now and then a task is killed. Several copies of the image run as
// init tasks; each draws its calls from the seed and its task id, so a run repeats exactly on
// the virtual clock.
//
// The seed, the calls per thread and the threads per task come from the parameter record below,
// which the host patches in a copy of the image (found by its magic). Started by the loader (by
// the supervisor, fuzzsup), the arguments override it: SEED [CALLS [PEER...]], the peers being
// the task ids of the other fuzzers, which the rare kills then aim at.
#include <user/start.h>
#include <user/malloc.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/task.h>
#include <user/thread.h>
#include <abi/as.h>
#include <abi/counts.h>
#include <abi/errno.h>
#include <abi/ipc.h>
#include <abi/uarg.h>

struct sysfuzz_params_t {
	char magic[16];
	uint64_t seed;
	uint64_t calls;    // per thread; 0: without end
	uint64_t threads;  // workers per task
	uint64_t report;   // calls between progress lines of a task (0: none)
	uint64_t trace;    // 1: a line before every call, for finding the one that failed
	uint64_t skip;  // a bit per kind of call (below) that is not made, for narrowing one down
};

extern "C" volatile sysfuzz_params_t sysfuzz_params;
volatile sysfuzz_params_t sysfuzz_params
    __attribute__((used)) = {"SYSFUZZ-PARAMS:", 1, 20000, 4, 0, 0, 0};

namespace {

constexpr unsigned MAX_WORKERS = 16;
constexpr unsigned POOL = 16;
constexpr uint64_t PAGE = 8192;
// Ticks of the main thread's 1 ms sleep without a call made, after which the waiting workers
// are let go, and after which the run ends.
constexpr unsigned UNBLOCK_TICKS = 20;
constexpr unsigned STALL_TICKS = 500;

// xorshift64*: small, and the same on every run.
struct rng_t {
	uint64_t s;
	uint64_t next()
	{
		s ^= s >> 12;
		s ^= s << 25;
		s ^= s >> 27;
		return s * 2685821657736338717ull;
	}
	uint64_t below(uint64_t n) { return n ? next() % n : 0; }
	bool one_in(uint64_t n) { return below(n) == 0; }
};

// What the threads share: ids they saw, areas they made. Races between the threads only mix the
// values; every slot holds some value a call may be given.
volatile uint64_t call_ids[POOL];
volatile uint64_t area_addrs[POOL];
volatile uint64_t thread_ids[POOL];
// What may keep a worker waiting for ever, for the main thread to undo once no call was made
// for a while: calls received and left unanswered, and futexes slept on.
volatile uint64_t held_calls[POOL];
volatile uint64_t slept_on[POOL];

// Memory the kernel may write into: an area of its own, so that no write the calls ask for
// (up to the largest transfer past the last pointer handed out) reaches the fuzzer's own data;
// and a page area whose last bytes are the end of the mapping.
constexpr uint64_t SCRATCH_USED = 4 * 8192;  // where pointers go
constexpr uint64_t SCRATCH_SIZE = SCRATCH_USED + DATA_XFER_LIMIT + 8 * 8192;
uint8_t *scratch = nullptr;
uint64_t edge_area = 0;

volatile uint64_t calls_made = 0;
volatile unsigned workers_alive = 0;
volatile unsigned workers_started = 0;
volatile uint64_t worker_calls[MAX_WORKERS];
volatile bool stopping = false;
uint64_t calls_limit = 0;  // per worker, as main found it
uint64_t my_task = 0;
constexpr unsigned MAX_PEERS = 16;
uint64_t peers[MAX_PEERS];
unsigned npeers = 0;

struct worker_t {
	rng_t rng;
	unsigned slot;
};
worker_t workers[MAX_WORKERS];

const uint64_t sizes[] = {0, 1, 2, 7, 8, 15, 16, 19, 20, 39, 40, 41, 47, 48, 255, 256, 257, 2047,
    2048, 2049, 8191, 8192, 8193, 16384, 65535, 65536, 65537, 1ull << 20, 1ull << 31, 1ull << 32,
    ~0ull >> 1, ~0ull - 8191, ~0ull - 1, ~0ull};

uint64_t pick_size(rng_t &r)
{
	return sizes[r.below(sizeof(sizes) / sizeof(sizes[0]))];
}

// An address of one of the kinds that break kernels.
uint64_t pick_addr(rng_t &r, bool writable_ok)
{
	switch (r.below(12)) {
	case 0:
		return 0;
	case 1:
		return 0x2000 + r.below(4) * 8;  // below the program: unmapped
	case 2:
		return 0xfffff80000000000ull + r.below(1u << 20) * 8;  // kernel addresses
	case 3:
		return ~0ull - r.below(64);  // the top of the address space
	case 4:
		return 0x0000800000000000ull - 8 + r.below(16);  // around the hole
	case 5:
		return 0x7ffffffff000ull;
	case 6:
		return r.next();
	case 7:
		return area_addrs[r.below(POOL)];  // maybe stale
	case 8:
		return edge_area ? edge_area + PAGE - 1 - r.below(16)
		                 : 0x3000;  // straddling the end
	case 9:
		return 0x10000 + r.below(64) * 8;  // the program's text: readable, not writable
	default:
		if (!writable_ok)
			return 0x4000;
		return reinterpret_cast<uint64_t>(scratch) + r.below(SCRATCH_USED);
	}
}

// An address no program can read, whatever areas the calls made: the first page (no area may
// cover it), and ranges that begin in the hole or run into it. Unmapped pages elsewhere do not
// qualify: an area the fuzzer creates there later makes them readable, and a thread record read
// from zeros starts a thread at address 0, which ends the task.
uint64_t pick_unreadable(rng_t &r)
{
	switch (r.below(3)) {
	case 0:
		return r.below(PAGE / 8) * 8;
	case 1:
		return 0x0000800000000000ull - 8 + r.below(2) * 8;
	default:
		return 0x0000800000000000ull + r.below(1u << 20) * 8;
	}
}

void quick_thread(void *)
{
}

uint64_t pick_phone(rng_t &r)
{
	switch (r.below(4)) {
	case 0:
		return r.below(IPC_MAX_PHONES + 2);
	case 1:
		return r.next();
	case 2:
		return ~0ull - r.below(4);
	default:
		return 0;
	}
}

uint64_t pick_callid(rng_t &r)
{
	switch (r.below(4)) {
	case 0:
	case 1:
		return call_ids[r.below(POOL)];  // stale or foreign
	case 2:
		return pick_addr(r, true);
	default:
		return r.next() & ~7ull;
	}
}

uint64_t pick_word(rng_t &r)
{
	switch (r.below(6)) {
	case 0:
		return pick_size(r);
	case 1:
		return pick_addr(r, true);
	case 2:
		return r.below(16);
	case 3:
		return pick_phone(r);
	case 4:
		return pick_callid(r);
	default:
		return r.next();
	}
}

// Mostly the system's own methods (connections, sharing, data), which the answers act on.
uint64_t pick_method(rng_t &r)
{
	return r.one_in(2) ? r.below(16) : r.below(2048);
}

void remember(volatile uint64_t *pool, rng_t &r, uint64_t value)
{
	pool[r.below(POOL)] = value;
}

// A path for the sysinfo calls: good, bad or unterminated, in the scratch buffer.
uint64_t pick_path(rng_t &r, uint64_t *len)
{
	static const char *const paths[] = {"system.counts", "platform", "system.physmem", "rd",
	    "no.such.item", "", "system", "system..counts"};
	char *buf = reinterpret_cast<char *>(scratch) + 8192 - 64 - 8 * r.below(4);
	const char *p = paths[r.below(sizeof(paths) / sizeof(paths[0]))];
	size_t n = strlen(p);
	memcpy(buf, p, n + 1);
	*len = r.one_in(4) ? pick_size(r) : n;
	if (r.one_in(5))
		return pick_addr(r, false);
	return reinterpret_cast<uint64_t>(buf);
}

void one_call(rng_t &r, unsigned slot)
{
	uint64_t len;
	uint64_t a = pick_word(r), b = pick_word(r), c = pick_word(r), d = pick_word(r);
	uint64_t which = r.below(34);
	if ((sysfuzz_params.skip >> which) & 1)
		return;
	if (sysfuzz_params.trace)
		printf("sysfuzz %lu.%u: %lu\n", my_task, slot, which);
	switch (which) {
	case 0:
		// Text of our own, or bad pointers; now and then a long one.
		if (r.one_in(8))
			__syscall_klog(1, pick_addr(r, false), pick_size(r));
		else
			__syscall_klog(r.below(3), pick_addr(r, false), r.below(2) ? 0 : ~0ull);
		break;
	case 1:
		__syscall_thread_get_id(pick_addr(r, true));
		break;
	case 2:
		__syscall_thread_usleep(r.below(200));
		break;
	case 3:
		__syscall_task_get_id();
		break;
	case 4: {
		// A name the kernel copies; the good one keeps the task findable.
		const char *name = "init:sysfuzz";
		__syscall_task_set_name(r.one_in(2) ? sysarg(name) : pick_addr(r, false),
		    r.one_in(2) ? strlen(name) : pick_size(r));
		break;
	}
	case 5:
		// Only bad pointers: a good one names a task, which the rare kills below do.
		__syscall_task_kill(pick_addr(r, false) | 1);
		break;
	case 6:
		__syscall_program_spawn_loader(pick_addr(r, false), r.one_in(2) ? 4 : pick_size(r));
		break;
	case 7:
		__syscall_smc_coherence(pick_addr(r, true), pick_size(r));
		break;
	case 8: {
		uint64_t at = r.one_in(2) ? ~0ull : pick_addr(r, true);
		uint64_t size = pick_size(r) & 0xfffff;
		uint64_t flags = r.below(32);
		uint64_t got = __syscall_as_area_create(at, size, flags);
		if (sysfuzz_params.trace)
			printf("sysfuzz %lu.%u: area %#lx %#lx %#lx: %#lx\n", my_task, slot, at,
			    size, flags, got);
		if (got != static_cast<uint64_t>(AS_AREA_CREATE_FAILED) && got != 0)
			remember(area_addrs, r, got);
		break;
	}
	case 9:
		__syscall_as_area_resize(area_addrs[r.below(POOL)], pick_size(r) & 0x3fffff, 0);
		break;
	case 10:
		__syscall_as_area_change_flags(area_addrs[r.below(POOL)], r.below(32));
		break;
	case 11:
		__syscall_as_area_destroy(area_addrs[r.below(POOL)]);
		break;
	case 12:
		__syscall_as_get_unmapped_area(pick_addr(r, true), pick_size(r));
		break;
	case 13:
		// Synchronous calls block until answered; every task answers its calls.
		__syscall_ipc_call_sync_fast(pick_phone(r), pick_method(r), a, b, c,
		    pick_addr(r, true));
		break;
	case 14:
		__syscall_ipc_call_sync_slow(pick_phone(r), pick_addr(r, true), pick_addr(r, true));
		break;
	case 15:
		remember(call_ids, r,
		    __syscall_ipc_call_async_fast(pick_phone(r), pick_method(r), a, b, c, d));
		break;
	case 16:
		remember(call_ids, r,
		    __syscall_ipc_call_async_slow(pick_phone(r), pick_addr(r, true)));
		break;
	case 17:
		__syscall_ipc_answer_fast(pick_callid(r), r.below(4) ? 0 : a, b, c, d, 0);
		break;
	case 18:
		__syscall_ipc_answer_slow(pick_callid(r), pick_addr(r, true));
		break;
	case 19:
		__syscall_ipc_forward_fast(pick_callid(r), pick_phone(r), pick_method(r), a, b, c);
		break;
	case 20:
		__syscall_ipc_forward_slow(pick_callid(r), pick_phone(r), pick_addr(r, true),
		    r.below(4));
		break;
	case 21:
	case 22:
	case 23: {
		uint64_t *got = reinterpret_cast<uint64_t *>(scratch + SCRATCH_USED);
		uint64_t id = __syscall_ipc_wait_for_call(
		    r.one_in(6) ? pick_addr(r, true) : sysarg(got), r.below(500), r.below(3));
		if (sysfuzz_params.trace && id != 0)
			printf("sysfuzz %lu.%u: got %#lx: %#lx %#lx %#lx %#lx\n", my_task, slot, id,
			    got[0], got[1], got[2], got[3]);
		if (id != 0 && (id & 7) == 0)
			remember(call_ids, r, id);
		// Mostly answered at once, so that synchronous callers go on.
		if (id != 0 && !r.one_in(8)) {
			uint64_t rc = r.below(3) ? EOK : a;
			if (sysfuzz_params.trace)
				printf("sysfuzz %lu.%u: answer %#lx %#lx %#lx %#lx\n", my_task,
				    slot, rc, b, c, d);
			__syscall_ipc_answer_fast(id, rc, b, c, d, 0);
		} else if (id != 0) {
			remember(held_calls, r, id);
		}
		break;
	}
	case 24:
		__syscall_ipc_poke();
		break;
	case 25:
		if (r.one_in(16))
			__syscall_ipc_hangup(pick_phone(r));
		break;
	case 26:
		__syscall_sysinfo_get_tag(pick_path(r, &len), len);
		break;
	case 27:
		__syscall_sysinfo_get_value(pick_path(r, &len), len, pick_addr(r, true));
		break;
	case 28:
		__syscall_sysinfo_get_data_size(pick_path(r, &len), len, pick_addr(r, true));
		break;
	case 29:
		__syscall_sysinfo_get_data(pick_path(r, &len), len, pick_addr(r, true),
		    pick_size(r) & 0x3fff, pick_addr(r, true));
		break;
	case 30:
		if (r.one_in(2)) {
			// A thread that ends at once.
			thread_create(quick_thread, nullptr, "quick", nullptr);
		} else {
			// Records and names the kernel cannot read. (A readable record is obeyed: a
			// thread started at a bad entry ends the whole task, as any fault does.)
			__syscall_thread_create(pick_unreadable(r), pick_addr(r, false),
			    pick_size(r), pick_addr(r, true));
		}
		break;
	case 31:
		// A sleep on a futex of our own memory may never be woken: the main thread wakes it
		// once calls stop (below). The others answer ENOTSUP without the capability.
		remember(slept_on, r, a);
		__syscall_futex_sleep(a, b);
		__syscall_cap_grant(a, b);
		__syscall_physmem_map(a, b, c, d);
		__syscall_register_irq(a, b, c, d);
		break;
	case 32:
		__syscall_tls_set(0);  // the runtime keeps nothing there
		break;
	default:
		__syscall_futex_wakeup(a);
		__syscall_ipc_connect_kbox(pick_addr(r, true));
		break;
	}
}

// Calls that end the caller: rare and deliberate.
void rare_call(rng_t &r)
{
	switch (r.below(4)) {
	case 0:
		__atomic_sub_fetch(&workers_alive, 1, __ATOMIC_SEQ_CST);
		__syscall_thread_exit(0);
		break;
	case 1: {
		// Another fuzzer task: one the supervisor named, or else one of the init tasks,
		// whose ids are small.
		uint64_t victim = npeers ? peers[r.below(npeers)] : 2 + r.below(8);
		if (victim != my_task)
			__syscall_task_kill(sysarg(&victim));
		break;
	}
	default:
		break;
	}
}

void work(void *arg)
{
	worker_t *w = static_cast<worker_t *>(arg);
	uint64_t limit = calls_limit;
	while (!stopping && (limit == 0 || worker_calls[w->slot] < limit)) {
		// Under a supervisor, which respawns the tasks that end, tasks end more often.
		if (w->rng.one_in(npeers ? 2000 : 20000))
			rare_call(w->rng);
		one_call(w->rng, w->slot);
		worker_calls[w->slot] = worker_calls[w->slot] + 1;
		__atomic_add_fetch(&calls_made, 1, __ATOMIC_RELAXED);
	}
	__atomic_sub_fetch(&workers_alive, 1, __ATOMIC_SEQ_CST);
}

bool start_worker(unsigned slot, uint64_t seed)
{
	workers[slot].slot = slot;
	workers[slot].rng.s = seed | 1;
	__atomic_add_fetch(&workers_alive, 1, __ATOMIC_SEQ_CST);
	if (thread_create(work, &workers[slot], "fuzz", nullptr) != EOK) {
		__atomic_sub_fetch(&workers_alive, 1, __ATOMIC_SEQ_CST);
		return false;
	}
	return true;
}

// A readable and writable area where there is room.
uint64_t new_area(uint64_t size)
{
	uint64_t at = __syscall_as_get_unmapped_area(0x50000000, size);
	if (at == static_cast<uint64_t>(AS_AREA_CREATE_FAILED) || at == 0)
		return AS_AREA_CREATE_FAILED;
	return __syscall_as_area_create(at, size, AS_AREA_READ | AS_AREA_WRITE);
}

// A decimal argument; false unless the whole text is one.
bool parse_number(const char *s, uint64_t *v)
{
	uint64_t n = 0;
	if (!*s)
		return false;
	for (; *s; s++) {
		if (*s < '0' || *s > '9' || n > (~0ull - 9) / 10)
			return false;
		n = n * 10 + static_cast<uint64_t>(*s - '0');
	}
	*v = n;
	return true;
}

}  // namespace

int main()
{
	my_task = task_get_id();
	uint64_t seed = sysfuzz_params.seed;
	uint64_t limit = sysfuzz_params.calls;
	unsigned argc = static_cast<unsigned>(program_argc());
	char *const *argv = program_argv();
	for (unsigned i = 1; i < argc; i++) {
		uint64_t v;
		if (!parse_number(argv[i], &v)) {
			printf("sysfuzz %lu: '%s' is no number\n", my_task, argv[i]);
			return 2;
		}
		if (i == 1)
			seed = v;
		else if (i == 2)
			limit = v;
		else if (npeers < MAX_PEERS && v != my_task)
			peers[npeers++] = v;
	}
	calls_limit = limit;
	unsigned nthreads = static_cast<unsigned>(sysfuzz_params.threads);
	if (nthreads == 0 || nthreads > MAX_WORKERS)
		nthreads = 4;
	printf("sysfuzz %lu: seed %lu, %u threads, %lu calls each\n", my_task, seed, nthreads,
	    limit);
	// What the kernel holds as the run starts, read the way any program reads it.
	static uint8_t record[sizeof(counts_t) + 64 * sizeof(counts_slab_t)];
	uint64_t copied = 0;
	if (sysinfo_get_data("system.counts", record, sizeof(record), &copied) == EOK &&
	    copied >= sizeof(counts_t)) {
		const counts_t *c = reinterpret_cast<const counts_t *>(record);
		printf("sysfuzz %lu: system.counts: %lu tasks, %lu threads, %lu slab caches\n",
		    my_task, c->tasks, c->threads, c->slab_caches);
	}
	uint64_t area = new_area(SCRATCH_SIZE);
	if (area == static_cast<uint64_t>(AS_AREA_CREATE_FAILED)) {
		printf("sysfuzz %lu: no scratch area\n", my_task);
		return 1;
	}
	scratch = reinterpret_cast<uint8_t *>(area);
	edge_area = new_area(PAGE);
	if (edge_area == static_cast<uint64_t>(AS_AREA_CREATE_FAILED))
		edge_area = 0;

	rng_t master = {seed * 0x9e3779b97f4a7c15ull + my_task};
	for (unsigned i = 0; i < nthreads; i++)
		start_worker(i, master.next());

	// Threads that ended on purpose are re-created with fresh seeds (a task cannot be respawned
	// without a loader); the run ends once every worker made its calls. Workers may also wait
	// for ever, as any program may: in a synchronous call nobody answers, on a futex nobody
	// wakes. When no call was made for a while, they are answered and woken; if calls still do
	// not go on, the run ends with them waiting, and the task's end must take them.
	uint64_t report = sysfuzz_params.report;
	uint64_t next_report = report;
	uint64_t last_calls = 0;
	unsigned still = 0;
	for (;;) {
		thread_usleep(1000);
		if (calls_made != last_calls) {
			last_calls = calls_made;
			still = 0;
		} else if (++still == UNBLOCK_TICKS) {
			// Whoever waits on what we hold goes on; calls answered already or never
			// received are refused by the kernel.
			for (unsigned i = 0; i < POOL; i++) {
				__syscall_ipc_answer_fast(held_calls[i], EOK, 0, 0, 0, 0);
				__syscall_futex_wakeup(slept_on[i]);
			}
		} else if (limit != 0 && still >= STALL_TICKS) {
			printf("sysfuzz %lu: done, %lu calls, %u threads left waiting\n", my_task,
			    calls_made, workers_alive);
			return 0;
		}
		if (report && calls_made >= next_report) {
			printf("sysfuzz %lu: %lu calls\n", my_task, calls_made);
			next_report += report;
		}
		bool all_done = true;
		for (unsigned i = 0; i < nthreads; i++) {
			if (limit == 0 || worker_calls[i] < limit)
				all_done = false;
		}
		if (all_done && workers_alive == 0)
			break;
		if (workers_alive < nthreads && !all_done) {
			// Which one ended is not known; the one furthest behind is taken for it.
			unsigned slot = 0;
			for (unsigned i = 1; i < nthreads; i++) {
				if (worker_calls[i] < worker_calls[slot])
					slot = i;
			}
			start_worker(slot, master.next());
		}
	}
	printf("sysfuzz %lu: done, %lu calls\n", my_task, calls_made);
	return 0;
}
