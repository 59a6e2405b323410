// make bench: what debugging costs in machine instructions, as the debugger program measures it.
#include <string>

#include "bench_program.h"

int main()
{
	sun4v::MachineOptions o;
	o.kernel = KERNEL_ELF;
	o.max_insns = 20'000'000'000ull;
	o.inits.push_back({"bench", std::string(UDTEST_DIR) + "/udtest-dbg-bench", std::nullopt});
	o.inits.push_back({"dtarget", std::string(UDTEST_DIR) + "/udtest-dtarget", std::nullopt});
	return run_bench_program("udebug-costs", o, {"done", "no session"});
}
