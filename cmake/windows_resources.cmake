# The Windows programs' resources: an icon of every size made at build time
# from the PNGs in data/icons (icoutils' icotool), the version and release
# date from the top CMakeLists.txt, and the window's manifest. Both
# programs' .rc files find them in VORLUND_RESOURCE_DIR.

set(VORLUND_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
string(SUBSTRING "${VORLUND_RELEASE_DATE}" 0 4 VORLUND_RELEASE_YEAR)
configure_file(${PROJECT_SOURCE_DIR}/src/win/vorlund_version.h.in
               ${VORLUND_RESOURCE_DIR}/vorlund_version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/win/vorlund.manifest.in
               ${VORLUND_RESOURCE_DIR}/vorlund.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/cli/dbfcheck.manifest.in
               ${VORLUND_RESOURCE_DIR}/dbfcheck.manifest @ONLY)

find_program(VORLUND_ICOTOOL icotool REQUIRED)
set(vorlund_icon_pngs)
foreach(size 16 24 32 48 64 128)
  list(APPEND vorlund_icon_pngs ${PROJECT_SOURCE_DIR}/data/icons/vorlund-${size}.png)
endforeach()
set(vorlund_icon_256 ${PROJECT_SOURCE_DIR}/data/icons/vorlund-256.png)
# The largest size is kept as PNG inside the icon (--raw), as Windows
# expects of a 256-pixel image; the others become bitmaps.
add_custom_command(
  OUTPUT ${VORLUND_RESOURCE_DIR}/vorlund.ico
  COMMAND ${VORLUND_ICOTOOL} -c -o ${VORLUND_RESOURCE_DIR}/vorlund.ico
          ${vorlund_icon_pngs} --raw=${vorlund_icon_256}
  DEPENDS ${vorlund_icon_pngs} ${vorlund_icon_256}
  COMMENT "Making vorlund.ico"
  VERBATIM)
add_custom_target(vorlund_icon DEPENDS ${VORLUND_RESOURCE_DIR}/vorlund.ico)

# Adds the resource script RC to TARGET, with what it includes.
function(vorlund_add_resources target rc)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                               ${VORLUND_RESOURCE_DIR})
  add_dependencies(${target} vorlund_icon)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${VORLUND_RESOURCE_DIR}/vorlund.ico;${VORLUND_RESOURCE_DIR}/vorlund.manifest;${VORLUND_RESOURCE_DIR}/dbfcheck.manifest;${VORLUND_RESOURCE_DIR}/vorlund_version.h;${PROJECT_SOURCE_DIR}/src/win/version_info.rc")
endfunction()
