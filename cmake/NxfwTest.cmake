# nxfw_add_gtest(<name> SOURCES ... LIBS ... [ENV var=value ...] [PREFIX text])
# Builds one GoogleTest executable and registers its cases with CTest, their
# names led by PREFIX when given (so that `ctest -R` finds a folder's cases).
# GUI tests run on the offscreen platform, whose one screen is a desktop
# monitor of the bench (tests/offscreen-screen.json) rather than the platform's
# default 800x600, so that the window sizes the tests restore fit on it; tests
# find the build's tools, the emulator and its stand-in driver libraries
# through NXFW_BUILD_DIR.
function(nxfw_add_gtest name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest_discover_tests applies only the first entry of an ENVIRONMENT list,
  # so the environment is set by running each test through `cmake -E env`.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_SOURCE_DIR}/tests/offscreen-screen.json;NXFW_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
