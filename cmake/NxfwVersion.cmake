# SPDX-License-Identifier: Apache-2.0
# The version the programs and packages carry (cmake/NxfwVersionOf.cmake),
# and the INTERFACE library nxfw_build_version with BuildVersion.h, which
# says it and the commit to the programs.
include(${CMAKE_CURRENT_LIST_DIR}/NxfwVersionOf.cmake)
set(NXFW_RELEASE_DATE 2026-12-15)
nxfw_version_of(${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${NXFW_VERSION_INPUTS})
message(STATUS "Version ${NXFW_VERSION}, commit ${NXFW_COMMIT}")

set(version_include ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildVersion.h.in ${version_include}/BuildVersion.h @ONLY)
add_library(nxfw_build_version INTERFACE)
target_include_directories(nxfw_build_version INTERFACE ${version_include})
