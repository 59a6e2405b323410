#include "kernel_session.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include "run_kernel.h"

namespace systest {

KernelSession::KernelSession(const std::vector<Init> &inits)
{
	sun4v::MachineOptions o;
	o.kernel = KERNEL_ELF;
	o.max_insns = 40'000'000'000ull;
	for (const Init &i : inits) {
		if (!std::filesystem::exists(i.path)) {
			ready_ = false;
			missing_ += i.path + " ";
		}
		o.inits.push_back({i.name, i.path, i.addr});
	}
	if (!std::filesystem::exists(KERNEL_ELF)) {
		ready_ = false;
		missing_ += KERNEL_ELF;
	}
	if (ready_)
		m_ = std::make_unique<sun4v::Machine>(o);
}

bool KernelSession::wait_for(const std::string &text, uint64_t budget)
{
	uint64_t end = m_->instructions() + budget;
	while (out().find(text) == std::string::npos) {
		if (m_->stopped() || m_->instructions() >= end)
			return false;
		m_->run_slice(1'000'000);
	}
	return true;
}

void KernelSession::run(uint64_t insns)
{
	uint64_t end = m_->instructions() + insns;
	while (!m_->stopped() && m_->instructions() < end)
		m_->run_slice(1'000'000);
}

std::string KernelSession::out() const
{
	return strip_cr(std::string(m_->output()));
}

std::string KernelSession::cmd(const std::string &line)
{
	if (!activate())
		return "<no console>";
	return console_command(*m_, line);
}

bool KernelSession::activate()
{
	if (!console_) {
		m_->take_new_output();
		m_->feed_input("\r");
		console_ = m_->run_until_output(PROMPT, BOOT_BUDGET);
	}
	return console_;
}

bool KernelSession::type(const std::string &line)
{
	if (!activate())
		return false;
	m_->feed_input(line + "\r");
	return true;
}

std::string KernelSession::transcript(const std::string &line)
{
	if (!activate())
		return "<no console>";
	m_->take_new_output();
	m_->feed_input(line + "\r");
	if (!m_->run_until_output(line + "\n", COMMAND_BUDGET) ||
	    !m_->run_until_output(PROMPT, COMMAND_BUDGET))
		return "<no prompt>";
	return strip_cr(m_->take_new_output());
}

std::string console_command(sun4v::Machine &m, const std::string &line)
{
	m.take_new_output();
	m.feed_input(line + "\r");
	// The answer starts after the echoed line (a prompt may come before it).
	if (!m.run_until_output(line + "\n", COMMAND_BUDGET) ||
	    !m.run_until_output(PROMPT, COMMAND_BUDGET))
		return "<no prompt>";
	std::string got = strip_cr(m.take_new_output());
	size_t eol = got.find(line + "\n");
	if (eol != std::string::npos)
		eol += line.size();
	size_t end = got.rfind(PROMPT);
	if (eol == std::string::npos || end < eol)
		return "";
	return got.substr(eol + 1, end - eol - 1);
}

std::string console_answer(sun4v::Machine &m, const std::string &line, uint64_t budget)
{
	m.feed_input(line + "\r");
	bool prompt = m.run_until_output(PROMPT, budget);
	std::string out = strip_cr(m.take_new_output());
	if (!prompt)
		return "<no prompt>" + out;
	size_t eol = out.find('\n');
	size_t end = out.rfind(PROMPT);
	if (eol == std::string::npos || end < eol)
		return "";
	return out.substr(eol + 1, end - eol - 1);
}

Usage usage(KernelSession &b)
{
	// Objects parked in magazines go back to their slabs first.
	b.cmd("call1 generic/src/mm/slab.o:slab_reclaim 1");
	Usage u;
	std::smatch m;
	std::string zones = b.cmd("zones");
	if (std::regex_search(zones, m,
	        std::regex("\n0 +0x[0-9a-f]+ +[0-9]+ +A +([0-9]+) +[0-9]+\n")))
		u.free_frames = std::stoul(m[1]);
	std::istringstream slabs(b.cmd("slabs"));
	std::string line;
	std::getline(slabs, line);
	while (std::getline(slabs, line)) {
		std::istringstream f(line);
		std::string name;
		long size, pages, per, count, cached, alloc;
		if (f >> name >> size >> pages >> per >> count >> cached >> alloc) {
			u.slabs[name] = {count, alloc};
			u.pages[name] = pages;
		}
	}
	return u;
}

unsigned long image_frames(const std::vector<Init> &inits)
{
	unsigned long frames = 0;
	for (const Init &i : inits)
		frames += (std::filesystem::file_size(i.path) + 8191) / 8192;
	return frames;
}

const Usage &baseline(const std::vector<Init> &kept)
{
	static std::map<std::string, Usage> cache;
	std::string key;
	for (const Init &i : kept)
		key += i.path + ";";
	auto it = cache.find(key);
	if (it != cache.end())
		return it->second;
	Usage u;
	KernelSession b(kept);
	if (b.ready() && b.wait_for("Kernel console ready", BOOT_BUDGET)) {
		b.run(50'000'000);
		u = usage(b);
	}
	return cache[key] = u;
}

namespace {

// The caches whose slabs or objects differ, one a line, for the failure message.
std::string differences(const Usage &before, const Usage &after)
{
	std::ostringstream s;
	s << "free frames " << before.free_frames << " -> " << after.free_frames << "\n";
	for (const auto &[name, counts] : after.slabs) {
		auto was = before.slabs.find(name);
		std::pair<long, long> old =
		    was == before.slabs.end() ? std::pair<long, long>{0, 0} : was->second;
		if (old != counts) {
			s << name << ": slabs " << old.first << " -> " << counts.first
			  << ", objects " << old.second << " -> " << counts.second << "\n";
		}
	}
	return s.str();
}

}  // namespace

void expect_nothing_leaked(KernelSession &b, const std::vector<Init> &programs,
    const std::vector<Init> &kept)
{
	// The last address spaces are destroyed by a kernel thread that comes by every 5 s.
	b.run(100'000'000);
	Usage before = baseline(kept);
	ASSERT_GT(before.free_frames, 0u) << "no baseline";
	Usage after = usage(b);
	long slab_frames = 0;
	for (const auto &[name, counts] : before.slabs) {
		ASSERT_TRUE(after.slabs.count(name)) << name;
		if (name != "slab_magazine" && name != "slab_extern") {
			EXPECT_EQ(after.slabs[name].second, counts.second)
			    << "allocated objects of " << name;
		}
		slab_frames += (after.slabs[name].first - counts.first) * before.pages.at(name);
	}
	EXPECT_EQ(static_cast<long>(after.free_frames + image_frames(programs)) + slab_frames,
	    static_cast<long>(before.free_frames))
	    << differences(before, after);
	EXPECT_EQ(b.cmd("tasks").find("init:"), std::string::npos) << b.cmd("tasks");
}

}  // namespace systest
