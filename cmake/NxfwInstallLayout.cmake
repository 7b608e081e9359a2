# SPDX-License-Identifier: Apache-2.0
# Where an installed copy keeps its files, relative to the install prefix, and
# the few of those places that the programs find at run time from their own
# executable's folder (so that any prefix works, and a moved tree too).
include(GNUInstallDirs)

set(NXFW_APP_ID org.navrix.nxfwloader)
set(NXFW_INSTALL_DRIVERDIR lib/nxfwloader CACHE STRING
    "Folder, relative to the prefix, where the installed programs look for the driver libraries")
set(NXFW_INSTALL_UDEVRULESDIR lib/udev/rules.d CACHE STRING
    "Folder, relative to the prefix, for the udev rules file")
set(NXFW_INSTALL_LOCAL_DRIVERDIR local/lib/nxfwloader CACHE STRING
    "Folder, relative to the prefix, for driver libraries the machine's administrator adds; \
searched before NXFW_INSTALL_DRIVERDIR (for the prefix /usr: /usr/local/lib/nxfwloader)")
set(NXFW_INSTALL_SYSTEMDUNITDIR lib/systemd/system CACHE STRING
    "Folder, relative to the prefix, for the systemd unit of a station")
set(NXFW_INSTALL_BASHCOMPLETIONDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions CACHE STRING
    "Folder, relative to the prefix, for the programs' bash completion")
set(NXFW_UDEV_RULES_FILE 60-nxfwloader.rules)
# The packages are <name>_<version>-<revision>: the revision is that of the
# newest entry of debian/changelog, which is of this project version (or, in
# a package build between releases, of this very build's version).
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^nxfwloader \\(([^)]+)-([0-9A-Za-z.+~]+)\\) " entry "${changelog_head}")
if(NOT entry OR NOT (CMAKE_MATCH_1 STREQUAL PROJECT_VERSION OR CMAKE_MATCH_1 STREQUAL NXFW_VERSION))
  message(FATAL_ERROR "debian/changelog: its newest entry is not of version ${PROJECT_VERSION}"
                      " or ${NXFW_VERSION}: \"${changelog_head}\"")
endif()
set(NXFW_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(NXFW_DEBIAN_VERSION ${NXFW_VERSION}-${NXFW_DEBIAN_REVISION})
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/debian/changelog)

cmake_path(RELATIVE_PATH NXFW_INSTALL_DRIVERDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE NXFW_DRIVER_DIR_FROM_BIN)
cmake_path(RELATIVE_PATH NXFW_INSTALL_LOCAL_DRIVERDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE NXFW_LOCAL_DRIVER_DIR_FROM_BIN)
cmake_path(RELATIVE_PATH NXFW_INSTALL_UDEVRULESDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE NXFW_UDEV_RULES_DIR_FROM_BIN)
# The build tree's copy of the rules file, beside the built programs.
set(NXFW_UDEV_RULES_IN_BUILD packaging/udev/${NXFW_UDEV_RULES_FILE})

# nxfw_install_sealed(<target> <component>)
# Installs a sealed executable (core/Seal.cmake) so that the installed
# file still passes its self-check: it is linked with its install RPATH from
# the start, so installing copies it byte for byte (rewriting the RPATH
# would change what the seal covers), and it is sealed again after
# installing in case an install step rewrote it; sealing an intact file
# changes nothing. Stripping (`cmake --install --strip`, a package's debug
# symbols) keeps the seal in any case.
function(nxfw_install_sealed target component)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH_USE_LINK_PATH ON)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(CODE "
    execute_process(
      COMMAND \"$<TARGET_FILE:nxfw_seal>\"
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
      RESULT_VARIABLE seal_result)
    if(NOT seal_result EQUAL 0)
      message(FATAL_ERROR \"sealing the installed ${target} failed\")
    endif()" COMPONENT ${component})
endfunction()
