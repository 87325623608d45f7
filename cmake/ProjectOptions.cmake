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

# om_library(NAME SOURCES... [DEPS targets...]): a static library of the project
# whose include root is the repository root or the given base directory.
function(om_library name)
  cmake_parse_arguments(ARG "" "BASE" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE ${CMAKE_SOURCE_DIR})
  endif()
  if(NOT ARG_SOURCES)
    # A subsystem whose first module has not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_BASE})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_BASE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE om_options)
endfunction()
