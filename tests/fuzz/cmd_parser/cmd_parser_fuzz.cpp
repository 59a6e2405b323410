// The kernel console's parser over any line a user can type: commands with every argument type,
// numbers in every base, strings, quoted strings and symbols. A parse fills only the argument
// buffers, terminates what it writes, gives back every lock it took, and an accepted variable
// string points into its buffer.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "printf/console_stub.h"

#include "host_errno.h"
#include "kernel_names.h"
#include <console/cmd_parser.h>
#include <console/cmd_registry.h>
#include <console/kconsole.h>
#include <debug/symtab.h>
#include <lib/str.h>
#include <the.h>

namespace {

// Symbols the console may name; '*' reads what they hold as a pointer, so both hold one.
uint64_t target_value = reinterpret_cast<uint64_t>(&target_value);
uint64_t *pointer_symbol = &target_value;

}  // namespace

errno_t symtab_addr_lookup(const char *name, uintptr_t *addr) {
  if (std::memchr(name, 0, MAX_SYMBOL_NAME) == nullptr) std::abort();
  if (std::strcmp(name, "value") == 0) {
    *addr = reinterpret_cast<uintptr_t>(&target_value);
    return EOK;
  }
  if (std::strcmp(name, "pointer") == 0) {
    *addr = reinterpret_cast<uintptr_t>(&pointer_symbol);
    return EOK;
  }
  if (std::strcmp(name, "twice") == 0) return EOVERFLOW;
  if (std::strcmp(name, "bare") == 0) return ENOTSUP;
  return ENOENT;
}

void symtab_print_search(const char *name) {
  if (std::memchr(name, 0, MAX_SYMBOL_NAME) == nullptr) std::abort();
}

namespace {

constexpr size_t kBufferSize = 20;  // the console's commands use buffers this short and longer

struct Command {
  cmd_info_t info;
  cmd_arg_t args[3];
};

char *buffer(size_t size) {
  // Each on the heap (the host's: kernel_names.h gives malloc to the kernel), exactly as long as the command says, so
  // that an overrun is seen.
  return new char[size];
}

Command commands[6];

void define(Command &c, const char *name, size_t argc, uint32_t type, size_t len) {
  cmd_initialize(&c.info);
  c.info.name = name;
  c.info.description = name;
  c.info.argc = argc;
  c.info.argv = c.args;
  for (size_t i = 0; i < argc; i++) {
    c.args[i].type = type;
    c.args[i].len = len;
    c.args[i].buffer = type == ARG_TYPE_INT ? nullptr : buffer(len);
  }
  if (!cmd_register(&c.info)) std::abort();
}

void register_commands() {
  define(commands[0], "version", 0, ARG_TYPE_INT, 0);
  define(commands[1], "zone", 1, ARG_TYPE_INT, 0);
  define(commands[2], "test", 1, ARG_TYPE_STRING_OPTIONAL, kBufferSize);
  define(commands[3], "symaddr", 1, ARG_TYPE_STRING, kBufferSize);
  define(commands[4], "call3", 3, ARG_TYPE_VAR, kBufferSize);
  define(commands[5], "c", 2, ARG_TYPE_VAR, 1);
}

void check(const cmd_info_t *cmd) {
  for (const Command &c : commands) {
    if (&c.info != cmd) continue;
    for (size_t i = 0; i < c.info.argc; i++) {
      const cmd_arg_t &a = c.args[i];
      bool string = a.type == ARG_TYPE_STRING || a.type == ARG_TYPE_STRING_OPTIONAL ||
                    (a.type == ARG_TYPE_VAR && a.vartype == ARG_TYPE_STRING);
      if (string && std::memchr(a.buffer, 0, a.len) == nullptr) std::abort();
      if (a.type == ARG_TYPE_VAR && a.vartype == ARG_TYPE_STRING && a.intval != reinterpret_cast<uintptr_t>(a.buffer))
        std::abort();
    }
    return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool registered = false;
  if (!registered) {
    register_commands();
    registered = true;
  }

  // The line as the console hands it over: the characters typed (at most a line's worth), in
  // UTF-8, in the console's buffer.
  wchar_t typed[MAX_CMDLINE + 1];
  size_t n = 0;
  size_t off = 0;
  const char *text = reinterpret_cast<const char *>(data);
  while (n < MAX_CMDLINE) {
    wchar_t ch = str_decode(text, &off, size);
    if (ch == 0) break;
    typed[n++] = ch;
  }
  typed[n] = 0;
  // '*' before a number reads memory at that address by design: such lines are left out.
  for (size_t i = 0; i + 1 < n; i++) {
    if (typed[i] == '*' && (i == 0 || kconsole_is_white(typed[i - 1])) && typed[i + 1] >= '0' && typed[i + 1] <= '9')
      return 0;
  }
  const size_t line_size = MAX_CMDLINE * 4;
  char *line = new char[line_size];
  wstr_to_str(line, line_size, typed);

  for (Command &c : commands)
    for (cmd_arg_t &a : c.args)
      if (a.buffer != nullptr) std::fill_n(static_cast<char *>(a.buffer), a.len, 'x');

  uint64_t preemption = THE->preemption_disabled;
  cmd_info_t *cmd = cmd_parse_line(line, line_size);
  if (THE->preemption_disabled != preemption) std::abort();
  if (cmd != nullptr) check(cmd);

  delete[] line;
  console_stub::reset();
  return 0;
}
