// make bench: an interrupt of the countdown device to its driver, in machine instructions, as the
// driver measures it.
#include <cstdio>
#include <string>

#include "machine.h"

int main()
{
	sun4v::MachineOptions o;
	o.kernel = KERNEL_ELF;
	o.max_insns = 20'000'000'000ull;
	o.inits.push_back({"bench", std::string(UDTEST_DIR) + "/udtest-irq-bench", std::nullopt});
	try {
		sun4v::Machine m(o);
		while (!m.stopped()) {
			sun4v::StopReason r = m.run_slice(10'000'000);
			if (m.settle(r) ||
			    std::string(m.output()).find("bench: done") != std::string::npos)
				break;
		}
		std::string out(m.output());
		bool any = false;
		for (size_t at = out.find("bench: "); at != std::string::npos;
		     at = out.find("bench: ", at + 1)) {
			size_t eol = out.find('\n', at);
			std::string line = out.substr(at + 7, eol - at - 7);
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (line != "done") {
				std::printf("%s\n", line.c_str());
				any = true;
			}
		}
		if (!any) {
			std::printf("irq-costs: the bench program printed nothing\n");
			return 1;
		}
	} catch (const std::exception &e) {
		std::printf("irq-costs: %s\n", e.what());
		return 1;
	}
	return 0;
}
