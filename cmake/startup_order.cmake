# What runs from exec to the title sits side by side at the head of the code, so that the pages
# the kernel maps around each one touched hold little else: src/app/startup.order lists those
# functions (and the archive members without a section per function, and the C runtime's start
# files), and the files whose read-only data the start-up reads, as scripts/startup-order finds
# them. GNU ld takes them in its own script for this link
# (what `--verbose` prints with the same flags: with -z now, say, the GOT lies elsewhere), at the
# head of .text: a section of their own would hide them from valgrind. lld takes them as its
# symbol order. Another linker, or a name the code no longer has, costs only memory.
function(mudlex_order_startup target order)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${order})
  file(STRINGS ${order} entries REGEX "^[^#]")
  get_target_property(binary_dir ${target} BINARY_DIR)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags NATIVE_COMMAND
    "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")
  get_target_property(options ${target} LINK_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "\\$<")
    list(APPEND flags ${options})
  endif()
  file(WRITE ${binary_dir}/link_probe.cpp "int main() { return 0; }\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -Wl,--verbose link_probe.cpp -o link_probe
                  WORKING_DIRECTORY ${binary_dir}
                  OUTPUT_VARIABLE verbose ERROR_VARIABLE errors)
  set(text_head "    *(.text.unlikely .text.*_unlikely .text.unlikely.*)\n")
  set(rule "==================================================\n")
  string(FIND "${verbose}" "${rule}" script_start)
  string(FIND "${verbose}" "${rule}" script_end REVERSE)
  string(FIND "${verbose}" "${text_head}" text_at)
  if(MUDLEX_SANITIZE OR MUDLEX_FUZZ)
    # Instrumented code: its layout is no measure of anything.
  elseif(verbose MATCHES "GNU ld" AND script_start GREATER_EQUAL 0 AND
         script_end GREATER script_start AND text_at GREATER script_start)
    set(ours "")
    set(data "")
    foreach(entry ${entries})
      if(entry MATCHES "^rodata (.+)$")
        string(APPEND data "    *${CMAKE_MATCH_1}(.rodata .rodata.*)\n")
      elseif(entry MATCHES "^([^:]+\\.a):(.+)$")
        string(APPEND ours "    *${CMAKE_MATCH_1}:${CMAKE_MATCH_2}(.text)\n")
      elseif(entry MATCHES "\\.o$")
        string(APPEND ours "    *${entry}(.text)\n")
      else()
        string(APPEND ours "    *(.text.${entry} .text.startup.${entry} .text.hot.${entry})\n")
      endif()
    endforeach()
    string(LENGTH "${rule}" rule_length)
    math(EXPR body_start "${script_start} + ${rule_length}")
    math(EXPR body_length "${script_end} - ${body_start}")
    string(SUBSTRING "${verbose}" ${body_start} ${body_length} script)
    string(REPLACE "${text_head}" "${ours}${text_head}" script "${script}")
    # The data the start-up reads first, from a 64 KiB boundary, so that it takes one stretch:
    # the strings and constants of every file (merged, they cannot be told apart), then the
    # files' own data in the order the start-up reads it.
    set(rodata_line "  .rodata         : { *(.rodata .rodata.* .gnu.linkonce.r.*) }\n")
    if(data)
      string(REPLACE "${rodata_line}"
        "  . = ALIGN(0x10000);\n  .rodata         :\n  {\n    *(.rodata.str*)\n    *(.rodata.cst*)\n${data}    *(.rodata .rodata.* .gnu.linkonce.r.*)\n  }\n"
        script "${script}")
    endif()
    file(WRITE ${binary_dir}/startup.ld "${script}")
    # The map tells scripts/startup-order which file each piece of read-only data comes from.
    target_link_options(${target} PRIVATE -Wl,-T,${binary_dir}/startup.ld
                                          -Wl,-Map,${binary_dir}/${target}.map)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${binary_dir}/startup.ld)
  elseif(verbose MATCHES "LLD" OR errors MATCHES "LLD")
    list(FILTER entries EXCLUDE REGEX "\\.a:|\\.o$|^rodata ")
    list(JOIN entries "\n" symbols)
    file(WRITE ${binary_dir}/startup.symbols "${symbols}\n")
    target_link_options(${target} PRIVATE -Wl,--symbol-ordering-file=${binary_dir}/startup.symbols
                                          -Wl,--no-warn-symbol-ordering)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${binary_dir}/startup.symbols)
  else()
    message(STATUS "The start-up code of ${target} is linked in no particular order "
                   "(the linker is neither GNU ld nor lld)")
  endif()
endfunction()
