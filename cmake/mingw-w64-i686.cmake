# The 32-bit Windows program (i686).
set(ZQ_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Test programs run under Debian's 32-bit Wine, itself run by qemu-i386
# (this kernel cannot execute 32-bit x86 code; see scripts/wine32-run.sh),
# their windows on Wine's null display driver.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine32-run.sh --headless)
