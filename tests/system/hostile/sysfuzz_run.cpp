// sysfuzz-run SECONDS [SEED]: boots the system-call fuzzer again and again, each boot with the
// next seed, for about SECONDS of host time. After every boot the kernel must answer and every
// count be back at its baseline. Prints the calls per second, the crashes found and the seed of
// every failing boot; exits 1 if there was one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "hostile_boot.h"

namespace {

constexpr uint64_t CALLS = 50'000;  // per thread and boot
constexpr uint64_t THREADS = 4;
constexpr unsigned TASKS = 3;
constexpr uint64_t BUDGET = 200'000'000'000ull;

// The calls each task reported last (progress or done).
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

}  // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: sysfuzz-run SECONDS [SEED]\n");
		return 2;
	}
	double seconds = std::atof(argv[1]);
	uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
	auto start = std::chrono::steady_clock::now();
	auto elapsed = [&] {
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
		    .count();
	};
	uint64_t total = 0;
	unsigned boots = 0, crashes = 0;
	std::string failing;
	do {
		std::string path = std::string(FUZZ_WORK_DIR) + "/sysfuzz-run";
		if (!hostile::write_sysfuzz(path, seed, CALLS, THREADS, 10'000)) {
			std::fprintf(stderr, "sysfuzz-run: %s has no parameter record\n", SYSFUZZ);
			return 2;
		}
		std::vector<hostile::Init> inits;
		for (unsigned i = 0; i < TASKS; i++)
			inits.push_back({"sysfuzz" + std::to_string(i), path});
		hostile::Boot b(inits);
		if (!b.ready()) {
			std::fprintf(stderr, "sysfuzz-run: not built: %s\n", b.missing().c_str());
			return 2;
		}
		bool gone = b.wait_tasks_gone(BUDGET);
		std::string why;
		if (b.panicked())
			why = "kernel panic";
		else if (!gone)
			why = "tasks still there after the budget";
		else if (b.cmd("version").find("QUENTAR") == std::string::npos)
			why = "console does not answer";
		else {
			b.run(100'000'000);
			std::string l = hostile::leaks(b.counts(), inits);
			if (!l.empty())
				why = "leak: " + l;
		}
		uint64_t calls = calls_made(b.out());
		total += calls;
		boots++;
		if (!why.empty()) {
			crashes++;
			failing += " " + std::to_string(seed);
			std::printf("seed %lu: FAILED (%s)\n%s\n", static_cast<unsigned long>(seed),
			    why.c_str(), b.out().c_str());
		} else {
			std::printf("seed %lu: %lu calls, kernel alive, nothing leaked\n",
			    static_cast<unsigned long>(seed), static_cast<unsigned long>(calls));
		}
		std::fflush(stdout);
		seed++;
	} while (elapsed() < seconds);
	double t = elapsed();
	std::printf(
	    "sysfuzz-run: %u boots, %lu system calls in %.0f s (%.0f calls/s), %u crashes found%s%s\n",
	    boots, static_cast<unsigned long>(total), t, t > 0 ? total / t : 0.0, crashes,
	    crashes ? ", failing seeds:" : "", failing.c_str());
	return crashes ? 1 : 0;
}
