// The machine description: builder and the machine's own description.
#include "boot/mach_desc.h"

#include <arch/sun4v/countdown.h>

#include <map>
#include <stdexcept>

#include "hv/hv_api.h"

namespace sun4v {

namespace {

void put_be(std::vector<uint8_t> &out, size_t at, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

size_t align_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

std::vector<uint8_t> string_list(std::initializer_list<std::string_view> items) {
  std::vector<uint8_t> out;
  for (auto s : items) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace

int MachineDescriptionBuilder::add_node(std::string name) {
  nodes_.push_back(Node{std::move(name), {}});
  return static_cast<int>(nodes_.size() - 1);
}

void MachineDescriptionBuilder::add_val(int node, std::string name, uint64_t value) {
  nodes_.at(node).props.push_back(Prop{MD_PROP_VAL, std::move(name), value, {}});
}

void MachineDescriptionBuilder::add_str(int node, std::string name, std::string_view value) {
  std::vector<uint8_t> data(value.begin(), value.end());
  data.push_back(0);
  nodes_.at(node).props.push_back(Prop{MD_PROP_STR, std::move(name), 0, std::move(data)});
}

void MachineDescriptionBuilder::add_data(int node, std::string name, std::vector<uint8_t> data) {
  nodes_.at(node).props.push_back(Prop{MD_PROP_DATA, std::move(name), 0, std::move(data)});
}

void MachineDescriptionBuilder::add_child(int parent, int child) {
  nodes_.at(parent).props.push_back(Prop{MD_PROP_ARC, "fwd", static_cast<uint64_t>(child), {}});
  nodes_.at(child).props.push_back(Prop{MD_PROP_ARC, "back", static_cast<uint64_t>(parent), {}});
}

std::vector<uint8_t> MachineDescriptionBuilder::serialize() const {
  // Element index of every node: NODE, its properties, NODE_END.
  std::vector<uint64_t> first(nodes_.size());
  uint64_t count = 0;
  for (size_t i = 0; i < nodes_.size(); i++) {
    first[i] = count;
    count += nodes_[i].props.size() + 2;
  }
  const uint64_t list_end = count++;

  std::map<std::string, uint32_t> name_offsets;
  std::vector<uint8_t> names;
  auto name_offset = [&](const std::string &n) {
    auto [it, inserted] = name_offsets.try_emplace(n, static_cast<uint32_t>(names.size()));
    if (inserted) {
      names.insert(names.end(), n.begin(), n.end());
      names.push_back(0);
    }
    return it->second;
  };
  std::vector<uint8_t> data;

  std::vector<uint8_t> nodes(count * MD_ELEMENT_SIZE, 0);
  auto element = [&](uint64_t index, uint8_t tag, const std::string &name) {
    size_t at = index * MD_ELEMENT_SIZE;
    nodes[at] = tag;
    if (tag != MD_LIST_END && tag != MD_NODE_END) {
      if (name.size() > 255) throw std::length_error("machine description name too long");
      nodes[at + 1] = static_cast<uint8_t>(name.size());
      put_be(nodes, at + 4, name_offset(name), 4);
    }
    return at;
  };

  for (size_t i = 0; i < nodes_.size(); i++) {
    const Node &n = nodes_[i];
    uint64_t e = first[i];
    size_t at = element(e++, MD_NODE, n.name);
    put_be(nodes, at + 8, i + 1 < nodes_.size() ? first[i + 1] : list_end, 8);
    for (const Prop &p : n.props) {
      at = element(e++, p.tag, p.name);
      switch (p.tag) {
        case MD_PROP_VAL: put_be(nodes, at + 8, p.value, 8); break;
        case MD_PROP_ARC: put_be(nodes, at + 8, first.at(p.value), 8); break;
        default: {
          size_t off = align_up(data.size(), 8);
          data.resize(off, 0);
          data.insert(data.end(), p.data.begin(), p.data.end());
          put_be(nodes, at + 8, p.data.size(), 4);
          put_be(nodes, at + 12, off, 4);
        }
      }
    }
    element(e, MD_NODE_END, "");
  }
  element(list_end, MD_LIST_END, "");

  names.resize(align_up(names.size(), 16), 0);
  data.resize(align_up(data.size(), 16), 0);

  std::vector<uint8_t> out(MD_HEADER_SIZE, 0);
  put_be(out, 0, MD_TRANSPORT_VERSION, 4);
  put_be(out, 4, nodes.size(), 4);
  put_be(out, 8, names.size(), 4);
  put_be(out, 12, data.size(), 4);
  out.insert(out.end(), nodes.begin(), nodes.end());
  out.insert(out.end(), names.begin(), names.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> build_machine_description(const MachineDescriptionConfig &config) {
  MachineDescriptionBuilder b;
  int root = b.add_node("root");
  b.add_str(root, "content-version", "1");
  b.add_val(root, "md-generation#", 1);

  int cpus = b.add_node("cpus");
  b.add_child(root, cpus);
  for (unsigned id = 0; id < config.cpus; id++) {
    int cpu = b.add_node("cpu");
    b.add_child(cpus, cpu);
    b.add_val(cpu, "id", id);
    b.add_val(cpu, "clock-frequency", config.clock_frequency);
    b.add_data(cpu, "compatible", string_list({"SUNW,UltraSPARC-T2", "SUNW,sun4v"}));
    b.add_data(cpu, "isalist", string_list({"sparcv9", "sparcv8plus", "sparcv8", "sparc"}));
    b.add_str(cpu, "mmu-type", "sun4v");
    b.add_val(cpu, "nwins", 8);
    b.add_val(cpu, "mmu-#context-bits", hv::CONTEXT_BITS);
    b.add_val(cpu, "mmu-#va-bits", hv::VA_BITS);
    b.add_val(cpu, "mmu-max-#tsbs", hv::MAX_TSBS);
    b.add_val(cpu, "mmu-page-size-list", tte::SUPPORTED_SIZES);
    b.add_val(cpu, "q-cpu-mondo-#bits", 7);
    b.add_val(cpu, "q-dev-mondo-#bits", 7);
    b.add_val(cpu, "q-resumable-#bits", 6);
    b.add_val(cpu, "q-nonresumable-#bits", 2);
  }

  int memory = b.add_node("memory");
  b.add_child(root, memory);
  int mblock = b.add_node("mblock");
  b.add_child(memory, mblock);
  b.add_val(mblock, "base", config.mem_base);
  b.add_val(mblock, "size", config.mem_size);
  b.add_val(mblock, "address-congruence-offset", 0);

  if (config.countdown) {
    // Devices the hypervisor serves sit below "virtual-devices", each with its handle, its
    // registers and its interrupt.
    int vdevs = b.add_node("virtual-devices");
    b.add_child(root, vdevs);
    b.add_str(vdevs, "name", "virtual-devices");
    b.add_str(vdevs, "compatible", "SUNW,sun4v-virtual-devices");
    int cd = b.add_node("virtual-device");
    b.add_child(vdevs, cd);
    b.add_str(cd, "name", "countdown");
    b.add_str(cd, "compatible", COUNTDOWN_MD_COMPATIBLE);
    b.add_str(cd, "device-type", "timer");
    b.add_val(cd, "cfg-handle", COUNTDOWN_DEVHANDLE);
    b.add_val(cd, "ino", COUNTDOWN_DEVINO);
    std::vector<uint8_t> reg(16, 0);
    for (unsigned i = 0; i < 8; i++) {
      reg[i] = static_cast<uint8_t>(COUNTDOWN_BASE >> (56 - 8 * i));
      reg[8 + i] = static_cast<uint8_t>(COUNTDOWN_SIZE >> (56 - 8 * i));
    }
    b.add_data(cd, "reg", reg);
  }

  int platform = b.add_node("platform");
  b.add_child(root, platform);
  b.add_str(platform, "banner-name", "Corvane sun4v machine");
  b.add_str(platform, "name", "Corvane,sun4v-machine");
  b.add_val(platform, "stick-frequency", config.clock_frequency);
  b.add_val(platform, "max-cpus", config.cpus);
  return b.serialize();
}

}  // namespace sun4v
