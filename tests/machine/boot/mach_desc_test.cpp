// The machine description, read back with a walker written from the format alone.
#include <gtest/gtest.h>

#include <map>

#include "boot/mach_desc.h"

namespace sun4v {
namespace {

struct Md {
  explicit Md(const std::vector<uint8_t> &b) : bytes(b) {
    version = u32(0);
    node_sz = u32(4);
    name_sz = u32(8);
    data_sz = u32(12);
  }
  uint64_t be(size_t at, unsigned n) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) v = v << 8 | bytes.at(at + i);
    return v;
  }
  uint32_t u32(size_t at) const { return static_cast<uint32_t>(be(at, 4)); }
  size_t elem(uint64_t i) const { return 16 + 16 * i; }
  uint8_t tag(uint64_t i) const { return bytes.at(elem(i)); }
  std::string name(uint64_t i) const {
    size_t at = 16 + node_sz + u32(elem(i) + 4);
    return std::string(reinterpret_cast<const char *>(&bytes.at(at)));
  }
  uint64_t val(uint64_t i) const { return be(elem(i) + 8, 8); }
  std::string data(uint64_t i) const {
    size_t len = u32(elem(i) + 8), off = u32(elem(i) + 12);
    return std::string(reinterpret_cast<const char *>(&bytes.at(16 + node_sz + name_sz + off)), len);
  }
  // Nodes by following the NODE links from element 0.
  std::vector<uint64_t> nodes() const {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < node_sz / 16 && tag(i) == 'N'; i = val(i)) out.push_back(i);
    return out;
  }
  std::map<std::string, uint64_t> vals(uint64_t node) const {
    std::map<std::string, uint64_t> out;
    for (uint64_t i = node + 1; tag(i) != 'E'; i++)
      if (tag(i) == 'v') out[name(i)] = val(i);
    return out;
  }
  std::string str(uint64_t node, const std::string &n) const {
    for (uint64_t i = node + 1; tag(i) != 'E'; i++)
      if ((tag(i) == 's' || tag(i) == 'd') && name(i) == n) return data(i);
    return "<none>";
  }
  std::vector<uint64_t> arcs(uint64_t node, const std::string &kind) const {
    std::vector<uint64_t> out;
    for (uint64_t i = node + 1; tag(i) != 'E'; i++)
      if (tag(i) == 'a' && name(i) == kind) out.push_back(val(i));
    return out;
  }
  std::vector<uint8_t> bytes;
  uint32_t version, node_sz, name_sz, data_sz;
};

TEST(MachineDescription, HeaderAndBlocks) {
  MachineDescriptionConfig c;
  c.mem_base = 0x10000000;
  c.mem_size = 256u << 20;
  Md md(build_machine_description(c));
  EXPECT_EQ(md.version, 0x00010000u);
  EXPECT_EQ(md.bytes.size(), 16u + md.node_sz + md.name_sz + md.data_sz);
  EXPECT_EQ(md.node_sz % 16, 0u);
  EXPECT_EQ(md.name_sz % 16, 0u);
  EXPECT_EQ(md.data_sz % 16, 0u);
  // The node block ends with exactly one LIST_END, which the last node links to.
  EXPECT_EQ(md.tag(md.node_sz / 16 - 1), 0);
  auto nodes = md.nodes();
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(md.val(nodes.back()), md.node_sz / 16 - 1);
  // name_len is the name's length without the NUL.
  for (uint64_t i = 0; i < md.node_sz / 16 - 1; i++)
    if (md.tag(i) != 'E') {
      EXPECT_EQ(md.bytes[md.elem(i) + 1], md.name(i).size()) << i;
    }
}

