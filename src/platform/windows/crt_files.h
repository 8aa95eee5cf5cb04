// C run-time file opening that never waits and opens regular files only.
//
// Implemented:
//  [X] fsopen_regular(path, "wb", share): a new or emptied regular file
//      for writing, written through a link as the plain call would
//  [X] fsopen_regular(path, "rb", share): an existing regular file for
//      reading
//  [X] fsopen_regular(path, "r+b", share): an existing regular file for
//      reading and writing in place
//  Anything that is not a file on a disk (a directory, a device or a pipe
//  under that name) gives null, where the plain call could wait for a pipe's
//  other end or write to a device.
#pragma once

#include <cstdio>

FILE *fsopen_regular(const char *path, const char *mode, int share_flag);
