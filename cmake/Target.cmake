# Flags shared by everything built for sparc64: freestanding C++20, no exceptions, RTTI or C++
# runtime library, the medium-low code model (everything lies below 4 GiB), frame pointers for traces.
# No VIS: the machine implements the V9 base set, and VIS raises illegal_instruction there.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)

set(CORVANE_TARGET_FLAGS
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-pic -fno-pie
  -fno-omit-frame-pointer -mcpu=niagara -mno-vis -mcmodel=medlow
  -nostdinc++ -g -O2
  -Wall -Wextra -Werror -Wshadow)
set(CORVANE_TARGET_LINK_FLAGS -nostdlib -static -no-pie -Wl,--build-id=none)
