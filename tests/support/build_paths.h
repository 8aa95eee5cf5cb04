// The places in the checkout and in the build folder that the test
// programs use: programs, scripts and folders.
//
// Each is defined in a small source file that CMake writes for the test
// program or library that uses it (zq_build_paths in tests/CMakeLists.txt),
// not as a macro in the tests' own sources. Every clone and build folder
// has paths of its own; as macros they made every source that used one
// differ between clones, and a compiler cache compiled those again (a
// minute of a warm run). Now only the written file differs, and it
// includes nothing. A program that uses a name its CMakeLists.txt did not
// give fails to link.
#pragma once

// The service's programs and zq-make-block (server/, server/tools/).
extern const char RANKD_PATH[];
extern const char ADMIN_PATH[];
extern const char MAKE_BLOCK_PATH[];
// server/: the service's script, its shipped files, and the feed's check.
extern const char SERVICE_SCRIPT[];
extern const char SERVICE_SOURCE_DIR[];
extern const char ATOM_CHECK[];
// The peers' scripts (tests/peers/, server/tests/postgres_peer.sh).
extern const char PEERS_DIR[];
extern const char TINYPROXY_SCRIPT[];
extern const char POSTGRES_PEER[];
// Where postgres_peer.sh keeps the cluster that it copies for each server.
extern const char POSTGRES_TEMPLATE[];
// The HTTP case files (tests/net/http_cases/), as the program reads them.
extern const char HTTP_CASES_DIR[];
// Where the renderer's tests write their screenshots.
extern const char SCREENSHOT_DIR[];
// The program a whole-program test runs, and for a Windows program the
// Wine starter and prefix it runs through.
extern const char PROGRAM_PATH[];
extern const char WINE_RUN[];
extern const char WINE_PREFIX[];
