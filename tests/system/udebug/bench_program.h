// make bench: runs a user bench program on the machine until it prints one of its end lines, then
// prints every other line it began with "bench: ", which are its figures.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "machine.h"

inline int run_bench_program(const char *figure, const sun4v::MachineOptions &o,
    std::initializer_list<const char *> ends)
{
	auto ended = [&](const std::string &out) {
		for (const char *e : ends)
			if (out.find(std::string("bench: ") + e) != std::string::npos)
				return true;
		return false;
	};
	try {
		sun4v::Machine m(o);
		while (!m.stopped()) {
			sun4v::StopReason r = m.run_slice(10'000'000);
			if (m.settle(r) || ended(std::string(m.output())))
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
			std::printf("%s: the bench program printed nothing\n", figure);
			return 1;
		}
	} catch (const std::exception &e) {
		std::printf("%s: %s\n", figure, e.what());
		return 1;
	}
	return 0;
}
