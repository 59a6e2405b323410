// make bench: how long the user-space world takes to the shell's prompt after power-on, and
// `run hello` from its Enter key to the prompt's return, in machine instructions and in host
// wall time.
#include <chrono>
#include <cstdio>
#include <string>

#include "machine.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t)
{
	return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
	    .count();
}

}  // namespace

int main()
{
	const std::string out = OUT_DIR;
	sun4v::MachineOptions o;
	o.kernel = out + "/kernel.elf";
	o.max_insns = 4'000'000'000ull;
	for (const char *name : {"ns", "console", "loader", "shell"})
		o.inits.push_back({name, out + "/init/" + name, std::nullopt});
	o.inits.push_back({"rd", out + "/rd.img", std::nullopt});
	try {
		auto start = std::chrono::steady_clock::now();
		sun4v::Machine m(o);
		if (!m.run_until_output("corvane> ", 1'000'000'000)) {
			std::printf("shell-cost: no shell prompt\n%s\n",
			    std::string(m.output()).c_str());
			return 1;
		}
		std::printf("boot to the shell prompt: %lu instructions, %.1f ms\n",
		    static_cast<unsigned long>(m.instructions()), ms_since(start));

		// The prompt is printed before the shell reads: type the command, then time its
		// Enter.
		m.feed_input("run hello");
		if (!m.run_until_output("run hello", 100'000'000)) {
			std::printf("shell-cost: the command was not echoed\n");
			return 1;
		}
		uint64_t before = m.instructions();
		start = std::chrono::steady_clock::now();
		m.feed_input("\r");
		if (!m.run_until_output("Hello from task", 500'000'000) ||
		    !m.run_until_output("corvane> ", 500'000'000)) {
			std::printf("shell-cost: run hello did not come back\n%s\n",
			    std::string(m.output()).c_str());
			return 1;
		}
		std::printf("run hello, Enter to the prompt: %lu instructions, %.1f ms\n",
		    static_cast<unsigned long>(m.instructions() - before), ms_since(start));
	} catch (const std::exception &e) {
		std::printf("shell-cost: %s\n", e.what());
		return 1;
	}
	return 0;
}
