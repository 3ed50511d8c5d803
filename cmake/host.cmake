# Host code (ozrun, image tools, host tests): ordinary C++20, warnings clean.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(ozmos_host_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A host program that belongs in the sysroot's bin/ beside ozrun.
function(ozmos_host_tool target)
  ozmos_host_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OZMOS_STAGE}/bin)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  # The build tree keeps its debug information for gdb; the installed copy
  # goes without it (ozrun's is several megabytes of a static link).
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>\"
    COMMAND_ERROR_IS_FATAL ANY)")
endfunction()

# A GoogleTest executable registered with ctest.
function(ozmos_host_test target)
  ozmos_host_warnings(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "OZMOS_STAGE=${OZMOS_STAGE}")
endfunction()
include(GoogleTest)
