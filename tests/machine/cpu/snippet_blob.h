// Assembled snippet bytes and symbol offsets, as the build generates them.
#pragma once

#include <cstddef>
#include <string>

struct SnippetSym {
  const char *name;
  unsigned offset;
};
struct SnippetBlob {
  const unsigned char *data;
  size_t size;
  const SnippetSym *syms;
  size_t nsyms;
  unsigned offset(const std::string &name) const {
    for (size_t i = 0; i < nsyms; ++i)
      if (name == syms[i].name) return syms[i].offset;
    return ~0u;
  }
};
