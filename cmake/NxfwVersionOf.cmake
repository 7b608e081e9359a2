# SPDX-License-Identifier: Apache-2.0
# nxfw_version_of(<source folder> <project version>): the version of the
# sources in a folder. A release is the commit tagged v<project version>:
# its version is the project version. A build between releases carries the
# commit it was made from: <project version>+git<commit time, UTC,
# YYYYMMDDhhmmss>.<7 digits of the commit>, which sorts after the release
# and after every earlier commit. Sources without their git history (a
# source package) say it in source-version.txt at the top: "version commit
# time" on one line, the time in seconds since 1970.
#
# Sets NXFW_VERSION, NXFW_COMMIT ("unknown" where nothing says),
# NXFW_COMMIT_TIME (empty where nothing says) and NXFW_VERSION_INPUTS (the
# files whose change changes the answer).
#
# As a script, `cmake -DSOURCE=<folder> -P NxfwVersionOf.cmake` prints
# "version commit time" of that folder, for scripts/package.
function(nxfw_version_of source project_version)
  set(version ${project_version})
  set(commit unknown)
  set(time "")
  set(inputs "")
  set(version_file ${source}/source-version.txt)
  find_package(Git QUIET)
  if(EXISTS ${version_file})
    file(STRINGS ${version_file} recorded LIMIT_COUNT 1)
    if(NOT recorded MATCHES "^([0-9][0-9A-Za-z.+~]*) ([0-9a-f]+) ([0-9]+)$")
      message(FATAL_ERROR "${version_file}: not \"version commit time\": \"${recorded}\"")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(commit ${CMAKE_MATCH_2})
    set(time ${CMAKE_MATCH_3})
    list(APPEND inputs ${version_file})
  elseif(GIT_FOUND AND EXISTS ${source}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source} show -s --format=%H\ %ct HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE result ERROR_QUIET)
    if(result EQUAL 0 AND head MATCHES "^([0-9a-f]+) ([0-9]+)$")
      set(commit ${CMAKE_MATCH_1})
      set(time ${CMAKE_MATCH_2})
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source} tag --points-at HEAD
                              --list v${project_version}
                      OUTPUT_VARIABLE release OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT release STREQUAL "v${project_version}")
        # The commit's time, not this build's: TIMESTAMP reads SOURCE_DATE_EPOCH.
        set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(ENV{SOURCE_DATE_EPOCH} ${time})
        string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
        if(saved_epoch STREQUAL "")
          unset(ENV{SOURCE_DATE_EPOCH})
        else()
          set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
        endif()
        string(SUBSTRING ${commit} 0 7 short)
        set(version ${project_version}+git${stamp}.${short})
      endif()
      # A new commit or checkout changes the answer.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source} rev-parse --absolute-git-dir
                      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
      foreach(moved HEAD logs/HEAD)
        if(EXISTS ${git_dir}/${moved})
          list(APPEND inputs ${git_dir}/${moved})
        endif()
      endforeach()
    endif()
  endif()
  if(NOT version MATCHES "^${project_version}([+~].*)?$")
    message(FATAL_ERROR "version ${version} is not of the project's version ${project_version}")
  endif()
  set(NXFW_VERSION ${version} PARENT_SCOPE)
  set(NXFW_COMMIT ${commit} PARENT_SCOPE)
  set(NXFW_COMMIT_TIME "${time}" PARENT_SCOPE)
  set(NXFW_VERSION_INPUTS "${inputs}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE)
    message(FATAL_ERROR "usage: cmake -DSOURCE=<folder> -P NxfwVersionOf.cmake")
  endif()
  # The project's version, as the top CMakeLists.txt declares it.
  file(STRINGS ${SOURCE}/CMakeLists.txt declaration REGEX "^project\\(nxfwloader VERSION ")
  if(NOT declaration MATCHES "VERSION ([0-9][0-9.]*)")
    message(FATAL_ERROR "${SOURCE}/CMakeLists.txt declares no project version")
  endif()
  nxfw_version_of(${SOURCE} ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${NXFW_VERSION} ${NXFW_COMMIT} ${NXFW_COMMIT_TIME}")
endif()
