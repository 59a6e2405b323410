# sun4v_snippets(TARGET NAME file.S): assembles a snippet file for the sparc64 processor at build
# time and generates snippets_NAME.h (its bytes and symbol offsets) for TARGET to include.
find_program(SPARC_AS sparc64-linux-gnu-as REQUIRED)
find_program(SPARC_OBJCOPY sparc64-linux-gnu-objcopy REQUIRED)
find_program(SPARC_NM sparc64-linux-gnu-nm REQUIRED)
find_program(SPARC_LD sparc64-linux-gnu-ld REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SUN4V_SNIPPET_DIR ${CMAKE_CURRENT_LIST_DIR})
function(sun4v_snippets target name src)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  set(hdr ${CMAKE_CURRENT_BINARY_DIR}/snippets_${name}.h)
  add_custom_command(OUTPUT ${hdr}
    COMMAND ${SPARC_AS} -64 -Av9v -o ${obj} ${src}
    COMMAND ${SPARC_LD} -Ttext=0 -e 0 --no-warn-rwx-segments -o ${elf} ${obj}
    COMMAND ${SPARC_OBJCOPY} -O binary -j .text ${elf} ${bin}
    COMMAND ${Python3_EXECUTABLE} ${SUN4V_SNIPPET_DIR}/embed.py ${SPARC_NM} ${elf} ${bin} ${hdr} ${name}
    DEPENDS ${src} ${SUN4V_SNIPPET_DIR}/embed.py
    COMMENT "Assembling snippets ${name}")
  target_sources(${target} PRIVATE ${hdr})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${SUN4V_SNIPPET_DIR})
endfunction()
