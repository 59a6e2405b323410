# The GDB stub's sources; included by machine/CMakeLists.txt.
set(SUN4V_GDB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gdb_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdb_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdb_stub.cpp
)
