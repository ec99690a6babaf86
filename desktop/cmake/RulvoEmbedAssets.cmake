# rulvo_embed_assets(<target> DIR <folder> NAMESPACE <ns> [FILES /<key>=<file> ...]): a static library whose function
# <ns>::embedded_assets() answers every file of <folder> and each named file under its key, Brotli-compressed, with
# its scripts' policy hashes.
function(rulvo_embed_assets target)
  cmake_parse_arguments(E "" "DIR;NAMESPACE" "FILES" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${E_DIR}/*")
  foreach(named IN LISTS E_FILES)
    string(REGEX REPLACE "^[^=]*=" "" named_file "${named}")
    list(APPEND inputs "${named_file}")
  endforeach()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND rulvo-embed-assets "${E_DIR}" "${generated}" "${E_NAMESPACE}" ${E_FILES}
    DEPENDS rulvo-embed-assets ${inputs}
    COMMENT "Embedding ${E_DIR}"
    VERBATIM)
  add_library(${target} STATIC "${generated}")
  target_link_libraries(${target} PUBLIC rulvo_platform)
endfunction()
