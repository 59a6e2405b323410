// The machine description: a tree of nodes and properties in the binary sun4v MD format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Element tags, transport version and sizes of the binary format.
#include <arch/sun4v/md_format.h>

namespace sun4v {

// Builds a description node by node and serializes it. Node handles are indices into the
// builder's list, not element indices; the element indices are fixed by serialize().
class MachineDescriptionBuilder {
 public:
  int add_node(std::string name);
  void add_val(int node, std::string name, uint64_t value);
  void add_str(int node, std::string name, std::string_view value);
  // Raw bytes; a string list is the concatenation of NUL-terminated strings.
  void add_data(int node, std::string name, std::vector<uint8_t> data);
  // A "fwd" arc parent -> child and the "back" arc child -> parent.
  void add_child(int parent, int child);

  // Header, node block (NODE elements link to the next NODE, the last to LIST_END), name block
  // (unique names, padded to 16), data block (items 8-aligned, padded to 16). Big-endian.
  std::vector<uint8_t> serialize() const;

 private:
  struct Prop {
    uint8_t tag;
    std::string name;
    uint64_t value = 0;  // PROP_VAL value, or PROP_ARC target node handle
    std::vector<uint8_t> data;
  };
  struct Node {
    std::string name;
    std::vector<Prop> props;
  };
  std::vector<Node> nodes_;
};

// What the machine announces about itself.
struct MachineDescriptionConfig {
  unsigned cpus = 1;
  uint64_t clock_frequency = 100'000'000;  // Hz, the rate of %tick and %stick
  uint64_t mem_base = 0;
  uint64_t mem_size = 0;
  bool countdown = true;  // the countdown device (<arch/sun4v/countdown.h>) and its node
};

// The machine's description: root (content-version "1") with arcs to "cpus" (one "cpu" per
// processor with "id", "clock-frequency", MMU and queue properties), "memory" (one "mblock") and
// "platform" (names and "stick-frequency"), and "virtual-devices" with the countdown device's
// "virtual-device" node.
std::vector<uint8_t> build_machine_description(const MachineDescriptionConfig &config);

}  // namespace sun4v
