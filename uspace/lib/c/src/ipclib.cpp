// The IPC library over the system-call stubs. Asynchronous calls are kept in a table shared by
// the task's threads: whichever thread's wait takes an answer hands it to its caller, by running
// the callback or by marking the entry done for ipc_wait_answer. Requests that a thread takes
// while it only wanted answers are queued for ipc_receive.
#include <user/ipclib.h>
#include <user/lock.h>
#include <user/syscall.h>

namespace {

constexpr uint64_t WAIT_NON_BLOCKING = 1;
// How long a thread waiting for its answer sleeps before it looks whether the receiving thread
// collected that answer for it.
constexpr uint64_t ANSWER_POLL_USEC = 1000;

struct pending_t {
	ipc_callid_t kid;  // the kernel's call id; 0: free
	uint64_t seq;      // the order of sending
	ipc_async_fn_t fn;
	void *arg;
	bool done;
	ipc_data_t answer;
};

constexpr unsigned MAX_PENDING = 128;
constexpr unsigned SLOT_BITS = 8;
static_assert(MAX_PENDING <= (1u << SLOT_BITS));
pending_t pending[MAX_PENDING];
unsigned npending;
uint64_t next_seq = 1;

struct queued_t {
	ipc_callid_t id;
	ipc_data_t data;
};

constexpr unsigned MAX_QUEUED = 32;
queued_t queued[MAX_QUEUED];
unsigned queue_head, queue_len;

ulock_t lock;
// Only one thread of the task waits in the box at a time: the kernel frees a call's record when
// its answer is taken, so a new call may get the same id before the old answer is delivered.
// With one receiver, the answer it holds is always that of the oldest entry with its id.
bool receiving;

long rc_of(sysarg_t rc)
{
	return static_cast<long>(rc);
}

// Errors come back as small negative words; call ids are kernel addresses.
bool word_is_error(sysarg_t word)
{
	return word >= static_cast<sysarg_t>(-4096);
}

// The library's handle of an entry: never a failure value, never 0.
ipc_callid_t handle_of(const pending_t *p)
{
	return (p->seq << SLOT_BITS) | static_cast<ipc_callid_t>(p - pending);
}

pending_t *by_handle(ipc_callid_t h)
{
	pending_t *p = &pending[(h & ((1u << SLOT_BITS) - 1)) % MAX_PENDING];
	return p->kid && p->seq == (h >> SLOT_BITS) ? p : nullptr;
}

pending_t *oldest_waiting(ipc_callid_t kid)
{
	pending_t *best = nullptr;
	for (pending_t &p : pending) {
		if (p.kid == kid && !p.done && (!best || p.seq < best->seq))
			best = &p;
	}
	return best;
}

bool try_receive()
{
	ulock_lock(&lock);
	bool got = !receiving;
	receiving = true;
	ulock_unlock(&lock);
	return got;
}

void end_receive()
{
	ulock_lock(&lock);
	receiving = false;
	ulock_unlock(&lock);
}

// An answer taken from the box: to its callback, or kept for the thread waiting for it. An
// answer of a call the table does not know (made with the stubs directly) is dropped.
void deliver(ipc_callid_t id, const ipc_data_t *answer)
{
	ulock_lock(&lock);
	pending_t *p = oldest_waiting(id & ~IPC_CALLID_KIND_MASK);
	if (!p) {
		ulock_unlock(&lock);
		return;
	}
	if (!p->fn) {
		p->answer = *answer;
		p->done = true;
		ulock_unlock(&lock);
		return;
	}
	ipc_async_fn_t fn = p->fn;
	void *arg = p->arg;
	p->kid = 0;
	npending--;
	ulock_unlock(&lock);
	fn(arg, static_cast<long>(answer->args[0]), answer);
}

// A request or notification taken while collecting answers; refused when the queue is full.
void enqueue(ipc_callid_t id, const ipc_data_t *data)
{
	ulock_lock(&lock);
	if (queue_len == MAX_QUEUED) {
		ulock_unlock(&lock);
		if (!ipc::is_notification(id))
			(void) ipc::answer(id, ELIMIT);
		return;
	}
	queued[(queue_head + queue_len) % MAX_QUEUED] = {id, *data};
	queue_len++;
	ulock_unlock(&lock);
}

bool dequeue(ipc_callid_t *id, ipc_data_t *data)
{
	ulock_lock(&lock);
	if (queue_len == 0) {
		ulock_unlock(&lock);
		return false;
	}
	*id = queued[queue_head].id;
	*data = queued[queue_head].data;
	queue_head = (queue_head + 1) % MAX_QUEUED;
	queue_len--;
	ulock_unlock(&lock);
	return true;
}

// One wait in the box by the receiving thread: an answer is delivered (true), a request or
// notification goes to *id.
bool wait_once(uint64_t usec, bool nonblocking, ipc_callid_t *id, ipc_data_t *data)
{
	sysarg_t got =
	    __syscall_ipc_wait_for_call(sysarg(data), usec, nonblocking ? WAIT_NON_BLOCKING : 0);
	*id = 0;
	if (got == 0 || word_is_error(got))
		return false;
	if (got & IPC_CALLID_ANSWERED) {
		deliver(got, data);
		return true;
	}
	*id = got;
	return false;
}

ipc_callid_t send_async(int phone, const ipc_data_t *q, bool slow, ipc_async_fn_t fn, void *arg)
{
	// The table's lock is held over the send so that a thread collecting the answer finds the
	// entry; the send itself never blocks.
	ulock_lock(&lock);
	if (npending == MAX_PENDING) {
		ulock_unlock(&lock);
		return static_cast<ipc_callid_t>(ELIMIT);
	}
	sysarg_t id = slow ? __syscall_ipc_call_async_slow(static_cast<sysarg_t>(phone), sysarg(q))
	                   : __syscall_ipc_call_async_fast(static_cast<sysarg_t>(phone), q->args[0],
	                         q->args[1], q->args[2], q->args[3], q->args[4]);
	if (word_is_error(id)) {
		ulock_unlock(&lock);
		return id;
	}
	pending_t *p = pending;
	while (p->kid)
		p++;
	*p = {id, next_seq++, fn, arg, false, {}};
	npending++;
	ipc_callid_t h = handle_of(p);
	ulock_unlock(&lock);
	return h;
}

long sync_call(int phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3,
    ipc_data_t *answer)
{
	ipc_data_t local;
	ipc_data_t *a = answer ? answer : &local;
	sysarg_t rc = __syscall_ipc_call_sync_fast(static_cast<sysarg_t>(phone), method, a1, a2, a3,
	    sysarg(a));
	return rc != EOK ? rc_of(rc) : static_cast<long>(a->args[0]);
}

}  // namespace

