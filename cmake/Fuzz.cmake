# libFuzzer harnesses (tests/fuzz/NAME/): each one a program built with clang++ under
# -fsanitize=fuzzer,address,undefined from its own sources, kernel sources compiled for the host as
# the unit tests compile them, or machine sources.
#
# The host tree builds them as an external project in build/fuzz/ (clang++ instead of the host
# compiler; -DCORVANE_FUZZ=ON selects this file's first half) and registers one CTest per harness,
# label `fuzz`: the harness over its corpus tests/fuzz/NAME/corpus/ plus a fixed number of new runs
# from a fixed seed, so that every run is the same. `make fuzz` runs them for FUZZ_TIME seconds each.

set(CORVANE_FUZZ_RUNNER ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzz)

if(CORVANE_FUZZ)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  include(${CMAKE_SOURCE_DIR}/cmake/Host.cmake)
  # The stand-ins are sanitized like the harnesses but need no coverage of their own.
  kernel_host_support_library(kernel_host_support)

  set(CORVANE_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  # What clang says of the kernel's gcc-only attributes and constexpr helpers is no fault.
  set(CORVANE_FUZZ_WARNINGS ${CORVANE_HOST_WARNINGS} -Wno-unknown-attributes -Wno-invalid-constexpr)

  # fuzz_harness(NAME SOURCES harness.cpp... [KERNEL_SOURCES kernel/relative.cpp...]
  #              [MACHINE_SOURCES machine/relative.cpp...] [LIBRARIES lib...])
  function(fuzz_harness name)
    cmake_parse_arguments(FH "" "" "SOURCES;KERNEL_SOURCES;MACHINE_SOURCES;LIBRARIES" ${ARGN})
    set(dir ${CMAKE_SOURCE_DIR}/tests/fuzz/${name})
    list(TRANSFORM FH_SOURCES PREPEND ${dir}/)
    list(TRANSFORM FH_KERNEL_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/kernel/)
    list(TRANSFORM FH_MACHINE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/machine/)
    set(target fuzz_${name})
    add_executable(${target} ${FH_SOURCES} ${FH_KERNEL_SOURCES} ${FH_MACHINE_SOURCES})
    target_compile_options(${target} PRIVATE ${CORVANE_FUZZ_FLAGS} ${CORVANE_FUZZ_WARNINGS})
    target_link_options(${target} PRIVATE ${CORVANE_FUZZ_FLAGS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_SOURCE_DIR}/tests/unit)
    if(FH_KERNEL_SOURCES)
      target_link_libraries(${target} PRIVATE kernel_host_support)
      kernel_host_sources(${target} ${FH_KERNEL_SOURCES})
    endif()
    if(FH_MACHINE_SOURCES)
      target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/machine)
    endif()
    target_link_libraries(${target} PRIVATE ${FH_LIBRARIES})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
  endfunction()

  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/harnesses)
  return()
endif()

find_program(CORVANE_FUZZ_CXX NAMES clang++ clang++-14 REQUIRED)

set(CORVANE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CORVANE_FUZZ_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCORVANE_FUZZ=ON
    -DCMAKE_CXX_COMPILER=${CORVANE_FUZZ_CXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

# New runs per check: 50,000, fewer for the output engine, whose inputs cost more (it formats each
# three ways), so that each check takes seconds.
set(CORVANE_FUZZ_CHECK_RUNS 50000)
set(CORVANE_FUZZ_CHECK_RUNS_printf 25000)

# Every folder with a corpus is a harness; a harness missing from the build fails its test.
file(GLOB fuzz_corpora CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*/corpus)
set(CORVANE_FUZZ_HARNESSES "")
foreach(corpus ${fuzz_corpora})
  get_filename_component(dir ${corpus} DIRECTORY)
  get_filename_component(name ${dir} NAME)
  list(APPEND CORVANE_FUZZ_HARNESSES ${name})
  add_test(NAME fuzz_${name}
    COMMAND ${CORVANE_FUZZ_RUNNER} check ${CORVANE_FUZZ_DIR}/harnesses ${name})
  set(runs ${CORVANE_FUZZ_CHECK_RUNS})
  if(DEFINED CORVANE_FUZZ_CHECK_RUNS_${name})
    set(runs ${CORVANE_FUZZ_CHECK_RUNS_${name}})
  endif()
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz ENVIRONMENT FUZZ_CHECK_RUNS=${runs})
endforeach()
