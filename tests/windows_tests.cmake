# Windows-only tests. Included from tests/CMakeLists.txt on Windows builds.

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # One Wine prefix per test run: made before the first test under Wine,
  # removed (server stopped, files deleted) after the last.
  add_test(NAME wine_prefix_setup
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init)
  add_test(NAME wine_prefix_cleanup
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --remove)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine)
  set_tests_properties(core_tests journal_tests PROPERTIES
                       FIXTURES_REQUIRED wine)

  # dbfcheck.exe against the Linux build of the same sources, on one small
  # tree: the same lines, '\' for '/', and the same repairs.
  set(VORLUND_LINUX_DBFCHECK "" CACHE FILEPATH
      "A Linux build of dbfcheck to compare dbfcheck.exe with")
  if(VORLUND_LINUX_DBFCHECK)
    add_test(NAME dbfcheck_matches_linux
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/dbfcheck_matches_linux.sh
                     ${VORLUND_LINUX_DBFCHECK} $<TARGET_FILE:dbfcheck>
                     ${CMAKE_CROSSCOMPILING_EMULATOR})
    # Alone: its repairs run Wine's server of their own, confined.
    set_tests_properties(dbfcheck_matches_linux PROPERTIES
                         FIXTURES_REQUIRED wine RUN_SERIAL TRUE)
  else()
    message(STATUS "VORLUND_LINUX_DBFCHECK not set: dbfcheck.exe is not "
                   "compared with the Linux build")
  endif()
endif()
