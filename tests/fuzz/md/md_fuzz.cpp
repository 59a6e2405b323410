// The machine-description reader over any description the hypervisor could hand over: the walks
// the kernel makes (nodes by name, properties, arcs, paths) stay inside the buffer and end, and
// every name and string handed out is terminated inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <arch/sun4v/hypercall.h>
#include <arch/sun4v/md.h>

namespace {

// Not a terminator, so that text running on is seen; as element tags, node ends, which end the
// property walks there instead of making every walk cross the whole buffer.
constexpr uint8_t kFiller = 'E';

const uint8_t *served;
size_t served_size;

}  // namespace

uint64_t hypercall_fast(uint64_t fn, uint64_t p1, uint64_t p2, uint64_t, uint64_t, uint64_t, uint64_t *ret1) {
  if (fn != MACH_DESC) return HV_EBADTRAP;
  // A description as large as the buffer: the input, then text without a terminator, so that
  // anything read as a string past what the description holds runs into the buffer's end.
  // The buffer keeps the filler between calls: only what the previous description covered is
  // filled again.
  static size_t filled_from = 0;
  size_t n = served_size < p2 ? served_size : p2;
  uint8_t *buf = reinterpret_cast<uint8_t *>(p1);
  if (filled_from == 0) filled_from = p2;
  if (filled_from > n) std::memset(buf + n, kFiller, filled_from - n);
  std::memcpy(buf, served, n);
  filled_from = n;
  if (ret1) *ret1 = p2;
  return HV_EOK;
}

int kernel_printf(const char *, ...) { return 0; }

namespace {

// A string property is read as a C string by whoever asked for it.
void read_string(md_node_t node, const char *name) {
  const char *s = nullptr;
  if (md_get_string_property(node, name, &s) && std::strlen(s) > MACH_DESC_SIZE) std::abort();
}

void visit(md_node_t node) {
  uint64_t value;
  (void)md_get_integer_property(node, "id", &value);
  (void)md_get_integer_property(node, "clock-frequency", &value);
  read_string(node, "name");
  read_string(node, "compatible");
  (void)std::strlen(md_get_node_name(node));
  md_child_iter_t it = md_get_child_iterator(node);
  for (unsigned n = 0; md_next_child(&it) && n < MACH_DESC_SIZE; n++)
    (void)std::strlen(md_get_node_name(md_get_child_node(it)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  served = data;
  served_size = size;
  md_init();

  md_node_t root = md_get_root();
  visit(root);
  // The processor walk of the boot: every "cpu" node, then its properties.
  md_node_t node = root;
  for (unsigned n = 0; md_next_node(&node, "cpu"); n++) {
    if (n > MACH_DESC_SIZE) std::abort();
    visit(node);
  }
  for (const char *path : {"cpus", "cpus/cpu", "platform", "", "/", "cpus//cpu/"}) {
    md_node_t found = md_get_child(root, path);
    if (found != MD_NODE_NONE) visit(found);
  }
  return 0;
}
