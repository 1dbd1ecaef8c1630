# Settings of the cross build for 64-bit Windows (toolchain file cmake/mingw-w64-x86_64.cmake):
# test programs run under wine64 in a prefix that lives in the build folder.
set(ZELK_WINE /usr/lib/wine/wine64 CACHE FILEPATH "wine64 loader that runs the Windows test programs")
set(ZELK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# A native build of the same sources: its starter bank goes beside ZELK.dll, and its phrase render is
# what the Windows build's must equal.
set(ZELK_NATIVE_BUILD "" CACHE PATH "Native build folder of the same sources (starter bank, phrase comparison)")
