# velmora_add_component(<name> SOURCES <file>... [LINKS <target>...])
#
# One folder of the library, as the target velmora_<name>.
function(velmora_add_component name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LINKS")
  set(target velmora_${name})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  target_link_libraries(velmora PRIVATE ${target})
  target_link_libraries(velmora_internals PRIVATE ${target})
endfunction()

# velmora_add_module(<name> <source>...)
#
# A loadable module lib<name>.so beside the agent library, built from the public headers alone.
function(velmora_add_module name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Velmora::velmora)
  # The agent exports a KWSubAgentStop too, which would take a module's calls to its own.
  target_link_options(${name} PRIVATE LINKER:-Bsymbolic-functions)
endfunction()
