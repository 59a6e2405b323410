#include "hostile_boot.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace hostile {

namespace {

constexpr uint64_t BOOT_BUDGET = 300'000'000;
constexpr uint64_t COMMAND_BUDGET = 400'000'000;
const std::string PROMPT = "kconsole> ";

std::string strip_cr(std::string s)
{
	std::erase(s, '\r');
	return s;
}

}  // namespace

Boot::Boot(const std::vector<Init> &inits, const std::string &input, const std::string &boot_args)
{
	sun4v::MachineOptions o;
	o.kernel = KERNEL_ELF;
	o.max_insns = 0;
	o.boot_args = boot_args;
	bool ok = std::filesystem::exists(KERNEL_ELF);
	if (!ok)
		missing_ += std::string(KERNEL_ELF) + " ";
	for (const Init &i : inits) {
		if (!std::filesystem::exists(i.path)) {
			ok = false;
			missing_ += i.path + " ";
		}
		o.inits.push_back({i.name, i.path, std::nullopt});
	}
	if (!ok)
		return;
	machine_ = std::make_unique<sun4v::Machine>(o);
	if (!input.empty()) {
		machine_->feed_input(input);
		console_ = true;
	}
}

std::string Boot::out() const
{
	return strip_cr(std::string(machine_->output()));
}

bool Boot::wait_for(const std::string &text, uint64_t budget)
{
	uint64_t end = machine_->instructions() + budget;
	while (out().find(text) == std::string::npos) {
		if (machine_->stopped() || machine_->instructions() >= end)
			return false;
		machine_->run_slice(1'000'000);
	}
	return true;
}

void Boot::run(uint64_t insns)
{
	uint64_t end = machine_->instructions() + insns;
	while (!machine_->stopped() && machine_->instructions() < end)
		machine_->run_slice(1'000'000);
}

std::string Boot::cmd(const std::string &line)
{
	if (!console_) {
		machine_->take_new_output();
		machine_->feed_input("\r");
		console_ = machine_->run_until_output(PROMPT, BOOT_BUDGET);
		if (!console_)
			return "<no console>";
	}
	machine_->take_new_output();
	machine_->feed_input(line + "\r");
	if (!machine_->run_until_output(line + "\n", COMMAND_BUDGET) ||
	    !machine_->run_until_output(PROMPT, COMMAND_BUDGET))
		return "<no prompt>";
	std::string got = strip_cr(machine_->take_new_output());
	size_t eol = got.find(line + "\n");
	size_t end = got.rfind(PROMPT);
	if (eol == std::string::npos || end == std::string::npos || end < eol + line.size())
		return "";
	eol += line.size() + 1;
	return got.substr(eol, end - eol);
}

bool Boot::wait_tasks_gone(uint64_t budget)
{
	uint64_t end = machine_->instructions() + budget;
	for (;;) {
		std::string tasks = cmd("tasks");
		if (tasks.find("init:") == std::string::npos &&
		    tasks.find("<no") == std::string::npos)
			return true;
		if (machine_->stopped() || machine_->instructions() >= end)
			return false;
		run(50'000'000);
	}
}

Counts Boot::counts()
{
	// Objects parked in magazines go back to their slabs first.
	cmd("call1 generic/src/mm/slab.o:slab_reclaim 1");
	Counts c;
	std::istringstream lines(cmd("counts"));
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream f(line);
		std::string key, name;
		uint64_t v;
		if (line.rfind("slab ", 0) == 0) {
			if (f >> key >> name >> v)
				c.objects[name] = v;
		} else if (f >> key >> v) {
			c.head[key] = v;
		}
	}
	std::istringstream slabs(cmd("slabs"));
	std::getline(slabs, line);
	while (std::getline(slabs, line)) {
		std::istringstream f(line);
		std::string name;
		long size, pages, per, count;
		if (f >> name >> size >> pages >> per >> count) {
			c.slabs[name] = count;
			c.pages[name] = pages;
		}
	}
	c.ok = c.head.count("frames") && c.head.count("areas") && !c.objects.empty();
	return c;
}

