# Core sources of the machine (processor, MMU, memory); included by machine/CMakeLists.txt.
set(SUN4V_CORE_SOURCES)
