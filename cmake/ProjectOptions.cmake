# Compiler settings shared by every target of the project, and the helpers
# that declare libraries and tests with them.

add_library(om_options INTERFACE)
target_compile_options(om_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)
if(OM_WERROR)
  target_compile_options(om_options INTERFACE -Werror)
endif()

if(OM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OM_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  if(OM_SANITIZE OR OM_TSAN)
    message(FATAL_ERROR "OM_FUZZ brings its own sanitizers: leave OM_SANITIZE and OM_TSAN off")
  endif()
  # Every target is instrumented for coverage; only the fuzz programs link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-include;${CMAKE_SOURCE_DIR}/fuzz/source_location_shim.hpp>")
endif()

if(OM_SANITIZE OR OM_FUZZ)
  set(om_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # Sanitizers apply to every target (also test tools) so that the runtime is consistent.
  add_compile_options(${om_sanitizers})
  add_link_options(${om_sanitizers})
endif()

if(OM_TSAN)
  if(OM_SANITIZE)
    message(FATAL_ERROR "OM_TSAN and OM_SANITIZE need separate builds")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# om_include_root(TARGET target SCOPE scope [NAME name] [BASE dir]): gives the
# target, in the scope (PUBLIC, PRIVATE or INTERFACE), the include root of the
# calling folder: a folder of the build tree, named NAME (the target's name
# by default), that holds one link, at the calling folder's path below BASE
# (the repository root by default), to the calling folder. Through it the
# folder's headers are reached by that path ("engine/core/log.hpp" for
# source/engine with BASE source), and no other folder of the repository is.
function(om_include_root)
  cmake_parse_arguments(ARG "" "TARGET;SCOPE;NAME;BASE" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${ARG_TARGET})
  endif()
  if(NOT ARG_BASE)
    set(ARG_BASE ${CMAKE_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH folder ${ARG_BASE} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder STREQUAL "" OR folder MATCHES "^\\.\\.")
    message(FATAL_ERROR "om_include_root: ${CMAKE_CURRENT_SOURCE_DIR} is not below ${ARG_BASE}")
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${ARG_NAME})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${ARG_TARGET} ${ARG_SCOPE} ${root})
  # Positions (source_location, __FILE__, debug information) name a header
  # by its place in the source tree, not by its path through the link.
  target_compile_options(${ARG_TARGET} ${ARG_SCOPE}
    -ffile-prefix-map=${root}/${folder}=${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# om_library(NAME SOURCES... [BASE dir] [DEPS targets...] [PRIVATE_DEPS targets...]):
# a static library of the project whose headers are reached through its own
# include root (om_include_root), so that a source sees the headers of its
# library and of those it depends on, never those of a library above it.
# DEPS are the libraries its headers need; PRIVATE_DEPS the ones only its
# sources use.
function(om_library name)
  cmake_parse_arguments(ARG "" "BASE" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "om_library(${name}): a library needs sources")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  om_include_root(TARGET ${name} SCOPE PUBLIC BASE ${ARG_BASE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} om_options)
endfunction()
