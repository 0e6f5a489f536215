# Dependencies of a cross build, where the build machine's packages are of
# the wrong architecture. Included by the top-level CMakeLists.txt when
# cross-compiling; defines the same targets find_package would.

# CLI11 is header-only and the same for every target. Its headers are
# reached through a directory of their own, because adding all of
# /usr/include would put the build machine's C library before the target's.
if(NOT TARGET CLI11::CLI11)
  find_path(VORLUND_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_dir})
  file(CREATE_LINK ${VORLUND_CLI11_INCLUDE}/CLI ${cli11_dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_dir})
endif()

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

# nlohmann/json is header-only too, reached the same way.
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(VORLUND_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(json_dir ${CMAKE_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${json_dir})
  file(CREATE_LINK ${VORLUND_JSON_INCLUDE}/nlohmann ${json_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             ${json_dir})
endif()
