// sysfuzz-run SECONDS [SEED [WORLD]]: boots the system-call fuzzer again and again, each boot with
// the next seed, for about SECONDS of host time. WORLD is `init` (three fuzzers as init tasks,
// sharing through the first), `supervised` (the naming service, the loader and the supervisor,
// which respawns the fuzzers their peers kill) or `both` (the two in turn; the default). After
// every boot the kernel must answer and every count be back at its baseline. Prints the calls
// per second, the crashes found and the seed of every failing boot; exits 1 if there was one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>

#include <unistd.h>

#include "hostile_boot.h"

namespace {

constexpr uint64_t CALLS = 50'000;  // per thread and boot
constexpr uint64_t THREADS = 4;
constexpr unsigned TASKS = 3;
constexpr uint64_t BUDGET = 200'000'000'000ull;
// The supervised world: fuzzers at once, respawns per boot, calls per fuzzer thread.
constexpr uint64_t SUP_TASKS = 3;
constexpr uint64_t SUP_RESPAWNS = 60;
constexpr uint64_t SUP_CALLS = 20'000;

// The calls each task reported last (progress or done). A killed task's calls after its last
// report are not counted.
uint64_t calls_made(const std::string &out)
{
	std::map<std::string, uint64_t> last;
	std::regex line("sysfuzz ([0-9]+): (done, )?([0-9]+) calls");
	for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
		last[(*it)[1]] = std::stoull((*it)[3]);
	uint64_t n = 0;
	for (const auto &[task, calls] : last)
		n += calls;
	return n;
}

struct Result {
	std::string why;  // empty: the kernel is alive and nothing leaked
	std::string out;
	hostile::Shares shares;
};

Result init_boot(uint64_t seed)
{
	Result r;
	std::string path = std::string(FUZZ_WORK_DIR) + "/sysfuzz-run." + std::to_string(getpid());
	if (!hostile::write_sysfuzz(path, seed, CALLS, THREADS, 10'000)) {
		r.why = std::string(SYSFUZZ) + " has no parameter record";
		return r;
	}
	std::vector<hostile::Init> inits;
	for (unsigned i = 0; i < TASKS; i++)
		inits.push_back({"sysfuzz" + std::to_string(i), path});
	hostile::Boot b(inits);
	if (!b.ready()) {
		r.why = "not built: " + b.missing();
		return r;
	}
	bool gone = b.wait_tasks_gone(BUDGET);
	if (b.panicked())
		r.why = "kernel panic";
	else if (!gone)
		r.why = "tasks still there after the budget";
	else if (b.cmd("version").find("QUENTAR") == std::string::npos)
		r.why = "console does not answer";
	else {
		b.run(100'000'000);
		std::string l = hostile::leaks(b.counts(), inits);
		if (!l.empty())
			r.why = "leak: " + l;
	}
	r.out = b.out();
	return r;
}

Result supervised_boot(uint64_t seed)
{
	Result r;
	std::string sup = std::string(FUZZ_WORK_DIR) + "/fuzzsup-run." + std::to_string(getpid());
	if (!hostile::write_fuzzsup(sup, seed, SUP_TASKS, SUP_RESPAWNS, SUP_CALLS)) {
		r.why = std::string(FUZZSUP) + " has no parameter record";
		return r;
	}
	std::vector<hostile::Init> inits = hostile::supervised_world(sup);
	hostile::Boot b(inits);
	if (!b.ready()) {
		r.why = "not built: " + b.missing();
		return r;
	}
	bool done = b.wait_for(" respawned, ", BUDGET);
	if (b.panicked())
		r.why = "kernel panic";
	else if (!done)
		r.why = "the supervisor did not finish within the budget";
	else if (b.cmd("version").find("QUENTAR") == std::string::npos)
		r.why = "console does not answer";
	else if (!hostile::kill_user_tasks(b))
		r.why = "tasks left after kills from the console";
	else {
		b.run(100'000'000);
		hostile::Counts after = b.counts();
		if (!hostile::without_ram_disk(after))
			r.why = "the boot with the RAM disk alone failed";
		else if (std::string l = hostile::leaks(after, inits); !l.empty())
			r.why = "leak: " + l;
	}
	r.out = b.out();
	return r;
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 4) {
		std::fprintf(stderr, "usage: sysfuzz-run SECONDS [SEED [init|supervised|both]]\n");
		return 2;
	}
	double seconds = std::atof(argv[1]);
	uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
	std::string world = argc > 3 ? argv[3] : "both";
	if (world != "init" && world != "supervised" && world != "both") {
		std::fprintf(stderr, "sysfuzz-run: unknown world '%s' (init, supervised or both)\n",
		    world.c_str());
		return 2;
	}
	auto start = std::chrono::steady_clock::now();
	auto elapsed = [&] {
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
		    .count();
	};
	uint64_t total = 0;
	unsigned boots = 0, crashes = 0;
	std::string failing;
	hostile::Shares all;  // summed over the boots
	do {
		bool supervised = world == "supervised" || (world == "both" && boots % 2 == 1);
		Result r = supervised ? supervised_boot(seed) : init_boot(seed);
		if (r.why.find("not built") == 0 ||
		    r.why.find("parameter record") != std::string::npos) {
			std::fprintf(stderr, "sysfuzz-run: %s\n", r.why.c_str());
			return 2;
		}
		uint64_t calls = calls_made(r.out);
		hostile::Shares s = hostile::shares(r.out);
		total += calls;
		boots++;
		for (const auto &[kind, t] : s.kinds) {
			all.kinds[kind].sent += t.sent;
			all.kinds[kind].accepted += t.accepted;
			all.kinds[kind].refused += t.refused;
		}
		all.served_ok += s.served_ok;
		all.served_refused += s.served_refused;
		all.forwarded += s.forwarded;
		all.tasks += s.tasks;
		const char *name = supervised ? "supervised" : "init";
		if (!r.why.empty()) {
			crashes++;
			failing += " " + std::to_string(seed) + (supervised ? "s" : "");
			std::printf("seed %lu (%s): FAILED (%s)\n%s\n",
			    static_cast<unsigned long>(seed), name, r.why.c_str(), r.out.c_str());
		} else {
			std::printf("seed %lu (%s): %lu calls, kernel alive, nothing leaked\n",
			    static_cast<unsigned long>(seed), name,
			    static_cast<unsigned long>(calls));
		}
		std::fflush(stdout);
		seed++;
	} while (elapsed() < seconds);
	double t = elapsed();
	std::printf("sysfuzz-run: %s\n", hostile::describe(all).c_str());
	std::printf(
	    "sysfuzz-run: %u boots, %lu system calls in %.0f s (%.0f calls/s), %u crashes found%s%s\n",
	    boots, static_cast<unsigned long>(total), t, t > 0 ? total / t : 0.0, crashes,
	    crashes ? ", failing seeds:" : "", failing.c_str());
	return crashes ? 1 : 0;
}
