# nxfw_add_gtest(<name> SOURCES ... LIBS ... [ENV var=value ...] [PREFIX text])
# Builds one GoogleTest executable and registers its cases with CTest, their
# names led by PREFIX when given (so that `ctest -R` finds a folder's cases).
# GUI tests run on the offscreen platform; tests find the build's tools, the
# emulator and its stand-in driver libraries through NXFW_BUILD_DIR.
function(nxfw_add_gtest name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest_discover_tests applies only the first entry of an ENVIRONMENT list,
  # so the environment is set by running each test through `cmake -E env`.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;NXFW_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
