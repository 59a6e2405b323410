// The fuzzers' supervisor: booted after the naming service, the loader and the RAM disk, it starts
// several system-call fuzzers (sysfuzz of the RAM disk) through the loader, each with a seed drawn
// from its own and the task ids of the fuzzers already running, and starts a fresh one in the
// place of each that ends (killed by another fuzzer, or done) until its budget of respawns is
// spent. Then it waits for the last ones and reports its counts.
//
// The seed, the number of fuzzers, the respawn budget and the calls per fuzzer thread come from
// the parameter record below, which the host patches in a copy of the image (found by its magic).
#include <srv/client.h>
#include <srv/loader.h>
#include <srv/ns.h>
#include <user/errno.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/task.h>
#include <user/thread.h>
#include <abi/errno.h>
#include <abi/ipc.h>

struct fuzzsup_params_t {
	char magic[16];
	uint64_t seed;
	uint64_t tasks;     // fuzzers at once
	uint64_t respawns;  // fuzzers started in the place of ended ones, in all
	uint64_t calls;     // per fuzzer thread
};

extern "C" volatile fuzzsup_params_t fuzzsup_params;
volatile fuzzsup_params_t fuzzsup_params __attribute__((used)) = {"FUZZSUP-PARAMS:", 1, 3, 6, 400};

namespace {

constexpr unsigned MAX_TASKS = 8;
constexpr uint64_t POLL_USEC = 2000;
constexpr char PROGRAM[] = "sysfuzz";

uint64_t running[MAX_TASKS];  // 0: a free place

uint64_t mix(uint64_t *s)
{
	*s ^= *s >> 12;
	*s ^= *s << 25;
	*s ^= *s >> 27;
	return *s * 2685821657736338717ull;
}

bool task_alive(uint64_t id)
{
	char path[40];
	snprintf(path, sizeof(path), "system.tasks.%lu", id);
	uint64_t size;
	return sysinfo_get_data_size(path, &size) == EOK;
}

// Appends text and its NUL to the argument block; false when it does not fit.
bool put_arg(char *block, size_t *len, const char *text)
{
	size_t n = strlen(text) + 1;
	if (*len + n > LOADER_ARGS_MAX)
		return false;
	memcpy(block + *len, text, n);
	*len += n;
	return true;
}

// A fuzzer through a fresh loader: its task id, or a negative error.
long spawn(uint64_t seed, uint64_t calls)
{
	static char block[LOADER_ARGS_MAX];
	char word[24];
	size_t len = 0;
	(void) put_arg(block, &len, PROGRAM);
	snprintf(word, sizeof(word), "%lu", seed);
	(void) put_arg(block, &len, word);
	snprintf(word, sizeof(word), "%lu", calls);
	(void) put_arg(block, &len, word);
	for (uint64_t id : running) {
		snprintf(word, sizeof(word), "%lu", id);
		if (id != 0 && !put_arg(block, &len, word))
			return ELIMIT;
	}
	return loader_spawn(PROGRAM, sizeof(PROGRAM) - 1, block, len);
}

// How an ended fuzzer ended: true if it reported a status (it ended on its own), false if not:
// it was killed, or its report was lost (fuzzers send the naming service random calls too).
// Collecting the status also lets the naming service forget it.
bool ended_on_its_own(uint64_t id, long *status)
{
	ipc_data_t answer;
	sysarg_t rc = __syscall_ipc_call_sync_fast(0, NS_WAIT, id, 0, 0, sysarg(&answer));
	if (rc != EOK || answer.args[0] != EOK)
		return false;
	*status = static_cast<long>(answer.args[1]);
	return true;
}

}  // namespace

int main()
{
	uint64_t me = task_get_id();
	uint64_t seed = fuzzsup_params.seed;
	unsigned tasks = static_cast<unsigned>(fuzzsup_params.tasks);
	if (tasks == 0 || tasks > MAX_TASKS)
		tasks = 3;
	uint64_t budget = fuzzsup_params.respawns;
	uint64_t calls = fuzzsup_params.calls;
	printf("fuzzsup %lu: seed %lu, %u fuzzers, %lu respawns, %lu calls per thread\n", me, seed,
	    tasks, budget, calls);
	uint64_t state = seed * 0x9e3779b97f4a7c15ull + me;
	if (state == 0)
		state = 1;
	uint64_t started = 0, respawned = 0, unreported = 0, done = 0, failed = 0;
	unsigned live = 0;
	for (unsigned i = 0; i < tasks; i++) {
		long id = spawn(mix(&state) >> 1, calls);
		if (id < 0) {
			printf("fuzzsup %lu: cannot start %s: %s\n", me, PROGRAM,
			    str_error_name(id));
			failed++;
			continue;
		}
		running[i] = static_cast<uint64_t>(id);
		started++;
		live++;
	}
	// Failed starts use the budget too, so that a loader that refuses for good ends the run.
	while (live > 0) {
		thread_usleep(POLL_USEC);
		for (unsigned i = 0; i < tasks; i++) {
			uint64_t id = running[i];
			if (id == 0 || task_alive(id))
				continue;
			running[i] = 0;
			live--;
			long status = 0;
			if (ended_on_its_own(id, &status)) {
				done++;
				printf("fuzzsup %lu: fuzzer %lu ended, status %ld\n", me, id,
				    status);
			} else {
				unreported++;
				printf("fuzzsup %lu: fuzzer %lu ended without a status\n", me, id);
			}
			while (respawned + failed < budget && running[i] == 0) {
				long nid = spawn(mix(&state) >> 1, calls);
				if (nid < 0) {
					printf("fuzzsup %lu: cannot respawn %s: %s\n", me, PROGRAM,
					    str_error_name(nid));
					failed++;
					continue;
				}
				running[i] = static_cast<uint64_t>(nid);
				respawned++;
				live++;
				printf("fuzzsup %lu: respawned fuzzer %lu in place of %lu\n", me,
				    running[i], id);
			}
		}
	}
	printf("fuzzsup %lu: done, %lu started, %lu respawned, %lu without a status, %lu ended, "
	       "%lu failed\n",
	    me, started, respawned, unreported, done, failed);
	return 0;
}
