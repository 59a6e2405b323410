// The machine-description reader over descriptions built here: nodes, properties, arcs, bad input.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arch/sun4v/hypercall.h>
#include <arch/sun4v/md.h>

namespace
{

// A description in this processor's byte order (the kernel reads it natively).
class MdBuilder
{
public:
	// Starts a node; returns its element index.
	uint64_t node(const char *name)
	{
		uint64_t i = elems.size();
		add('N', name, 0);
		return i;
	}
	void end() { add('E', "", 0); }
	void val(const char *name, uint64_t v) { add('v', name, v); }
	void arc(const char *name, uint64_t target) { add('a', name, target); }
	void str(const char *name, const char *text)
	{
		uint32_t off = static_cast<uint32_t>(data.size());
		uint32_t len = static_cast<uint32_t>(std::strlen(text) + 1);
		data.insert(data.end(), text, text + len);
		uint64_t d;
		uint32_t parts[2] = {len, off};
		std::memcpy(&d, parts, 8);
		add('s', name, d);
	}
	// Arcs may point forward: patch one once its target exists.
	void patch(uint64_t elem, uint64_t target) { std::memcpy(&elems[elem][8], &target, 8); }
	uint64_t next_index() const { return elems.size(); }

	std::vector<uint8_t> bytes()
	{
		add(0, "", 0);
		std::vector<uint8_t> out(16);
		uint32_t hdr[4] = {0x10000, static_cast<uint32_t>(elems.size() * 16), 0, 0};
		std::vector<uint8_t> nb = names;
		while (nb.size() % 16)
			nb.push_back(0);
		hdr[2] = static_cast<uint32_t>(nb.size());
		hdr[3] = static_cast<uint32_t>(data.size());
		std::memcpy(out.data(), hdr, 16);
		for (auto &e : elems)
			out.insert(out.end(), e.begin(), e.end());
		out.insert(out.end(), nb.begin(), nb.end());
		out.insert(out.end(), data.begin(), data.end());
		elems.pop_back();
		return out;
	}

private:
	void add(uint8_t tag, const char *name, uint64_t v)
	{
		std::vector<uint8_t> e(16, 0);
		e[0] = tag;
		e[1] = static_cast<uint8_t>(std::strlen(name));
		uint32_t off = name_offset(name);
		std::memcpy(&e[4], &off, 4);
		std::memcpy(&e[8], &v, 8);
		elems.push_back(e);
	}
	uint32_t name_offset(const char *name)
	{
		std::string all(names.begin(), names.end());
		std::string key = std::string(name) + '\0';
		size_t at = all.find(key);
		if (at != std::string::npos && (at == 0 || all[at - 1] == '\0'))
			return static_cast<uint32_t>(at);
		uint32_t off = static_cast<uint32_t>(names.size());
		names.insert(names.end(), key.begin(), key.end());
		return off;
	}

	std::vector<std::vector<uint8_t>> elems;
	std::vector<uint8_t> names;
	std::vector<uint8_t> data;
};

std::vector<uint8_t> served; // what MACH_DESC copies
uint64_t served_status = HV_EOK;
std::string printed;

} // namespace

uint64_t hypercall_fast(
    uint64_t fn, uint64_t p1, uint64_t p2, uint64_t, uint64_t, uint64_t, uint64_t *ret1)
{
	if (fn != MACH_DESC)
		return HV_EBADTRAP;
	if (served_status == HV_EOK)
		std::memcpy(reinterpret_cast<void *>(p1), served.data(),
		    std::min<size_t>(served.size(), p2));
	if (ret1)
		*ret1 = served.size();
	return served_status;
}

// The kernel's printf, under the name the host build gives it (kernel_names.h, not included here
// so that this file keeps the C library's names).
int kernel_printf(const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	printed += buf;
	return n;
}