namespace ipc {

long call_sync(int phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3,
    ipc_data_t *answer)
{
	return sync_call(phone, method, a1, a2, a3, answer);
}

long call_sync_slow(int phone, const ipc_data_t *question, ipc_data_t *answer)
{
	ipc_data_t local;
	ipc_data_t *a = answer ? answer : &local;
	sysarg_t rc =
	    __syscall_ipc_call_sync_slow(static_cast<sysarg_t>(phone), sysarg(question), sysarg(a));
	return rc != EOK ? rc_of(rc) : static_cast<long>(a->args[0]);
}

ipc_callid_t call_async(int phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3,
    uint64_t a4, ipc_async_fn_t fn, void *arg)
{
	ipc_data_t q = {};
	q.args[0] = method;
	q.args[1] = a1;
	q.args[2] = a2;
	q.args[3] = a3;
	q.args[4] = a4;
	return send_async(phone, &q, false, fn, arg);
}

ipc_callid_t call_async_slow(int phone, const ipc_data_t *question, ipc_async_fn_t fn, void *arg)
{
	return send_async(phone, question, true, fn, arg);
}

bool callid_failed(ipc_callid_t id)
{
	return word_is_error(id);
}

long wait_answer(ipc_callid_t id, ipc_data_t *answer)
{
	for (;;) {
		ulock_lock(&lock);
		pending_t *p = word_is_error(id) ? nullptr : by_handle(id);
		if (!p || p->fn) {
			ulock_unlock(&lock);
			return ENOENT;
		}
		if (p->done) {
			long rc = static_cast<long>(p->answer.args[0]);
			if (answer)
				*answer = p->answer;
			p->kid = 0;
			npending--;
			ulock_unlock(&lock);
			return rc;
		}
		ulock_unlock(&lock);
		if (!try_receive()) {
			__syscall_thread_usleep(ANSWER_POLL_USEC);
			continue;
		}
		ipc_data_t data;
		ipc_callid_t req;
		if (!wait_once(ANSWER_POLL_USEC, false, &req, &data) && req)
			enqueue(req, &data);
		end_receive();
	}
}

unsigned collect_answers(uint64_t usec)
{
	if (!try_receive()) {
		if (usec)
			__syscall_thread_usleep(static_cast<sysarg_t>(usec));
		return 0;
	}
	unsigned taken = 0;
	for (;;) {
		ipc_data_t data;
		ipc_callid_t req;
		if (wait_once(usec, usec == 0, &req, &data)) {
			taken++;
			continue;
		}
		if (!req)
			break;
		enqueue(req, &data);
	}
	end_receive();
	return taken;
}

unsigned outstanding()
{
	ulock_lock(&lock);
	unsigned n = npending;
	ulock_unlock(&lock);
	return n;
}

ipc_callid_t receive(ipc_data_t *call, uint64_t usec, bool nonblocking)
{
	for (uint64_t waited = 0;; waited += ANSWER_POLL_USEC) {
		ipc_callid_t id;
		if (dequeue(&id, call))
			return id;
		if (try_receive())
			break;
		// Another thread is the receiver: what it takes for us comes through the queue.
		if (nonblocking || (usec && waited >= usec))
			return 0;
		__syscall_thread_usleep(ANSWER_POLL_USEC);
	}
	ipc_callid_t id;
	while (wait_once(usec, nonblocking, &id, call))
		;
	end_receive();
	return id;
}

long answer(ipc_callid_t id, long retval, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4)
{
	return rc_of(__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(retval), a1, a2, a3, a4));
}

