// Address-space area flags, shared with user space.
#pragma once

constexpr unsigned int AS_AREA_READ = 0x1;
constexpr unsigned int AS_AREA_WRITE = 0x2;
constexpr unsigned int AS_AREA_EXEC = 0x4;
constexpr unsigned int AS_AREA_CACHEABLE = 0x8;

// sys_as_area_create's answer when no area could be made.
constexpr unsigned long AS_AREA_CREATE_FAILED = static_cast<unsigned long>(-1);

// User pages are this large.
constexpr unsigned long USPACE_PAGE_SIZE = 8192;
