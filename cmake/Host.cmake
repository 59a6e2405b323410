# Host-side helpers: warnings for machine and tools, and the harness that compiles kernel library
# code for the host under the sanitizers.
set(CORVANE_HOST_WARNINGS -Wall -Wextra -Werror -Wshadow)
set(CORVANE_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

find_package(GTest REQUIRED)
include(GoogleTest)

# kernel_host_test(NAME SOURCES test.cpp... KERNEL_SOURCES kernel/relative/path.cpp...)
# Builds one GoogleTest program from the named kernel sources, the host stand-ins for the platform
# primitives (tests/unit/host) and the test sources, sanitized, and registers its cases with CTest.
function(kernel_host_test name)
  cmake_parse_arguments(KHT "" "" "SOURCES;KERNEL_SOURCES" ${ARGN})
  list(TRANSFORM KHT_KERNEL_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/kernel/)
  add_executable(${name} ${KHT_SOURCES} ${KHT_KERNEL_SOURCES})
  target_link_libraries(${name} PRIVATE kernel_host_support GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${CORVANE_SANITIZE} ${CORVANE_HOST_WARNINGS})
  target_link_options(${name} PRIVATE ${CORVANE_SANITIZE})
  # Kernel sources see the kernel's own names; the renaming header keeps those that libc also
  # defines (memcpy, printf, malloc, ...) apart from the host's.
  set_source_files_properties(${KHT_KERNEL_SOURCES} TARGET_DIRECTORY ${name} PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/tests/unit/host/kernel_names.h;-ffreestanding;-fno-exceptions;-fno-rtti;-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/kernel/=")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
endfunction()
