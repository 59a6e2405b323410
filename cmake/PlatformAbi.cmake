# The platform interface headers: the part of the kernel's sparc64 include folder that the machine,
# its tests and the test guests share with the kernel (numbers and layouts of the sun4v interface).
# They are copied into an include root of their own so that nothing else of the kernel is in reach.
set(CORVANE_PLATFORM_ABI_HEADERS
  arch/abi_num.h
  arch/asi.h
  arch/regdef.h
  arch/stack.h
  arch/mm/tte.h
  arch/mm/tsb_desc.h
  arch/sun4v/countdown.h
  arch/sun4v/hv_abi.h
  arch/sun4v/md_format.h
  arch/sun4v/mmu_fault_area.h
  arch/trap/regwin.h
  arch/trap/trap_types.h
)
set(CORVANE_PLATFORM_ABI_INCLUDE_DIR ${CMAKE_BINARY_DIR}/platform_abi/include)
set(CORVANE_PLATFORM_ABI_HEADERS_PATHS)
foreach(h ${CORVANE_PLATFORM_ABI_HEADERS})
  list(APPEND CORVANE_PLATFORM_ABI_HEADERS_PATHS ${CORVANE_PLATFORM_ABI_INCLUDE_DIR}/${h})
  configure_file(${CMAKE_SOURCE_DIR}/kernel/arch/sparc64/include/${h} ${CORVANE_PLATFORM_ABI_INCLUDE_DIR}/${h} COPYONLY)
endforeach()