const Counts &baseline()
{
	static Counts c = [] {
		Boot b({});
		if (!b.ready() || !b.wait_for("Kernel console ready", BOOT_BUDGET))
			return Counts{};
		b.run(50'000'000);
		return b.counts();
	}();
	return c;
}

unsigned long image_frames(const std::vector<Init> &inits)
{
	unsigned long frames = 0;
	for (const Init &i : inits)
		frames += (std::filesystem::file_size(i.path) + 8191) / 8192;
	return frames;
}

std::string leaks(const Counts &after, const std::vector<Init> &inits)
{
	const Counts &before = baseline();
	if (!before.ok)
		return "no baseline\n";
	if (!after.ok)
		return "no counts\n";
	std::ostringstream d;
	for (const char *key : {"tasks", "threads", "phones", "calls", "areas"}) {
		if (after.head.at(key) != before.head.at(key))
			d << key << ": " << before.head.at(key) << " before, " << after.head.at(key)
			  << " after\n";
	}
	// The allocator's own records (magazines, slab records kept outside) vary with its history.
	long slab_frames = 0;
	for (const auto &[name, objects] : before.objects) {
		if (!after.objects.count(name)) {
			d << "cache " << name << " gone\n";
			continue;
		}
		if (name != "slab_magazine" && name != "slab_extern" &&
		    after.objects.at(name) != objects)
			d << name << ": " << objects << " objects before, "
			  << after.objects.at(name) << " after\n";
		if (before.slabs.count(name) && after.slabs.count(name))
			slab_frames +=
			    (after.slabs.at(name) - before.slabs.at(name)) * before.pages.at(name);
	}
	long frames_after =
	    static_cast<long>(after.head.at("frames") + image_frames(inits)) + slab_frames;
	if (frames_after != static_cast<long>(before.head.at("frames")))
		d << "frames: " << before.head.at("frames") << " free before, "
		  << after.head.at("frames") << " after (+" << image_frames(inits)
		  << " of the images, " << slab_frames << " more in slabs)\n";
	return d.str();
}

bool write_patched(const std::string &from, const std::string &path, const std::string &magic,
    std::initializer_list<uint64_t> words)
{
	std::ifstream in(from, std::ios::binary);
	if (!in)
		return false;
	std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	size_t at = image.find(magic);
	if (at == std::string::npos || image.find(magic, at + 1) != std::string::npos)
		return false;
	// The words are big-endian, as on the guest.
	size_t off = magic.size();
	for (uint64_t v : words) {
		for (int i = 0; i < 8; i++)
			image[at + off + i] = static_cast<char>(v >> (56 - 8 * i));
		off += 8;
	}
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << image;
	return static_cast<bool>(out);
}

bool write_sysfuzz(const std::string &path, uint64_t seed, uint64_t calls, uint64_t threads,
    uint64_t report, uint64_t skip)
{
	return write_patched(SYSFUZZ, path, std::string("SYSFUZZ-PARAMS:\0", 16),
	    {seed, calls, threads, report, 0, skip});
}

std::vector<Init> supervised_world(const std::string &sup)
{
	return {{"ns", std::string(OUT_DIR) + "/init/ns"},
	    {"loader", std::string(OUT_DIR) + "/init/loader"}, {"fuzzsup", sup},
	    {"rd", std::string(OUT_DIR) + "/rd.img"}};
}

bool write_fuzzsup(const std::string &path, uint64_t seed, uint64_t tasks, uint64_t respawns,
    uint64_t calls)
{
	return write_patched(FUZZSUP, path, std::string("FUZZSUP-PARAMS:\0", 16),
	    {seed, tasks, respawns, calls});
}