long answer_slow(ipc_callid_t id, const ipc_data_t *answer)
{
	return rc_of(__syscall_ipc_answer_slow(id, sysarg(answer)));
}

long forward(ipc_callid_t id, int phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t mode)
{
	return rc_of(
	    __syscall_ipc_forward_fast(id, static_cast<sysarg_t>(phone), method, a1, a2, mode));
}

long forward_slow(ipc_callid_t id, int phone, const ipc_data_t *words, uint64_t mode)
{
	return rc_of(
	    __syscall_ipc_forward_slow(id, static_cast<sysarg_t>(phone), sysarg(words), mode));
}

long hangup(int phone)
{
	return rc_of(__syscall_ipc_hangup(static_cast<sysarg_t>(phone)));
}

void poke()
{
	(void) __syscall_ipc_poke();
}

void serve(ipc_handler_t handler, void *ctx)
{
	for (;;) {
		ipc_data_t call;
		ipc_callid_t id = receive(&call);
		if (id && !handler(ctx, id, &call))
			return;
	}
}

int connect_me_to(int phone, uint64_t a1, uint64_t a2, uint64_t a3)
{
	ipc_data_t answer;
	long rc = sync_call(phone, IPC_M_CONNECT_ME_TO, a1, a2, a3, &answer);
	return rc != EOK ? static_cast<int>(rc) : static_cast<int>(answer.args[5]);
}

long connect_to_me(int phone, uint64_t a1, uint64_t a2, uint64_t a3)
{
	return sync_call(phone, IPC_M_CONNECT_TO_ME, a1, a2, a3, nullptr);
}

long data_write(int phone, const void *src, size_t size, size_t *taken)
{
	ipc_data_t answer;
	long rc = sync_call(phone, IPC_M_DATA_WRITE, sysarg(src), size, 0, &answer);
	if (taken)
		*taken = rc == EOK ? answer.args[2] : 0;
	return rc;
}

long data_write_accept(ipc_callid_t id, void *dst, size_t size)
{
	return answer(id, EOK, sysarg(dst), size);
}

long data_read(int phone, void *dst, size_t size, size_t *got)
{
	ipc_data_t answer;
	long rc = sync_call(phone, IPC_M_DATA_READ, sysarg(dst), size, 0, &answer);
	if (got)
		*got = rc == EOK ? answer.args[2] : 0;
	return rc;
}

long data_read_accept(ipc_callid_t id, const void *src, size_t size)
{
	return answer(id, EOK, sysarg(src), size);
}

long share_out(int phone, void *base, unsigned flags)
{
	return sync_call(phone, IPC_M_SHARE_OUT, sysarg(base), 0, flags, nullptr);
}

long share_out_accept(ipc_callid_t id, void *dst)
{
	return answer(id, EOK, sysarg(dst));
}

long share_in(int phone, void *dst, size_t size)
{
	return sync_call(phone, IPC_M_SHARE_IN, sysarg(dst), size, 0, nullptr);
}

long share_in_accept(ipc_callid_t id, void *base, unsigned flags)
{
	return answer(id, EOK, sysarg(base), flags);
}

}  // namespace ipc
