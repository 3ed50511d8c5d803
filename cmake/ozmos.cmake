# Building ozmos code (freestanding i386) in the same tree as the host tools.
#
# CMake's compiler probes describe the 64-bit host, so ozmos targets get their
# whole compile and link line from here instead: the host gcc/g++ with the
# target flags of toolchain/target-flags (the list the ozmos-cc/ozmos-c++
# wrappers read too), our headers only, no host libraries, and our start-up,
# runtime and linker script.

set(OZMOS_TARGET_FLAGS_FILE ${PROJECT_SOURCE_DIR}/toolchain/target-flags)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OZMOS_TARGET_FLAGS_FILE})
# OZMOS_TARGET_<GROUP>_FLAGS: the flags of one group of the flags file.
foreach(group compile c cxx link)
  string(TOUPPER ${group} var)
  file(STRINGS ${OZMOS_TARGET_FLAGS_FILE} lines REGEX "^${group} ")
  set(OZMOS_TARGET_${var}_FLAGS)
  foreach(line IN LISTS lines)
    separate_arguments(words UNIX_COMMAND "${line}")
    list(REMOVE_AT words 0)
    list(APPEND OZMOS_TARGET_${var}_FLAGS ${words})
  endforeach()
endforeach()
# Whoever takes the compile flags of all ozmos code takes the C-only ones
# with them, for its C sources.
list(APPEND OZMOS_TARGET_COMPILE_FLAGS "$<$<COMPILE_LANGUAGE:C>:${OZMOS_TARGET_C_FLAGS}>")

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE OZMOS_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
# The compiler's C++ library headers for -m32: what it searches before its
# own freestanding headers.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -m32 -x c++ -E -v -o /dev/null /dev/null
                ERROR_VARIABLE search OUTPUT_QUIET)
string(REGEX REPLACE ".*#include <...> search starts here:\n" "" search "${search}")
string(REGEX REPLACE "End of search list.*" "" search "${search}")
string(REPLACE "\n" ";" search "${search}")
set(OZMOS_CXX_LIBRARY_INCLUDES)
file(REAL_PATH ${OZMOS_GCC_INCLUDE} gcc_include_real)
foreach(dir IN LISTS search)
  string(STRIP "${dir}" dir)
  if(dir STREQUAL "")
    continue()
  endif()
  file(REAL_PATH ${dir} dir_real)
  if(dir_real STREQUAL gcc_include_real)
    break()
  endif()
  list(APPEND OZMOS_CXX_LIBRARY_INCLUDES ${dir})
endforeach()

set(OZMOS_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/runtime)
set(OZMOS_LINKER_SCRIPT ${OZMOS_RUNTIME_DIR}/crt0/user.ld)

# The include order of the wrappers: the runtime's headers, the compiler's
# freestanding ones, then for C++ the runtime's C++ headers and the
# compiler's C++ library.
# (SHELL: keeps CMake from merging the repeated -isystem.)
set(OZMOS_COMMON_FLAGS ${OZMOS_TARGET_COMPILE_FLAGS} -O2 -Wall -Wextra -nostdinc
  "SHELL:-isystem ${OZMOS_RUNTIME_DIR}/include" "SHELL:-isystem ${OZMOS_GCC_INCLUDE}")
set(OZMOS_CXX_ONLY_FLAGS ${OZMOS_TARGET_CXX_FLAGS} "SHELL:-isystem ${OZMOS_RUNTIME_DIR}/include/c++")
foreach(dir IN LISTS OZMOS_CXX_LIBRARY_INCLUDES)
  list(APPEND OZMOS_CXX_ONLY_FLAGS "SHELL:-isystem ${dir}")
endforeach()

set(OZMOS_LINK_FLAGS ${OZMOS_TARGET_LINK_FLAGS} -Wl,-T,${OZMOS_LINKER_SCRIPT})

# The project's own ozmos code is built under the format check that the
# wrappers give users (toolchain/format_check); OFF builds it without, to
# compare.
option(OZMOS_FORMAT_CHECK "Check printf and scanf formats in the project's ozmos code" ON)
set(OZMOS_FORMAT_PLUGIN ${OZMOS_STAGE}/ozmos/lib/ozmos_format.so)
if(OZMOS_FORMAT_CHECK)
  list(APPEND OZMOS_COMMON_FLAGS -fplugin=${OZMOS_FORMAT_PLUGIN})
endif()

# Compile options for one ozmos target (C and C++ sources alike).
function(ozmos_target_flags target)
  target_compile_options(${target} PRIVATE ${OZMOS_COMMON_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${OZMOS_CXX_ONLY_FLAGS}>)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20 C_STANDARD 11
                        POSITION_INDEPENDENT_CODE OFF)
  # Each source waits for the plugin, and is checked again when it changes.
  if(OZMOS_FORMAT_CHECK)
    get_target_property(sources ${target} SOURCES)
    set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${OZMOS_FORMAT_PLUGIN})
  endif()
endfunction()

# The host build type's -g/-O flags do not belong on ozmos code; call this at
# the top of every directory that builds ozmos targets.
macro(ozmos_target_directory)
  foreach(lang C CXX)
    foreach(cfg DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
      set(CMAKE_${lang}_FLAGS_${cfg} "")
    endforeach()
    set(CMAKE_${lang}_FLAGS "")
  endforeach()
endmacro()

# ozmos_add_executable(name [PACKAGE pkg] [LIBC libc|libc_scripted] SOURCES src...)
# An ozmos executable with its own package metadata record (default package
# name: the target's name).
function(ozmos_add_executable name)
  cmake_parse_arguments(ARG "" "PACKAGE;LIBC;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PACKAGE)
    set(ARG_PACKAGE ${name})
  endif()
  if(NOT ARG_LIBC)
    set(ARG_LIBC ozmos_libc)
  endif()
  add_library(${name}_pkgmeta OBJECT ${OZMOS_RUNTIME_DIR}/crt0/user_pkgmeta.cpp)
  ozmos_target_flags(${name}_pkgmeta)
  target_compile_definitions(${name}_pkgmeta PRIVATE "OZMOS_PACKAGE_NAME=\"${ARG_PACKAGE}\"")

  add_executable(${name} ${ARG_SOURCES})
  ozmos_target_flags(${name})
  target_link_options(${name} PRIVATE ${OZMOS_LINK_FLAGS})
  # Start-up first, then the program, its record, and the runtime last.
  target_link_libraries(${name} PRIVATE ozmos_crt0 ${name}_pkgmeta ${ARG_LIBS} ${ARG_LIBC})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${OZMOS_LINKER_SCRIPT}
                        LINKER_LANGUAGE CXX)
  add_dependencies(${name} ozmos-finish-elf)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${OZMOS_STAGE}/bin/ozmos-finish-elf $<TARGET_FILE:${name}> VERBATIM)
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
endfunction()
