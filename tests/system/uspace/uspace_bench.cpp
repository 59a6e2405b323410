// make bench: what the system-call door and user threads cost, and how far kinit is from the
// first instruction of an init task, in machine instructions. The costs of calls are measured by
// the bench program itself (its %tick counts instructions); the start is measured here with
// breakpoints at kinit and at the program's entry.
#include <cstdio>
#include <fstream>
#include <string>

#include "machine.h"

namespace {

// e_entry of a big-endian ELF64 file.
uint64_t elf_entry(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	unsigned char h[32] = {};
	f.read(reinterpret_cast<char *>(h), sizeof(h));
	uint64_t e = 0;
	for (int i = 24; i < 32; i++)
		e = (e << 8) | h[i];
	return e;
}

}  // namespace

int main()
{
	const std::string program = std::string(UTEST_DIR) + "/utest-bench";
	sun4v::MachineOptions o;
	o.kernel = KERNEL_ELF;
	o.max_insns = 20'000'000'000ull;
	o.inits.push_back({"bench", program, std::nullopt});
	try {
		sun4v::Machine m(o);
		auto kinit = m.symbol("_Z5kinitPv");
		uint64_t entry = elf_entry(program);
		if (!kinit || entry == 0) {
			std::printf("syscall-cost: no kinit symbol or no program entry\n");
			return 1;
		}
		m.cpu().add_breakpoint(*kinit);
		uint64_t at_kinit = 0, at_entry = 0;
		while (!m.stopped()) {
			sun4v::StopReason r = m.run_slice(10'000'000);
			if (r == sun4v::StopReason::Break) {
				if (m.cpu().pc() == *kinit && at_kinit == 0) {
					at_kinit = m.instructions();
					m.cpu().remove_breakpoint(*kinit);
					m.cpu().add_breakpoint(entry);
				} else if (m.cpu().pc() == entry) {
					at_entry = m.instructions();
					m.cpu().remove_breakpoint(entry);
				}
				continue;
			}
			if (m.settle(r) ||
			    std::string(m.output()).find("bench: done") != std::string::npos)
				break;
		}
		std::string out(m.output());
		for (size_t at = out.find("bench: "); at != std::string::npos;
		     at = out.find("bench: ", at + 1)) {
			size_t eol = out.find('\n', at);
			std::string line = out.substr(at + 7, eol - at - 7);
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (line != "done")
				std::printf("%s\n", line.c_str());
		}
		if (at_kinit && at_entry)
			std::printf("kinit to the first user instruction: %lu instructions\n",
			    static_cast<unsigned long>(at_entry - at_kinit));
		else
			std::printf("kinit to the first user instruction: not reached\n");
	} catch (const std::exception &e) {
		std::printf("syscall-cost: %s\n", e.what());
		return 1;
	}
	return 0;
}
