# CMake toolchain file for ozmos programs:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=<prefix>/ozmos/cmake/ozmos-toolchain.cmake
# Executables built this way are ozmos executables; ctest and
# add_custom_command run them through ozrun. The compilers are the ozmos-cc
# and ozmos-c++ wrappers, which bring the target flags (the sysroot's
# lib/target-flags), the headers and the runtime: the code sees __ozmos__
# and __STDC_NO_THREADS__, and none of the Linux or Unix macros.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

get_filename_component(OZMOS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_C_COMPILER ${OZMOS_PREFIX}/bin/ozmos-cc)
set(CMAKE_CXX_COMPILER ${OZMOS_PREFIX}/bin/ozmos-c++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OZMOS_PREFIX}/bin/ozrun)
# binutils strip would break the layout of ozmos executables: install
# --strip goes through ozmos-strip.
set(CMAKE_STRIP ${OZMOS_PREFIX}/bin/ozmos-strip)

set(CMAKE_FIND_ROOT_PATH ${OZMOS_PREFIX}/ozmos)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