TEST(MachineDescription, TreeOfRootCpusMemoryPlatform) {
  MachineDescriptionConfig c;
  c.cpus = 2;
  c.clock_frequency = 123'000'000;
  c.mem_base = 0x10000000;
  c.mem_size = 64u << 20;
  Md md(build_machine_description(c));
  auto nodes = md.nodes();
  ASSERT_EQ(md.name(nodes[0]), "root");
  EXPECT_EQ(md.str(nodes[0], "content-version"), std::string("1\0", 2));

  std::map<std::string, std::vector<uint64_t>> children;
  for (uint64_t child : md.arcs(nodes[0], "fwd")) children[md.name(child)].push_back(child);
  ASSERT_EQ(children["cpus"].size(), 1u);
  ASSERT_EQ(children["platform"].size(), 1u);
  ASSERT_EQ(children["memory"].size(), 1u);

  // Every fwd arc has its back arc.
  for (uint64_t n : nodes)
    for (uint64_t child : md.arcs(n, "fwd")) {
      auto back = md.arcs(child, "back");
      EXPECT_NE(std::find(back.begin(), back.end(), n), back.end()) << md.name(child);
    }

  auto cpus = md.arcs(children["cpus"][0], "fwd");
  ASSERT_EQ(cpus.size(), 2u);
  for (unsigned i = 0; i < 2; i++) {
    EXPECT_EQ(md.name(cpus[i]), "cpu");
    auto v = md.vals(cpus[i]);
    EXPECT_EQ(v["id"], i);
    EXPECT_EQ(v["clock-frequency"], 123'000'000u);
    EXPECT_EQ(v["nwins"], 8u);
    EXPECT_EQ(md.str(cpus[i], "mmu-type"), std::string("sun4v\0", 6));
  }
  auto p = md.vals(children["platform"][0]);
  EXPECT_EQ(p["stick-frequency"], 123'000'000u);
  auto mblocks = md.arcs(children["memory"][0], "fwd");
  ASSERT_EQ(mblocks.size(), 1u);
  auto m = md.vals(mblocks[0]);
  EXPECT_EQ(m["base"], 0x10000000u);
  EXPECT_EQ(m["size"], 64u << 20);
}

TEST(MachineDescription, TheCountdownIsAVirtualDeviceWithItsHandleInterruptAndRegisters) {
  Md md(build_machine_description({}));
  auto nodes = md.nodes();
  std::vector<uint64_t> vdevs;
  for (uint64_t child : md.arcs(nodes[0], "fwd"))
    if (md.name(child) == "virtual-devices") vdevs.push_back(child);
  ASSERT_EQ(vdevs.size(), 1u);
  auto devs = md.arcs(vdevs[0], "fwd");
  ASSERT_EQ(devs.size(), 1u);
  EXPECT_EQ(md.name(devs[0]), "virtual-device");
  EXPECT_EQ(md.str(devs[0], "name"), std::string("countdown\0", 10));
  EXPECT_EQ(md.str(devs[0], "compatible"), std::string("corvane,countdown\0", 18));
  auto v = md.vals(devs[0]);
  EXPECT_EQ(v["cfg-handle"], 1u);
  EXPECT_EQ(v["ino"], 16u);
  // "reg": the registers' real address and size, big-endian.
  std::string reg = md.str(devs[0], "reg");
  ASSERT_EQ(reg.size(), 16u);
  EXPECT_EQ(reg, std::string("\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x20\x00", 16));
  // Without the device there is no such node.
  MachineDescriptionConfig c;
  c.countdown = false;
  Md bare(build_machine_description(c));
  for (uint64_t child : bare.arcs(bare.nodes()[0], "fwd")) EXPECT_NE(bare.name(child), "virtual-devices");
}

TEST(MachineDescription, NamesAreStoredOnce) {
  MachineDescriptionBuilder b;
  int r = b.add_node("root");
  for (int i = 0; i < 3; i++) {
    int n = b.add_node("cpu");
    b.add_child(r, n);
    b.add_val(n, "id", static_cast<uint64_t>(i));
  }
  Md md(b.serialize());
  std::string names(reinterpret_cast<const char *>(&md.bytes[16 + md.node_sz]), md.name_sz);
  EXPECT_EQ(names.find("cpu"), names.rfind("cpu"));
  EXPECT_EQ(md.nodes().size(), 4u);
}

}  // namespace
}  // namespace sun4v
