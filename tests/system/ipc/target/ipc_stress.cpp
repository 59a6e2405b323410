// IPC under load, written with the IPC library against the hub. Built twice: the victim keeps
// three threads calling the hub until it is killed; the controller runs generations of client
// threads that make thousands of mixed synchronous and asynchronous calls with data transfers,
// each thread leaving with calls outstanding and its phone hung up, new threads taking over,
// and kills the victim tasks in the middle of it. At the end every call was answered exactly
// once.
#include "ipc_protocol.h"
#include "utest.h"

#include <user/ipclib.h>
#include <user/syscall.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;
using namespace ipc_test_protocol;

namespace {

constexpr unsigned THREADS = 3;
constexpr unsigned GENERATIONS = 3;
constexpr unsigned ROUNDS = 250;  // per thread; each round makes five calls
constexpr size_t MAX_WRITE = 4096;
constexpr unsigned MAX_RECORDS = THREADS * GENERATIONS * ROUNDS * 2;
// The victims are the init tasks after the hub, before the controller.
constexpr uint64_t FIRST_VICTIM = 3;
constexpr uint64_t VICTIMS = 2;

uint8_t pattern[MAX_WRITE];

// One asynchronous call made with a callback: how often it was answered, and whether right.
struct record_t {
	volatile uint32_t answers;
	uint64_t want;
	volatile bool right;
};

record_t records[MAX_RECORDS];
unsigned nrecords;
volatile unsigned sync_calls, sync_right, async_sent, waited_right;
volatile unsigned rounds_done, threads_done;

template <typename T>
void add(volatile T &counter, T n = 1)
{
	__atomic_fetch_add(&counter, n, __ATOMIC_RELAXED);
}

void answered(void *arg, long retval, const ipc_data_t *answer)
{
	auto *r = static_cast<record_t *>(arg);
	add(r->answers, 1u);
	r->right = retval == EOK && answer->args[1] == r->want;
}

// An asynchronous echo with a callback, sent again while the phone is full.
void echo_async(int phone, uint64_t value)
{
	record_t *r = &records[__atomic_fetch_add(&nrecords, 1u, __ATOMIC_RELAXED)];
	r->want = value + 1;
	for (;;) {
		ipc_callid_t id = ipc::call_async(phone, hub::ECHO, value, 0, 0, 0, answered, r);
		if (!ipc::callid_failed(id))
			break;
		if (id != IPC_CALLRET_TEMPORARY) {
			printf("FAIL %s: asynchronous send: %ld\n", program, static_cast<long>(id));
			return;
		}
		(void) ipc::collect_answers(500);
	}
	add(async_sent, 1u);
}

// One round: a synchronous echo, a data write and a data read, an asynchronous call waited
// for, and one answered through its callback (the last left outstanding at the thread's end).
bool round(int phone, uint64_t seed, uint8_t *readback)
{
	ipc_data_t answer;
	bool ok = ipc::call_sync(phone, hub::ECHO, seed, 1, 0, &answer) == EOK &&
	    answer.args[1] == seed + 1 && answer.args[2] == 3;
	size_t n = 1 + (seed * 37) % MAX_WRITE;
	size_t taken = 0;
	ok = ok && ipc::data_write(phone, pattern, n, &taken) == EOK && taken == n;
	size_t got = 0;
	ok = ok && ipc::data_read(phone, readback, n, &got) == EOK && got == n;
	for (size_t i = 0; ok && i < n; i += 97)
		ok = readback[i] == byte(i);
	// Waited for even after a failed step: an answer nobody collects holds its entry in the
	// library's table for good, and a full table refuses every later send.
	ipc_callid_t id = ipc::call_async(phone, hub::ECHO, seed * 3);
	if (!ipc::callid_failed(id)) {
		bool right = ipc::wait_answer(id, &answer) == EOK && answer.args[1] == seed * 3 + 1;
		ok = ok && right;
	}
	add(sync_calls, 4u);
	if (ok)
		add(sync_right, 4u);
	return ok;
}

struct worker_t {
	unsigned index;
	uint8_t readback[MAX_WRITE];
};

worker_t workers[THREADS * GENERATIONS];

[[maybe_unused]] void controller_thread(void *arg)
{
	auto *w = static_cast<worker_t *>(arg);
	int phone = ipc::connect_me_to(IPC_PHONE_NS);
	if (phone < 0) {
		printf("FAIL ipc-stress: no phone: %d\n", phone);
	} else {
		for (unsigned r = 0; r < ROUNDS; r++) {
			uint64_t seed = w->index * 100000 + r;
			(void) round(phone, seed, w->readback);
			echo_async(phone, seed);
			add(rounds_done, 1u);
		}
		// Its last callbacks run in whichever thread collects them.
		(void) ipc::hangup(phone);
	}
	add(threads_done, 1u);
}

[[maybe_unused]] void victim_thread(void *arg)
{
	auto *w = static_cast<worker_t *>(arg);
	for (uint64_t r = 0;; r++) {
		(void) round(IPC_PHONE_NS, r, w->readback);
		echo_async(IPC_PHONE_NS, r);
		if (nrecords > MAX_RECORDS - THREADS)
			nrecords = 0;
		(void) ipc::collect_answers(0);
		if (r == 2 && w->index == 0)
			printf("ipc-stress-victim: running\n");
	}
}

}  // namespace

