// Runs kernel images on the sun4v machine for the system tests.
#include "run_kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "boot/boot_error.h"

namespace systest {

namespace {

// Every file the run needs exists and the run is bounded; otherwise the test fails, naming why.
bool prerequisites(const sun4v::MachineOptions &o, std::string &reason)
{
	std::vector<std::string> files = {o.kernel};
	for (const sun4v::InitSpec &init : o.inits)
		files.push_back(init.path);
	if (!o.script_file.empty())
		files.push_back(o.script_file);
	for (const std::string &f : files) {
		if (!std::filesystem::is_regular_file(f)) {
			reason = f + " does not exist (make build makes it)";
			return false;
		}
	}
	if (o.max_insns == 0) {
		reason = "a system test runs within an instruction budget";
		return false;
	}
	return true;
}

std::unique_ptr<sun4v::Machine> boot(const std::string &image, const KernelOptions &k,
    std::FILE *lines_out, std::string &reason)
{
	try {
		sun4v::MachineOptions o;
		o.kernel = image;
		for (const std::string &init : k.inits)
			o.inits.push_back(sun4v::parse_init_spec(init));
		if (k.mem_size)
			o.mem_size = k.mem_size;
		o.max_insns = k.budget;
		o.script_file = k.script;
		o.dump_klog = k.dump_klog;
		o.trace_out = lines_out;
		if (!prerequisites(o, reason))
			return nullptr;
		auto m = std::make_unique<sun4v::Machine>(std::move(o));
		m->feed_input(k.input);
		return m;
	} catch (const sun4v::BootError &e) {
		reason = e.what();
	} catch (const std::exception &e) {
		reason = std::string("cannot set up the machine: ") + e.what();
	}
	return nullptr;
}

}  // namespace

std::string strip_cr(std::string text)
{
	std::erase(text, '\r');
	return text;
}

KernelRun run_kernel(const std::string &image, const KernelOptions &options)
{
	KernelRun r;
	// The machine's own lines go to memory, as sun4v-machine writes them to its stderr.
	char *lines = nullptr;
	size_t lines_size = 0;
	std::FILE *lines_out = open_memstream(&lines, &lines_size);
	if (!lines_out) {
		ADD_FAILURE() << "open_memstream failed";
		return r;
	}
	std::string reason;
	std::unique_ptr<sun4v::Machine> m = boot(image, options, lines_out, reason);
	if (m) {
		sun4v::Outcome outcome = m->run();
		std::fprintf(lines_out, "sun4v-machine: %s\n", outcome.message.c_str());
		r.status = outcome.status;
		r.kind = outcome.kind;
		r.output = strip_cr(std::string(m->output()));
		m.reset();
	} else {
		ADD_FAILURE() << "cannot run " << image << ": " << reason;
		std::fprintf(lines_out, "sun4v-machine: %s\n", reason.c_str());
	}
	std::fclose(lines_out);
	r.machine.assign(lines, lines_size);
	std::free(lines);
	return r;
}

std::unique_ptr<sun4v::Machine> boot_kernel(const std::string &image, const KernelOptions &options)
{
	std::string reason;
	std::unique_ptr<sun4v::Machine> m = boot(image, options, stderr, reason);
	if (!m)
		ADD_FAILURE() << "cannot boot " << image << ": " << reason;
	return m;
}

}  // namespace systest
