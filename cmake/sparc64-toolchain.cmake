# Cross toolchain for the kernel and the user programs: big-endian sparc64, freestanding.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(CMAKE_CXX_COMPILER sparc64-linux-gnu-g++-12)
set(CMAKE_ASM_COMPILER sparc64-linux-gnu-g++-12)
set(CMAKE_AR sparc64-linux-gnu-ar)
set(CMAKE_RANLIB sparc64-linux-gnu-ranlib)
set(CMAKE_OBJCOPY sparc64-linux-gnu-objcopy)
set(CMAKE_NM sparc64-linux-gnu-nm)
# No C library or start files exist for the target: test compiles must not try to link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
