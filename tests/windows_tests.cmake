# Windows-only tests. Included from tests/CMakeLists.txt on Windows builds.

# The programs' resources, read from the files themselves.
find_program(VORLUND_WRESTOOL wrestool)
if(VORLUND_WRESTOOL)
  add_test(NAME windows_resources
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/resources_test.sh
                   ${PROJECT_VERSION} ${VORLUND_RELEASE_DATE}
                   $<TARGET_FILE:vorlund> $<TARGET_FILE:dbfcheck>)
endif()

# README.txt of the zip and the installer names every exit status.
add_test(NAME windows_readme_exit_status
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/readme_exit_status_test.sh
                 ${PROJECT_SOURCE_DIR}/src/cli/exit_status.h
                 ${CMAKE_BINARY_DIR}/package-windows/README.txt)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # One Wine prefix per test run: made before the first test under Wine,
  # removed (server stopped, files deleted) after the last.
  # The prefix comes with a virtual X server of its own, on which the
  # window's tests run.
  add_test(NAME wine_prefix_setup
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init --xvfb)
  add_test(NAME wine_prefix_cleanup
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --remove)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine)
  set_tests_properties(core_tests journal_tests PROPERTIES
                       FIXTURES_REQUIRED wine)

  # The window: created in-process and driven with window messages, on the
  # prefix's X server; then once more at 144 dpi (Wine's LogPixels), which
  # holds for the whole prefix while it runs, so nothing runs beside it.
  add_executable(win_window_tests
    win/win_test_main.cc
    win/win_test_util.cc
    win/main_window_test.cc
    win/relink_box_test.cc
    win/dir_chooser_test.cc
    win/every_name_test.cc
    win/network_drive_test.cc
    support/scratch_dir.cc
    support/table_bytes.cc
  )
  target_include_directories(win_window_tests PRIVATE
                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(win_window_tests PRIVATE vorlund_win GTest::gtest)
  vorlund_add_resources(win_window_tests
                        ${PROJECT_SOURCE_DIR}/src/win/vorlund.rc)
  add_test(NAME win_window_tests COMMAND win_window_tests)
  add_test(NAME win_window_tests_144dpi
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/at_dpi.sh 144
                   ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:win_window_tests>
                   --gtest_filter=MainWindowTest.*)
  set_tests_properties(win_window_tests win_window_tests_144dpi PROPERTIES
                       FIXTURES_REQUIRED wine)
  set_tests_properties(win_window_tests_144dpi PROPERTIES RUN_SERIAL TRUE)

  # The window on a drive of the type "network" mapped onto the file server
  # stand-in (the Linux build's share_fs). Alone: it changes the prefix's
  # drives and restarts its server.
  set(VORLUND_LINUX_SHARE_FS "" CACHE FILEPATH
      "A Linux build of the file server stand-in, for a network drive")
  if(VORLUND_LINUX_SHARE_FS)
    add_test(NAME win_window_network_drive
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/network_drive_test.sh
                     ${VORLUND_LINUX_SHARE_FS}
                     $<TARGET_FILE:win_window_tests>
                     ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(win_window_network_drive PROPERTIES
                         FIXTURES_REQUIRED wine RUN_SERIAL TRUE TIMEOUT 600)
  endif()

  # dbfcheck.exe over names in many scripts and paths past MAX_PATH, its
  # help, a quoted directory and a closed pipe. Alone: its repair runs
  # Wine's server of its own, confined.
  add_test(NAME dbfcheck_every_name
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/every_name_cli_test.sh
                   $<TARGET_FILE:dbfcheck> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(dbfcheck_every_name PROPERTIES
                       FIXTURES_REQUIRED wine RUN_SERIAL TRUE)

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
    # The installer: installed silently into the test's prefix, its
    # dbfcheck.exe compared with the Linux one, uninstalled, nothing left.
    if(VORLUND_MAKENSIS)
      add_test(NAME windows_installer
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/installer_test.sh
                       ${VORLUND_WINDOWS_SETUP} ${PROJECT_VERSION}
                       ${VORLUND_LINUX_DBFCHECK}
                       ${CMAKE_CROSSCOMPILING_EMULATOR})
      set_tests_properties(windows_installer PROPERTIES
                           FIXTURES_REQUIRED wine)
    endif()
  else()
    message(STATUS "VORLUND_LINUX_DBFCHECK not set: dbfcheck.exe is not "
                   "compared with the Linux build")
  endif()
endif()
