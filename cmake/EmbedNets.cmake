# The nets built into the engine: nets/normal.nnue and nets/knightmate.nnue become byte arrays
# in a source generated at build time (with cmake alone), so that one file plays.
# Included by a project: tarvok_embed_nets(TARGET NETS_DIR) adds the generated source to TARGET.
# Run as a script (cmake -DNETS_DIR=... -DOUT=... -P EmbedNets.cmake): writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  set(text "// Generated from ${NETS_DIR} by cmake/EmbedNets.cmake; do not edit.\n")
  string(APPEND text "#include \"nnue/embedded.h\"\n\n")
  # 32 bytes a line, each as a \\xNN escape of a string literal.
  string(REPEAT "[0-9a-f][0-9a-f]" 32 line_pattern)
  foreach(variant normal knightmate)
    file(READ "${NETS_DIR}/${variant}.nnue" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
    string(REGEX REPLACE "([^\n]+)" "    \"\\1\"" hex "${hex}")
    string(APPEND text "alignas(64) const unsigned char embedded_net_${variant}[] =\n${hex};\n")
    string(APPEND text "const std::size_t embedded_net_${variant}_size = ${size};\n\n")
  endforeach()
  file(WRITE "${OUT}.tmp" "${text}")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(TARVOK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(tarvok_embed_nets target nets_dir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_nets.cpp)
  set(nets ${nets_dir}/normal.nnue ${nets_dir}/knightmate.nnue)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNETS_DIR=${nets_dir} -DOUT=${out} -P ${TARVOK_EMBED_SCRIPT}
    DEPENDS ${nets} ${TARVOK_EMBED_SCRIPT}
    COMMENT "Embedding the nets of ${nets_dir}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # One long string literal a net.
  set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
endfunction()