std::vector<uint64_t> user_tasks(const std::string &listing)
{
	std::vector<uint64_t> ids;
	std::istringstream lines(listing);
	std::string line;
	std::regex row("^([0-9]+) +([^ ]+) .*");
	std::smatch m;
	while (std::getline(lines, line)) {
		if (std::regex_match(line, m, row) && m[2] != "kernel")
			ids.push_back(std::stoull(m[1]));
	}
	return ids;
}

bool kill_user_tasks(Boot &b)
{
	for (int round = 0; round < 20; round++) {
		std::vector<uint64_t> ids = user_tasks(b.cmd("tasks"));
		if (ids.empty())
			break;
		for (uint64_t id : ids)
			b.cmd("kill " + std::to_string(id));
		b.run(50'000'000);
	}
	return user_tasks(b.cmd("tasks")).empty();
}

bool without_ram_disk(Counts &after)
{
	static Counts alone = [] {
		Boot r({{"rd", std::string(OUT_DIR) + "/rd.img"}});
		if (!r.ready() || !r.wait_for("Kernel console ready", BOOT_BUDGET))
			return Counts{};
		r.run(50'000'000);
		return r.counts();
	}();
	const Counts &base = baseline();
	if (!alone.ok || !base.ok)
		return false;
	for (const auto &[name, objects] : alone.objects) {
		if (base.objects.count(name) && after.objects.count(name))
			after.objects[name] -= objects - base.objects.at(name);
	}
	return true;
}

Shares shares(const std::string &out)
{
	// A task prints its summary with every progress line and once more at its end.
	std::map<std::string, std::string> last;
	std::regex line("sysfuzz ([0-9]+): shares:([^\n]*)");
	for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
		last[(*it)[1]] = (*it)[2];
	Shares s;
	std::regex kind(" ([a-z]+) ([0-9]+)/([0-9]+)/([0-9]+)[,;]");
	std::regex served("served ([0-9]+)/([0-9]+), ([0-9]+) forwarded");
	for (const auto &[task, text] : last) {
		s.tasks++;
		for (std::sregex_iterator it(text.begin(), text.end(), kind), end; it != end;
		     ++it) {
			Shares::Tally &t = s.kinds[(*it)[1]];
			t.sent += std::stoull((*it)[2]);
			t.accepted += std::stoull((*it)[3]);
			t.refused += std::stoull((*it)[4]);
		}
		std::smatch m;
		if (std::regex_search(text, m, served)) {
			s.served_ok += std::stoull(m[1]);
			s.served_refused += std::stoull(m[2]);
			s.forwarded += std::stoull(m[3]);
		}
	}
	return s;
}

std::string describe(const Shares &s)
{
	std::string d = "peer calls sent/accepted/refused:";
	for (const auto &[kind, t] : s.kinds)
		d += " " + kind + " " + std::to_string(t.sent) + "/" + std::to_string(t.accepted) +
		    "/" + std::to_string(t.refused);
	return d + "; served " + std::to_string(s.served_ok) + "/" +
	    std::to_string(s.served_refused) + ", " + std::to_string(s.forwarded) +
	    " passed on, by " + std::to_string(s.tasks) + " tasks";
}

std::string share_gaps(const Shares &s)
{
	std::string gaps;
	if (s.tasks == 0)
		return "no task printed what its peer calls came to\n";
	for (const char *k : {"connect", "offer", "out", "in", "write", "read"}) {
		auto it = s.kinds.find(k);
		Shares::Tally t = it == s.kinds.end() ? Shares::Tally{} : it->second;
		if (t.accepted == 0)
			gaps +=
			    std::string(k) + ": none accepted of " + std::to_string(t.sent) + "\n";
		if (t.refused == 0)
			gaps +=
			    std::string(k) + ": none refused of " + std::to_string(t.sent) + "\n";
	}
	if (s.served_ok == 0)
		gaps += "no peer call served\n";
	if (s.served_refused == 0)
		gaps += "no peer call refused by its receiver\n";
	if (s.forwarded == 0)
		gaps += "no peer call passed on\n";
	return gaps;
}

}  // namespace hostile
