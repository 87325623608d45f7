# Cross build for Windows x86-64 with Debian's mingw-w64 compilers (the POSIX
# threads variant: the win32 one has no std::thread).
#
# OM_WINDOWS_PREFIXES: the install folders of the build-time libraries built
# for Windows (tools/build-windows.sh passes them). Libraries, headers,
# CMake packages and pkg-config files are looked up there and in the
# compiler's own folder, never in the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(om_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${om_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${om_target}-g++-posix)
set(CMAKE_RC_COMPILER ${om_target}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${om_target} ${OM_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Try-compile projects see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OM_WINDOWS_PREFIXES)

# The libraries are static archives: pkg-config answers with what each
# needs besides itself (a decoder's codecs, its defines).
set(om_pkg_config_path "")
foreach(prefix IN LISTS OM_WINDOWS_PREFIXES)
  list(APPEND om_pkg_config_path ${prefix}/lib/pkgconfig ${prefix}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" om_pkg_config_path "${om_pkg_config_path}")
set(ENV{PKG_CONFIG_LIBDIR} "${om_pkg_config_path}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments given to every pkg-config call")

# No DLL of the compiler's run-time beside the program: libgcc, libstdc++
# and winpthreads go into every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
