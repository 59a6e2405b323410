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
#include <srv/names.h>
#include <srv/ns.h>
#include <user/start.h>
#include <user/malloc.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/sysinfo.h>
#include <user/synch.h>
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

// As found in the image, as the loader starts it: a progress line every 2000 calls, so that the
// calls of a fuzzer its peers kill are counted too.
extern "C" volatile sysfuzz_params_t sysfuzz_params;
volatile sysfuzz_params_t sysfuzz_params
    __attribute__((used)) = {"SYSFUZZ-PARAMS:", 1, 20000, 4, 2000, 0, 0};

namespace {

constexpr unsigned MAX_WORKERS = 16;
constexpr unsigned POOL = 16;
constexpr uint64_t PAGE = 8192;
// Ticks of the main thread's 1 ms sleep without a call made, after which the waiting workers
// are let go, and after which the run ends.
constexpr unsigned UNBLOCK_TICKS = 20;
constexpr unsigned STALL_TICKS = 500;
// Room for the naming service's whole list of names (it keeps 16).
constexpr uint64_t NS_LIST_SIZE = 16 * (SERVICE_NAME_MAX + 1);
// Ticks between two readings of the naming service's list of peers.
constexpr unsigned REFRESH_TICKS = 50;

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
// Where each worker receives, and the main thread last.
constexpr unsigned MAIN_SLOT = MAX_WORKERS;
ipc_data_t received[MAX_WORKERS + 1];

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

// The kind of call (and bit of the skip mask) of the calls to peers.
constexpr uint64_t PEER_CALLS = 34;
// Calls or answers a peer call takes from the box at most, without waiting; and the main
// thread, when calls have stopped.
constexpr unsigned DRAIN = 4;
constexpr unsigned DRAIN_ALL = 256;
// The wait's flag for not waiting at all.
constexpr uint64_t SYNCH_FLAGS_NON_BLOCKING = 1;

// Deliberate traffic with the peers. Every call goes out asynchronously, so that a peer that
// dies, holds the call or never waits does not stop the sender; its answer, taken by whichever
// worker waits next, is matched with what was sent.
enum peer_kind_t : unsigned {
	PK_CONNECT,
	PK_OFFER,
	PK_OUT,
	PK_IN,
	PK_WRITE,
	PK_READ,
	PK_KINDS,
	PK_LIST = PK_KINDS,  // the naming service's list of names, not counted
};
const char *const peer_kind_names[PK_KINDS] = {"connect", "offer", "out", "in", "write", "read"};

// Sent (the send included refusals), then answered EOK, or refused by the kernel or the peer.
struct peer_tally_t {
	volatile uint64_t sent, accepted, refused;
};
peer_tally_t tally[PK_KINDS];
// Peer calls received: answered EOK and taken, refused (or their answer failed), passed on.
volatile uint64_t served_ok = 0, served_refused = 0, forwarded = 0;

void count(volatile uint64_t *c)
{
	__atomic_add_fetch(c, 1, __ATOMIC_RELAXED);
}

// Sent calls whose answers are still to come (id 0: a free entry). The lock is held from
// before the send until the call is entered, so that a worker that takes the answer at once
// finds its entry; it is held for no other system call.
struct pending_t {
	uint64_t id;
	unsigned kind;
	uint64_t where;  // the area a share-in asked for
	uint64_t size;
};
constexpr unsigned PENDING = 32;
pending_t pending[PENDING];
unsigned pending_next = 0;
mutex_t pending_lock;

bool send_failed(uint64_t id)
{
	return id >= static_cast<uint64_t>(-4096) || (id & IPC_CALLID_KIND_MASK);
}

// Sends the call and enters it; false if the kernel refused the send.
bool send_pending(uint64_t phone, const ipc_data_t &m, unsigned kind, uint64_t where, uint64_t size)
{
	mutex_lock(&pending_lock);
	uint64_t id = __syscall_ipc_call_async_slow(phone, sysarg(&m));
	if (send_failed(id)) {
		mutex_unlock(&pending_lock);
		return false;
	}
	// A freed call record comes back for a later call: its old entry goes.
	for (pending_t &o : pending) {
		if (o.id == id)
			o.id = 0;
	}
	pending[pending_next++ % PENDING] = pending_t{id, kind, where, size};
	mutex_unlock(&pending_lock);
	return true;
}

// The entry of an answered call, taken out; false for answers of the random calls (and of
// calls whose entry a later one took).
bool claim_pending(uint64_t id, pending_t *out)
{
	mutex_lock(&pending_lock);
	for (pending_t &p : pending) {
		if (p.id == id) {
			*out = p;
			p.id = 0;
			mutex_unlock(&pending_lock);
			return true;
		}
	}
	mutex_unlock(&pending_lock);
	return false;
}

// Phones to peers (the phone id + 1; 0: empty), areas made for sharing out, areas shared in.
constexpr unsigned PEER_PHONES = 8;
volatile uint64_t peer_phones[PEER_PHONES];
constexpr unsigned KEPT_AREAS = 4;
volatile uint64_t out_areas[KEPT_AREAS];
volatile uint64_t in_areas[KEPT_AREAS];
constexpr uint64_t SHARE_MAX_PAGES = 8;
// Started by the loader, phone 0 reaches the naming service; as an init task, the first one.
bool loaded = false;

void add_peer_phone(rng_t &r, uint64_t phone)
{
	uint64_t old =
	    __atomic_exchange_n(&peer_phones[r.below(PEER_PHONES)], phone + 1, __ATOMIC_SEQ_CST);
	// The phone it replaces is hung up, so that the task does not run out of phones.
	if (old != 0 && old != phone + 1)
		(void) __syscall_ipc_hangup(old - 1);
}

// A phone to a peer; the hub's phone 0 while none is known.
uint64_t pick_peer_phone(rng_t &r)
{
	unsigned at = static_cast<unsigned>(r.below(PEER_PHONES));
	for (unsigned i = 0; i < PEER_PHONES; i++) {
		uint64_t p = peer_phones[(at + i) % PEER_PHONES];
		if (p != 0)
			return p - 1;
	}
	return 0;
}

// An area of ours kept shared in a small pool, so that memory stays bounded over a long run:
// the one it replaces is destroyed (its peer may still hold its share of it).
void keep_area(rng_t &r, volatile uint64_t *pool, uint64_t base)
{
	if (base == reinterpret_cast<uint64_t>(scratch) || base == edge_area)
		return;  // never ours to give up
	uint64_t old = __atomic_exchange_n(&pool[r.below(KEPT_AREAS)], base, __ATOMIC_SEQ_CST);
	if (old != 0 && old != base)
		(void) __syscall_as_area_destroy(old);
	remember(area_addrs, r, base);  // for the random calls to resize, change and destroy
}

// The kernel writes a word into a page of a shared area: a fault on the sharing backend, a
// refusal if the area is read-only or gone. (Touched by the program, a gone area ends it.)
void touch(rng_t &r, uint64_t base, uint64_t size)
{
	uint64_t at = base + (size >= 8 ? r.below(size / 8) * 8 : 0);
	(void) __syscall_thread_get_id(at);
}

uint64_t pick_share_pages(rng_t &r)
{
	return 1 + r.below(SHARE_MAX_PAGES);
}

// Flags an area is made with, or a share may ask for: mostly what sharing needs, then all
// kinds of combinations and bits beyond the defined ones.
unsigned pick_share_flags(rng_t &r)
{
	switch (r.below(6)) {
	case 0:
	case 1:
		return AS_AREA_READ | AS_AREA_WRITE;
	case 2:
		return AS_AREA_READ;
	case 3:
		return static_cast<unsigned>(r.below(16));
	case 4:
		return AS_AREA_READ | AS_AREA_WRITE | AS_AREA_EXEC;
	default:
		return static_cast<unsigned>(r.next());
	}
}

// Where a new area of size fits in our address space, or else a hostile place for it.
uint64_t pick_area_place(rng_t &r, uint64_t size)
{
	if (r.one_in(6))
		return pick_addr(r, true) & (r.one_in(2) ? ~(PAGE - 1) : ~0ull);
	return __syscall_as_get_unmapped_area(0x60000000 + r.below(64) * 0x100000, size);
}

uint64_t make_area(rng_t &r, uint64_t size, unsigned flags)
{
	uint64_t at = __syscall_as_get_unmapped_area(0x58000000 + r.below(64) * 0x100000, size);
	if (at == static_cast<uint64_t>(AS_AREA_CREATE_FAILED) || at == 0)
		return AS_AREA_CREATE_FAILED;
	return __syscall_as_area_create(at, size, flags);
}

// A buffer of ours for a data transfer: mostly in the scratch area, else a hostile address.
uint64_t pick_buffer(rng_t &r, bool writable)
{
	if (r.one_in(6))
		return pick_addr(r, writable);
	return reinterpret_cast<uint64_t>(scratch) + r.below(SCRATCH_USED);
}

uint64_t pick_transfer_size(rng_t &r)
{
	return r.one_in(4) ? pick_size(r) : r.below(4097);
}

// Service names of the fuzzers at the naming service: "fuzz" and the task id.
service_name_t fuzzer_name(uint64_t id)
{
	char text[SERVICE_NAME_MAX + 1];
	snprintf(text, sizeof(text), "fuzz%lu", id);
	service_name_t n;
	(void) service_name_pack(text, &n);
	return n;
}

uint64_t pick_peer_id(rng_t &r)
{
	unsigned n = npeers;
	return n ? peers[r.below(n)] : my_task;
}

bool receive(rng_t &r, unsigned slot, uint64_t buffer, uint64_t usec, uint64_t flags, uint64_t a,
    uint64_t b, uint64_t c, uint64_t d);

void peer_call(rng_t &r, unsigned slot, int only = -1)
{
	unsigned kind =
	    only >= 0 ? static_cast<unsigned>(only) : static_cast<unsigned>(r.below(PK_KINDS + 1));
	if (kind == PK_KINDS) {
		// Now and then a peer phone is hung up for good.
		if (r.one_in(4)) {
			uint64_t p = __atomic_exchange_n(&peer_phones[r.below(PEER_PHONES)], 0,
			    __ATOMIC_SEQ_CST);
			if (p != 0)
				(void) __syscall_ipc_hangup(p - 1);
		}
		return;
	}
	ipc_data_t m = {};
	uint64_t phone = pick_peer_phone(r);
	uint64_t where = 0, size = 0;
	switch (kind) {
	case PK_CONNECT: {
		// Mostly through the hub, which passes it on to the peer named (the naming
		// service), or answers or passes it on itself (a fuzzer); else to a peer directly.
		if (!r.one_in(4))
			phone = 0;
		service_name_t n = fuzzer_name(pick_peer_id(r));
		m.args[0] = IPC_M_CONNECT_ME_TO;
		m.args[1] = n.w[0];
		m.args[2] = n.w[1];
		break;
	}
	case PK_OFFER: {
		// The peer gets a phone to us (the naming service: a second registration).
		service_name_t n = fuzzer_name(my_task);
		m.args[0] = IPC_M_CONNECT_TO_ME;
		m.args[1] = n.w[0];
		m.args[2] = n.w[1];
		break;
	}
	case PK_OUT: {
		size = pick_share_pages(r) * PAGE;
		uint64_t base = make_area(r, size,
		    r.below(4) ? AS_AREA_READ | AS_AREA_WRITE : pick_share_flags(r) & 0xf);
		if (base == static_cast<uint64_t>(AS_AREA_CREATE_FAILED))
			return;
		if (r.one_in(2))
			touch(r, base, size);  // pages that exist before the share, or not
		m.args[0] = IPC_M_SHARE_OUT;
		m.args[1] = r.one_in(6) ? (r.one_in(2) ? base + PAGE : pick_addr(r, true)) : base;
		m.args[3] = pick_share_flags(r);
		where = base;
		break;
	}
	case PK_IN:
		size = r.one_in(5) ? pick_size(r) : pick_share_pages(r) * PAGE;
		where = pick_area_place(r, size < (1ull << 32) ? size : PAGE);
		m.args[0] = IPC_M_SHARE_IN;
		m.args[1] = where;
		m.args[2] = size;
		m.args[3] = pick_share_flags(r);
		break;
	case PK_WRITE:
		m.args[0] = IPC_M_DATA_WRITE;
		m.args[1] = pick_buffer(r, false);
		m.args[2] = pick_transfer_size(r);
		break;
	default:
		m.args[0] = IPC_M_DATA_READ;
		m.args[1] = pick_buffer(r, true);
		m.args[2] = pick_transfer_size(r);
		break;
	}
	count(&tally[kind].sent);
	if (!send_pending(phone, m, kind, where, size))
		count(&tally[kind].refused);  // no phone, too many calls on it, or a bad word
	if (kind == PK_OUT) {
		// Mostly kept while the peer decides; else given up at once, before or while the
		// peer takes its share.
		if (r.one_in(4))
			(void) __syscall_as_area_destroy(where);
		else
			keep_area(r, out_areas, where);
	}
	// The box is emptied a little, of answers and of the peers' calls, without waiting: the
	// random waits alone take less than peers send, and a phone carries only a few calls.
	for (unsigned i = 0; i < DRAIN; i++) {
		if (!receive(r, slot, sysarg(received[slot].args), 0, SYNCH_FLAGS_NON_BLOCKING,
		        r.next(), 0, 0, 0))
			break;
	}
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

char peer_list[NS_LIST_SIZE];
volatile bool list_asked = false;
unsigned list_asked_at = 0;

// The naming service's list of names: "fuzz" and a task id are peers.
void read_peer_list(const ipc_data_t &a)
{
	list_asked = false;
	if (a.args[0] != EOK)
		return;
	uint64_t len = a.args[2] < sizeof(peer_list) ? a.args[2] : sizeof(peer_list);
	uint64_t found[MAX_PEERS];
	unsigned n = 0;
	for (uint64_t at = 0; at < len && n < MAX_PEERS;) {
		const char *name = peer_list + at;
		uint64_t end = at;
		while (end < len && peer_list[end])
			end++;
		uint64_t id;
		if (end < len && end - at > 4 && strncmp(name, "fuzz", 4) == 0) {
			if (parse_number(name + 4, &id) && id != my_task)
				found[n++] = id;
		}
		at = end + 1;
	}
	if (n == 0)
		return;
	for (unsigned i = 0; i < n; i++)
		peers[i] = found[i];
	npeers = n;
}

// The answer to one of our peer calls.
void answered(rng_t &r, const pending_t &p, const ipc_data_t &a)
{
	if (p.kind == PK_LIST)
		read_peer_list(a);
	if (p.kind >= PK_KINDS)
		return;
	if (a.args[0] != EOK) {
		count(&tally[p.kind].refused);
		return;
	}
	count(&tally[p.kind].accepted);
	if (p.kind == PK_CONNECT) {
		add_peer_phone(r, a.args[5]);
	} else if (p.kind == PK_IN) {
		keep_area(r, in_areas, p.where);
		touch(r, p.where, p.size);
	}
}

void take_answer(rng_t &r, uint64_t id, const ipc_data_t &a)
{
	pending_t p;
	if (claim_pending(id & ~IPC_CALLID_KIND_MASK, &p))
		answered(r, p, a);
}

bool is_peer_method(uint64_t method)
{
	return method == IPC_M_CONNECT_TO_ME || method == IPC_M_CONNECT_ME_TO ||
	    (method >= IPC_M_SHARE_OUT && method <= IPC_M_DATA_READ);
}

// A peer call received: answered as a peer would, with hostile answers among the good ones,
// refused, or passed on to another peer (as the hub of the init tasks does).
void serve_peer(rng_t &r, uint64_t id, const ipc_data_t &c)
{
	uint64_t method = c.args[0];
	if (r.one_in(method == IPC_M_CONNECT_ME_TO ? 3 : 10)) {
		// A fast forward of a kernel method sets words 1 to 3; the others keep theirs.
		uint64_t rc = __syscall_ipc_forward_fast(id, pick_peer_phone(r), c.args[1],
		    c.args[2], c.args[3], r.below(2) ? IPC_FF_NONE : IPC_FF_ROUTE_FROM_ME);
		count(rc == EOK ? &forwarded : &served_refused);
		return;
	}
	if (r.one_in(6)) {
		// Among them a hang-up, which slams the caller's phone, and a code nobody knows.
		static const int64_t refusals[] = {ENOTSUP, EPERM, ENOMEM, ELIMIT, EHANGUP, 12345};
		(void) __syscall_ipc_answer_fast(id, static_cast<uint64_t>(refusals[r.below(6)]), 0,
		    0, 0, 0);
		count(&served_refused);
		return;
	}
	uint64_t size = c.args[2];
	uint64_t rc = EOK;
	switch (method) {
	case IPC_M_CONNECT_TO_ME:
		rc = __syscall_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
		if (rc == EOK)
			add_peer_phone(r, c.args[5]);
		break;
	case IPC_M_CONNECT_ME_TO:
		rc = __syscall_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
		break;
	case IPC_M_SHARE_OUT: {
		// The peer's area, of the size the kernel found, at a place of ours.
		uint64_t dst = pick_area_place(r, size);
		rc = __syscall_ipc_answer_fast(id, EOK, dst, 0, 0, 0);
		if (rc == EOK) {
			keep_area(r, in_areas, dst);
			touch(r, dst, size);
		}
		break;
	}
	case IPC_M_SHARE_IN: {
		// An area of ours of the size asked for, or one of another size (refused).
		uint64_t src = reinterpret_cast<uint64_t>(scratch);
		bool fresh = false;
		if (!r.one_in(5) && size != 0 && size % PAGE == 0 &&
		    size <= SHARE_MAX_PAGES * PAGE) {
			src = make_area(r, size,
			    r.below(4) ? AS_AREA_READ | AS_AREA_WRITE : pick_share_flags(r) & 0xf);
			fresh = src != static_cast<uint64_t>(AS_AREA_CREATE_FAILED);
			if (fresh && r.one_in(2))
				touch(r, src, size);
		} else if (r.one_in(2)) {
			src = in_areas[r.below(KEPT_AREAS)];  // maybe the right size, maybe gone
		}
		rc = __syscall_ipc_answer_fast(id, EOK, src, pick_share_flags(r), 0, 0);
		if (fresh)
			keep_area(r, out_areas, src);
		break;
	}
	case IPC_M_DATA_WRITE:
	case IPC_M_DATA_READ: {
		// All of it, part of it, or more than was offered (refused).
		uint64_t take = size;
		if (r.one_in(4))
			take = r.below(size + 1);
		else if (r.one_in(8))
			take = size + 1 + r.below(PAGE);
		rc = __syscall_ipc_answer_fast(id, EOK, pick_buffer(r, method == IPC_M_DATA_WRITE),
		    take, 0, 0);
		break;
	}
	default:
		rc = __syscall_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
		break;
	}
	count(rc == EOK ? &served_ok : &served_refused);
}

// Takes a call or an answer from the box, waiting as asked, and deals with it: answers to our
// peer calls are matched, peer calls mostly served as a peer would, other calls answered at
// once (so that synchronous callers go on) or held. False if nothing came.
bool receive(rng_t &r, unsigned slot, uint64_t buffer, uint64_t usec, uint64_t flags, uint64_t a,
    uint64_t b, uint64_t c, uint64_t d)
{
	// Each worker receives into a buffer of its own, which the others leave alone.
	ipc_data_t &call = received[slot];
	uint64_t *got = call.args;
	uint64_t id = __syscall_ipc_wait_for_call(buffer, usec, flags);
	if (id == 0)
		return false;
	if (sysfuzz_params.trace)
		printf("sysfuzz %lu.%u: got %#lx: %#lx %#lx %#lx %#lx\n", my_task, slot, id, got[0],
		    got[1], got[2], got[3]);
	if ((id & 7) == 0)
		remember(call_ids, r, id);
	// Words received elsewhere (a hostile buffer) are not read: the buffer holds older ones.
	bool own = buffer == sysarg(got);
	if (id < static_cast<uint64_t>(-4096) && (id & IPC_CALLID_ANSWERED)) {
		pending_t p;
		if (!own)
			(void) claim_pending(id & ~IPC_CALLID_KIND_MASK, &p);  // its words are lost
		else
			take_answer(r, id, call);
		return true;
	}
	if (own && (id & 7) == 0 && is_peer_method(got[0]) && !r.one_in(4)) {
		serve_peer(r, id, call);
		return true;
	}
	if (!r.one_in(8)) {
		uint64_t rc = r.below(3) ? EOK : a;
		if (sysfuzz_params.trace)
			printf("sysfuzz %lu.%u: answer %#lx %#lx %#lx %#lx\n", my_task, slot, rc, b,
			    c, d);
		__syscall_ipc_answer_fast(id, rc, b, c, d, 0);
	} else {
		remember(held_calls, r, id);
	}
	return true;
}

// What the peers did, in one line: sent/accepted/refused per kind, then what was served.
void print_shares()
{
	char line[512];  // room for every count at its largest
	size_t len = 0;
	len += snprintf(line + len, sizeof(line) - len, "sysfuzz %lu: shares:", my_task);
	for (unsigned k = 0; k < PK_KINDS; k++) {
		len += snprintf(line + len, sizeof(line) - len, " %s %lu/%lu/%lu%s",
		    peer_kind_names[k], tally[k].sent, tally[k].accepted, tally[k].refused,
		    k + 1 < PK_KINDS ? "," : ";");
	}
	printf("%s served %lu/%lu, %lu forwarded\n", line, served_ok, served_refused, forwarded);
}

void one_call(rng_t &r, unsigned slot)
{
	uint64_t len;
	uint64_t a = pick_word(r), b = pick_word(r), c = pick_word(r), d = pick_word(r);
	// Kinds 0 to 33 are single calls; 34, drawn six times as often, a call to a peer.
	uint64_t which = r.below(40);
	if (which > PEER_CALLS)
		which = PEER_CALLS;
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
		// Only pointers no program can read: a readable one names a task, which the rare
		// kills below do. (The top of the address space is the stack, whose words once
		// named the naming service.)
		__syscall_task_kill(pick_unreadable(r) | 1);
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
		uint64_t buffer = r.one_in(6) ? pick_addr(r, true) : sysarg(received[slot].args);
		uint64_t usec = r.below(500);
		(void) receive(r, slot, buffer, usec, r.below(3), a, b, c, d);
		break;
	}
	case 24:
		__syscall_ipc_poke();
		break;
	case 25:
		// Phone 0 leads to the peers, and goes for good: it is left alone more often.
		if (r.one_in(16)) {
			uint64_t phone = pick_phone(r);
			if (phone != 0 || r.one_in(8))
				__syscall_ipc_hangup(phone);
		}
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
	case PEER_CALLS:
		peer_call(r, slot);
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
		// Another fuzzer task: a peer the supervisor named or the naming service listed, or
		// else, among init tasks, one of the init tasks, whose ids are small. Started by
		// the loader, a fuzzer without peers kills nobody: the small ids are the services
		// the supervisor needs.
		if (!npeers && loaded)
			break;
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

// Started by the loader: the fuzzer registers at the naming service, where its peers find it.
void register_at_hub()
{
	service_name_t n = fuzzer_name(my_task);
	ipc_data_t answer;
	uint64_t rc = __syscall_ipc_call_sync_fast(0, IPC_M_CONNECT_TO_ME, n.w[0], n.w[1], 0,
	    sysarg(&answer));
	if (rc != EOK || answer.args[0] != EOK)
		printf("sysfuzz %lu: not registered: %ld\n", my_task,
		    static_cast<long>(rc != EOK ? rc : answer.args[0]));
}

// The peers now registered at the naming service, for the connections and the kills: the list
// is asked for without waiting (phone 0 may have been hung up and its slot taken by a phone to a
// peer, which may never answer), and read when its answer comes.

void ask_peer_list(unsigned now)
{
	// An answer that never came is given up after a while.
	if (list_asked && now - list_asked_at < 20 * REFRESH_TICKS)
		return;
	ipc_data_t m = {};
	m.args[0] = IPC_M_DATA_READ;
	m.args[1] = sysarg(peer_list);
	m.args[2] = sizeof(peer_list);
	list_asked = true;
	list_asked_at = now;
	if (!send_pending(0, m, PK_LIST, 0, 0))
		list_asked = false;
}

// The end of the run. Started by the loader, the status goes to the naming service without
// waiting for its answer: phone 0 may lead to a peer by now (it is hung up now and then, and its
// slot goes to the next phone the fuzzer gets), which may never answer, and the runtime's own
// report would wait for ever.
[[noreturn]] void finish(int status)
{
	if (loaded)
		(void) __syscall_ipc_call_async_fast(0, NS_RETVAL, static_cast<uint64_t>(status),
		    my_task, 0, 0);
	task_exit();
}

}  // namespace

int main()
{
	my_task = task_get_id();
	uint64_t seed = sysfuzz_params.seed;
	uint64_t limit = sysfuzz_params.calls;
	unsigned argc = static_cast<unsigned>(program_argc());
	char *const *argv = program_argv();
	loaded = argc > 0;  // the loader always gives the name
	for (unsigned i = 1; i < argc; i++) {
		uint64_t v;
		if (!parse_number(argv[i], &v)) {
			printf("sysfuzz %lu: '%s' is no number\n", my_task, argv[i]);
			finish(2);
		}
		if (i == 1)
			seed = v;
		else if (i == 2)
			limit = v;
		else if (npeers < MAX_PEERS && v != my_task)
			peers[npeers++] = v;
	}
	calls_limit = limit;
	if (loaded)
		register_at_hub();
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
		finish(1);
	}
	scratch = reinterpret_cast<uint8_t *>(area);
	edge_area = new_area(PAGE);
	if (edge_area == static_cast<uint64_t>(AS_AREA_CREATE_FAILED))
		edge_area = 0;

