# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain (the
# posix thread model, which std::thread and <mutex> need) and runs the
# resulting programs under Wine:
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLUND_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLUND_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLUND_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLUND_MINGW_TRIPLET}-windres)

# Libraries and packages come from the target's root only; programs (the
# build's own tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLUND_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, so that the programs need no DLL from the toolchain
# (libstdc++, libgcc, winpthread) beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and try_run start the programs through Wine, in a prefix of the
# build's own that scripts/wine-run.sh makes on first use.
get_filename_component(VORLUND_WINE_RUN
                       ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VORLUND_WINE_RUN} --prefix ${CMAKE_BINARY_DIR}/wine-prefix)
