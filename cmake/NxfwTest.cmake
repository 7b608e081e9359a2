# SPDX-License-Identifier: Apache-2.0
# Every test carries two CTest labels: its layer (the source folder it tests,
# set once per test folder with nxfw_test_layer) and its kind, one of
#   unit        in-process, no emulator process and no real waiting
#   e2e         the real programs or the emulator, across processes or threads
#   screenshot  only saves pictures for a person to look at
#   package     builds and reads the packages
#   slow        has to wait on real time (a server's restart, a whole image
#               written at the device's pace)
# so that each stage of scripts/test runs what it proves (`ctest -L unit`).

# nxfw_test_layer(<layer>): the layer label of every test of this folder.
function(nxfw_test_layer layer)
  set_property(DIRECTORY PROPERTY LABELS ${layer})
endfunction()

# nxfw_label_test(<test> <kind>): the kind of a test added with add_test.
function(nxfw_label_test test kind)
  set_property(TEST ${test} APPEND PROPERTY LABELS ${kind})
endfunction()

# nxfw_add_gtest(<name> SOURCES ... LIBS ... [ENV var=value ...] [PREFIX text]
#                [KIND kind] [SLOW pattern ...])
# Builds one GoogleTest executable and registers its cases with CTest, their
# names led by PREFIX when given (so that `ctest -R` finds a folder's cases),
# labelled KIND (default unit); the cases that the gtest filter patterns of
# SLOW match are labelled slow instead.
# GUI tests run on the offscreen platform, whose one screen is a desktop
# monitor of the bench (tests/offscreen-screen.json) rather than the platform's
# default 800x600, so that the window sizes the tests restore fit on it; tests
# find the build's tools, the emulator and its stand-in driver libraries
# through NXFW_BUILD_DIR.
function(nxfw_add_gtest name)
  cmake_parse_arguments(T "" "PREFIX;KIND" "SOURCES;LIBS;ENV;SLOW" ${ARGN})
  if(NOT T_KIND)
    set(T_KIND unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest_discover_tests applies only the first entry of an ENVIRONMENT list,
  # so the environment is set by running each test through `cmake -E env`.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_SOURCE_DIR}/tests/offscreen-screen.json;NXFW_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  # The filter only chooses which cases each discovery registers; every case
  # still runs on its own.
  set(filter "*")
  if(T_SLOW)
    list(JOIN T_SLOW ":" slow)
    set(filter "-${slow}")
    gtest_discover_tests(${name}
      TEST_PREFIX "${T_PREFIX}"
      TEST_FILTER "${slow}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS slow)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}"
    TEST_FILTER "${filter}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${T_KIND})
endfunction()

# nxfw_preload_env(<var>)
# Sets <var> to what a test adds to its environment when it, or the programs
# it starts, run under umockdev's preload: the preload itself where the test
# program is the one that needs it (PRELOAD_SELF), and what each sanitizer
# build has to be told about it. AddressSanitizer: its runtime is then not the
# first library loaded. ThreadSanitizer: the preload's wrappers reach the C
# library past the sanitizer's own wrappers, so the sanitizer never sees those
# descriptors closed, and the next descriptor given the same number looks like
# a race with the old one's owner; such programs get the suppressions of
# tests/tsan-under-preload.supp on top of the usual ones.
function(nxfw_preload_env var)
  cmake_parse_arguments(P "PRELOAD_SELF" "" "" ${ARGN})
  set(env)
  if(P_PRELOAD_SELF)
    list(APPEND env LD_PRELOAD=libumockdev-preload.so.0)
  endif()
  if(NXFW_SANITIZE)
    list(APPEND env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0)
  endif()
  if(NXFW_TSAN)
    set(suppressions ${CMAKE_BINARY_DIR}/tsan-under-preload.supp)
    file(READ ${CMAKE_SOURCE_DIR}/tests/tsan.supp usual)
    file(READ ${CMAKE_SOURCE_DIR}/tests/tsan-under-preload.supp under_preload)
    file(CONFIGURE OUTPUT ${suppressions} CONTENT "${usual}${under_preload}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_SOURCE_DIR}/tests/tsan.supp ${CMAKE_SOURCE_DIR}/tests/tsan-under-preload.supp)
    list(APPEND env
         TSAN_OPTIONS=suppressions=${suppressions}:halt_on_error=1:exitcode=66:second_deadlock_stack=1)
  endif()
  set(${var} ${env} PARENT_SCOPE)
endfunction()