	rng_t master = {seed * 0x9e3779b97f4a7c15ull + my_task};
	// The first dealings with the peers through the hub: a phone offered, one asked for.
	if (!((sysfuzz_params.skip >> PEER_CALLS) & 1)) {
		peer_call(master, MAIN_SLOT, PK_OFFER);
		peer_call(master, MAIN_SLOT, PK_CONNECT);
	}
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
	unsigned ticks = 0;
	for (;;) {
		thread_usleep(1000);
		if (calls_made != last_calls) {
			last_calls = calls_made;
			still = 0;
		} else if (++still == UNBLOCK_TICKS) {
			// The peers whose calls wait in our box go on, while every worker may wait
			// for a peer in turn (the workers' synchronous calls reach peers too).
			for (unsigned i = 0; i < DRAIN_ALL; i++) {
				if (!receive(master, MAIN_SLOT, sysarg(received[MAIN_SLOT].args), 0,
				        SYNCH_FLAGS_NON_BLOCKING, EOK, 0, 0, 0))
					break;
			}
			// Whoever waits on what we hold goes on (what was just taken too); calls
			// answered already or never received are refused by the kernel.
			for (unsigned i = 0; i < POOL; i++) {
				__syscall_ipc_answer_fast(held_calls[i], EOK, 0, 0, 0, 0);
				__syscall_futex_wakeup(slept_on[i]);
			}
		} else if (limit != 0 && still >= STALL_TICKS) {
			printf("sysfuzz %lu: done, %lu calls, %u threads left waiting\n", my_task,
			    calls_made, workers_alive);
			print_shares();
			finish(0);
		}
		if (report && calls_made >= next_report) {
			printf("sysfuzz %lu: %lu calls\n", my_task, calls_made);
			print_shares();
			next_report += report;
		}
		if (loaded && ++ticks % REFRESH_TICKS == 0)
			ask_peer_list(ticks);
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
	print_shares();
	finish(0);
}