namespace
{

// root -> cpus -> (cpu id 1, cpu id 0); root -> platform.
std::vector<uint8_t> two_cpus()
{
	MdBuilder b;
	b.node("root");
	uint64_t to_cpus = b.next_index();
	b.arc("fwd", 0);
	uint64_t to_platform = b.next_index();
	b.arc("fwd", 0);
	b.end();
	uint64_t cpus = b.node("cpus");
	b.arc("back", 0);
	uint64_t to_cpu1 = b.next_index();
	b.arc("fwd", 0);
	uint64_t to_cpu0 = b.next_index();
	b.arc("fwd", 0);
	b.end();
	uint64_t cpu1 = b.node("cpu");
	b.val("id", 1);
	b.val("clock-frequency", 200000000);
	b.end();
	uint64_t cpu0 = b.node("cpu");
	b.val("clock-frequency", 100000000);
	b.val("id", 0);
	b.end();
	uint64_t platform = b.node("platform");
	b.str("name", "sun4v");
	b.end();
	b.patch(to_cpus, cpus);
	b.patch(to_platform, platform);
	b.patch(to_cpu1, cpu1);
	b.patch(to_cpu0, cpu0);
	return b.bytes();
}

TEST(MdReader, CpuNodesAndTheirProperties)
{
	served = two_cpus();
	served_status = HV_EOK;
	md_init();

	md_node_t node = md_get_root();
	std::vector<uint64_t> ids;
	while (md_next_node(&node, "cpu")) {
		uint64_t id, freq;
		ASSERT_TRUE(md_get_integer_property(node, "id", &id));
		ASSERT_TRUE(md_get_integer_property(node, "clock-frequency", &freq));
		EXPECT_EQ(freq, id == 0 ? 100000000u : 200000000u);
		ids.push_back(id);
		uint64_t none;
		EXPECT_FALSE(md_get_integer_property(node, "nwins", &none));
	}
	EXPECT_EQ(ids, (std::vector<uint64_t>{1, 0}));
	EXPECT_EQ(printed, "");
}

TEST(MdReader, ChildrenByPath)
{
	served = two_cpus();
	md_init();
	md_node_t root = md_get_root();
	EXPECT_STREQ(md_get_node_name(root), "root");

	md_node_t cpus = md_get_child(root, "cpus");
	ASSERT_NE(cpus, MD_NODE_NONE);
	EXPECT_STREQ(md_get_node_name(cpus), "cpus");
	md_node_t cpu = md_get_child(root, "cpus/cpu");
	ASSERT_NE(cpu, MD_NODE_NONE);
	uint64_t id;
	ASSERT_TRUE(md_get_integer_property(cpu, "id", &id));
	EXPECT_EQ(id, 1u);
	EXPECT_EQ(md_get_child(root, "cpus/memory"), MD_NODE_NONE);
	EXPECT_EQ(md_get_child(root, "cpu"), MD_NODE_NONE); // not a child of the root

	// "back" arcs are not children.
	md_child_iter_t it = md_get_child_iterator(cpus);
	int children = 0;
	while (md_next_child(&it)) {
		EXPECT_STREQ(md_get_node_name(md_get_child_node(it)), "cpu");
		children++;
	}
	EXPECT_EQ(children, 2);

	const char *name = nullptr;
	md_node_t platform = md_get_child(root, "platform");
	ASSERT_TRUE(md_get_string_property(platform, "name", &name));
	EXPECT_STREQ(name, "sun4v");
	EXPECT_FALSE(md_get_string_property(platform, "banner-name", &name));
}

TEST(MdReader, FailedRetrievalIsReported)
{
	served.clear();
	served_status = HV_EINVAL;
	printed.clear();
	md_init();
	EXPECT_EQ(printed, "Could not retrieve machine description, error=6.\n");
}

TEST(MdReader, GarbageIsReadWithinTheBuffer)
{
	// Sizes and offsets that point far outside the buffer: nothing is read past it.
	served.assign(MACH_DESC_SIZE, 0xff);
	served_status = HV_EOK;
	md_init();
	md_node_t node = md_get_root();
	EXPECT_FALSE(md_next_node(&node, "cpu"));
	uint64_t v;
	const char *s;
	EXPECT_FALSE(md_get_integer_property(0, "id", &v));
	EXPECT_FALSE(md_get_string_property(0, "name", &s));
	EXPECT_EQ(md_get_child(0, "cpus"), MD_NODE_NONE);
	EXPECT_STREQ(md_get_node_name(1u << 20), "");
}

// A full buffer whose last node name and last string run into its end without a terminator.
TEST(MdReader, TextRunningIntoTheEndOfTheBufferIsNotHandedOut)
{
	served.assign(MACH_DESC_SIZE, 'A');
	uint32_t hdr[4] = {0x10000, 3 * 16, 16, 0};
	std::memcpy(served.data(), hdr, 16);
	const uint32_t names = 16 + 3 * 16;
	const uint32_t data = names + 16;
	uint8_t elems[3][16] = {};
	elems[0][0] = 'N'; // named by the last four bytes of the buffer
	elems[0][1] = 4;
	uint32_t name_off = MACH_DESC_SIZE - 4 - names;
	std::memcpy(&elems[0][4], &name_off, 4);
	elems[1][0] = 's'; // "name", its text the last four bytes of the buffer
	elems[1][1] = 4;
	uint32_t prop_name = 0, text[2] = {4, MACH_DESC_SIZE - 4 - data};
	std::memcpy(&elems[1][4], &prop_name, 4);
	std::memcpy(&elems[1][8], text, 8);
	elems[2][0] = 'E';
	std::memcpy(served.data() + 16, elems, sizeof(elems));
	std::memcpy(served.data() + names, "name\0", 5);
	served_status = HV_EOK;
	md_init();

	EXPECT_STREQ(md_get_node_name(0), "");
	const char *s = nullptr;
	EXPECT_FALSE(md_get_string_property(0, "name", &s));
}

} // namespace
