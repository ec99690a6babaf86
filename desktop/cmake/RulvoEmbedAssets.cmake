# rulvo_embed_assets(<target> DIR <folder> NAMESPACE <ns>): a static library whose function
# <ns>::embedded_assets() answers every file of <folder>, Brotli-compressed, with its scripts' policy hashes.
function(rulvo_embed_assets target)
  cmake_parse_arguments(E "" "DIR;NAMESPACE" "" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${E_DIR}/*")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND rulvo-embed-assets "${E_DIR}" "${generated}" "${E_NAMESPACE}"
    DEPENDS rulvo-embed-assets ${inputs}
    COMMENT "Embedding ${E_DIR}"
    VERBATIM)
  add_library(${target} STATIC "${generated}")
  target_link_libraries(${target} PUBLIC rulvo_platform)
endfunction()
