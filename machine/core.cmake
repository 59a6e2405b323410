# Core sources of the machine (processor, MMU, memory); included by machine/CMakeLists.txt.
set(SUN4V_CORE_DIR ${CMAKE_CURRENT_LIST_DIR})
# The platform interface (<arch/sun4v/hv_abi.h>, <arch/mm/tte.h>, ...): the kernel's own headers.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/PlatformAbi.cmake)
set(SUN4V_ABI_INCLUDE_DIR ${CORVANE_PLATFORM_ABI_INCLUDE_DIR})
set(SUN4V_CORE_SOURCES
  ${SUN4V_CORE_DIR}/mem/ram.cpp
  ${SUN4V_CORE_DIR}/mmu/mmu.cpp
  ${SUN4V_CORE_DIR}/cpu/cpu.cpp
  ${SUN4V_CORE_DIR}/cpu/trap.cpp
  ${SUN4V_CORE_DIR}/cpu/decode.cpp
  ${SUN4V_CORE_DIR}/cpu/exec_int.cpp
  ${SUN4V_CORE_DIR}/cpu/exec_branch.cpp
  ${SUN4V_CORE_DIR}/cpu/exec_mem.cpp
  ${SUN4V_CORE_DIR}/cpu/exec_fp.cpp
  ${SUN4V_CORE_DIR}/cpu/exec_priv.cpp
  ${SUN4V_CORE_DIR}/cpu/asi.cpp
  ${SUN4V_CORE_DIR}/cpu/soft_tlb.cpp
)
# No SLP vectorisation: it merges the pc/npc updates of every handler into one 16-byte store
# that the run loop's 8-byte pc load cannot forward from, which costs a third of the speed.
set_source_files_properties(${SUN4V_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-tree-slp-vectorize")
# The FP handlers read the host's exception flags: keep the compiler from folding or moving
# floating-point work across them.
set_source_files_properties(${SUN4V_CORE_DIR}/cpu/exec_fp.cpp PROPERTIES COMPILE_OPTIONS
  "-fno-tree-slp-vectorize;-frounding-math")

# sun4v_core (optimised, unsanitized: benchmarks) and sun4v_core_san (ASan+UBSan: the core's
# tests) are the machine libraries under the names the core's tests link; machine/CMakeLists.txt
# defines them.
