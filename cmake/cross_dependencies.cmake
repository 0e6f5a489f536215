# Dependencies of a cross build, where the build machine's packages are of
# the wrong architecture. Included by the top-level CMakeLists.txt when
# cross-compiling; defines the same targets find_package would.

# A header-only library from the build machine's /usr/include, the same for
# every target, as the imported target TARGET. Its headers are reached
# through a directory of their own holding a link to SUBDIR, because adding
# all of /usr/include would put the build machine's C library before the
# target's.
function(vorlund_header_only_library target probe subdir)
  if(TARGET ${target})
    return()
  endif()
  string(MAKE_C_IDENTIFIER ${target} id)
  find_path(VORLUND_${id}_INCLUDE ${probe} PATHS /usr/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/include-${id})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${VORLUND_${id}_INCLUDE}/${subdir} ${dir}/${subdir}
       SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()

vorlund_header_only_library(CLI11::CLI11 CLI/CLI.hpp CLI)
vorlund_header_only_library(nlohmann_json::nlohmann_json nlohmann/json.hpp
                            nlohmann)

# GoogleTest from Debian's source package (googletest), built for the
# target as part of this build.
if(VORLUND_TESTS AND NOT TARGET GTest::gtest_main)
  set(VORLUND_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources to build for the target")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VORLUND_GTEST_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
