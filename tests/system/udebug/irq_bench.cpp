// make bench: an interrupt of the countdown device to its driver, in machine instructions, as the
// driver measures it.
#include <string>

#include "bench_program.h"

int main()
{
	sun4v::MachineOptions o;
	o.kernel = KERNEL_ELF;
	o.max_insns = 20'000'000'000ull;
	o.inits.push_back({"bench", std::string(UDTEST_DIR) + "/udtest-irq-bench", std::nullopt});
	return run_bench_program("irq-costs", o, {"done"});
}
