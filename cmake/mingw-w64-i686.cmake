# The 32-bit Windows program (i686). Its programs cannot run on every build
# machine, so its tests are only the checks that need not run it.
set(ZQ_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
