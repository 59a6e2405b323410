# Host-side helpers: warnings for machine and tools, and the harness that compiles kernel library
# code for the host under the sanitizers.
set(CORVANE_HOST_WARNINGS -Wall -Wextra -Werror -Wshadow)
set(CORVANE_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

find_package(GTest REQUIRED)
include(GoogleTest)

# kernel_host_support_library(NAME): the host stand-ins (tests/unit/host) that every program
# built from kernel sources links, with the include roots that put them before the kernel's own.
function(kernel_host_support_library name)
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/tests/unit/host/support.cpp)
  target_include_directories(${name} PUBLIC
    ${CMAKE_SOURCE_DIR}/tests/unit/host/include
    ${CMAKE_SOURCE_DIR}/kernel/generic/include
    ${CMAKE_SOURCE_DIR}/kernel/genarch/include
    ${CMAKE_SOURCE_DIR}/tests/unit/host)
  target_compile_definitions(${name} PUBLIC KERNEL_HOST_TEST=1)
  target_compile_options(${name} PRIVATE ${CORVANE_SANITIZE} ${CORVANE_HOST_WARNINGS})
endfunction()

# kernel_host_sources(TARGET kernel/absolute/path.cpp...): the named sources of TARGET are compiled
# as kernel code. They see the kernel's own names; the renaming header keeps those that libc also
# defines (memcpy, printf, malloc, ...) apart from the host's.
function(kernel_host_sources target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/tests/unit/host/kernel_names.h;-ffreestanding;-fno-exceptions;-fno-rtti;-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/kernel/=")
endfunction()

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
  kernel_host_sources(${name} ${KHT_KERNEL_SOURCES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
endfunction()
