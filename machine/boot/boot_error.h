// The one error the boot loader and the machine's set-up report: a one-line reason.
#pragma once

#include <stdexcept>
#include <string>

namespace sun4v {

struct BootError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace sun4v