int main()
{
	for (size_t i = 0; i < MAX_WRITE; i++)
		pattern[i] = byte(i);
#ifdef STRESS_VICTIM
	program = "ipc-stress-victim";
	for (unsigned t = 0; t < THREADS; t++) {
		workers[t].index = t;
		(void) thread_create(victim_thread, &workers[t], "victim", nullptr);
	}
	for (;;)
		thread_usleep(1000000);
#else
	program = "ipc-stress";
	bool killed = false;
	auto kill_victims = [&killed] {
		for (uint64_t v = 0; v < VICTIMS; v++)
			EXPECT_EQ(task_kill(FIRST_VICTIM + v), EOK);
		killed = true;
	};
	for (unsigned g = 0; g < GENERATIONS; g++) {
		unsigned done_before = threads_done;
		for (unsigned t = 0; t < THREADS; t++) {
			worker_t *w = &workers[g * THREADS + t];
			w->index = g * THREADS + t;
			long rc = thread_create(controller_thread, w, "client", nullptr);
			EXPECT_EQ(rc, EOK);
			if (rc != EOK)
				add(threads_done, 1u);  // one that never started is done as well
		}
		// The victims die while this generation is at work.
		while (threads_done < done_before + THREADS) {
			if (!killed && g == 1 && rounds_done > ROUNDS * THREADS + ROUNDS)
				kill_victims();
			(void) ipc::collect_answers(2000);
		}
		// Too few rounds for that (threads refused or left without a phone): they die now
		// all the same, so that the run ends.
		if (g == 1 && !killed) {
			EXPECT(killed);
			kill_victims();
		}
	}
	// What the last threads left outstanding.
	for (unsigned i = 0; i < 1000 && ipc::outstanding() > 0; i++)
		(void) ipc::collect_answers(2000);
	EXPECT_EQ(ipc::outstanding(), 0);
	EXPECT_EQ(async_sent, nrecords);
	unsigned once = 0, right = 0;
	for (unsigned i = 0; i < nrecords; i++) {
		once += records[i].answers == 1;
		right += records[i].right;
	}
	EXPECT_EQ(once, nrecords);
	EXPECT_EQ(right, nrecords);
	EXPECT_EQ(sync_right, sync_calls);
	EXPECT_EQ(sync_calls, THREADS * GENERATIONS * ROUNDS * 4);
	printf("ipc-stress: %u calls answered once each\n", sync_calls + async_sent);
	return summary();
#endif
}
