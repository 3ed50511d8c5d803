# Building ozmos code (freestanding i386) in the same tree as the host tools.
#
# CMake's compiler probes describe the 64-bit host, so ozmos targets get their
# whole compile and link line from here instead: the host gcc/g++ with -m32,
# our headers only, no host libraries, and our start-up, runtime and linker
# script. The ozmos-cc/ozmos-c++ wrappers use the same flags (flags.sh).

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE OZMOS_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(OZMOS_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/runtime)
set(OZMOS_LINKER_SCRIPT ${OZMOS_RUNTIME_DIR}/crt0/user.ld)

set(OZMOS_COMMON_FLAGS
  -m32 -march=i386 -mtune=generic -mno-mmx -mno-sse -mfpmath=387
  -ffreestanding -fno-builtin -fno-stack-protector -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections
  -O2 -Wall -Wextra
  -nostdinc -isystem ${OZMOS_GCC_INCLUDE} -I${OZMOS_RUNTIME_DIR}/include)
set(OZMOS_CXX_ONLY_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

set(OZMOS_LINK_FLAGS
  -m32 -nostdlib -static -no-pie
  -Wl,-T,${OZMOS_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--build-id=none
  -Wl,-z,max-page-size=0x1000 -Wl,-z,noexecstack -Wl,-z,norelro)

# Compile options for one ozmos target (C and C++ sources alike).
function(ozmos_target_flags target)
  target_compile_options(${target} PRIVATE ${OZMOS_COMMON_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${OZMOS_CXX_ONLY_FLAGS}>)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20 C_STANDARD 11
                        POSITION_INDEPENDENT_CODE OFF)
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
