// C run-time names of the Windows CRT that the core uses beyond standard C.
//
// Implemented:
//  [X] _access(path, mode): mode 0 or 4 asks whether an entry of that name
//      exists (on Windows every file can be read, so 4 never says more);
//      mode 2 and 6 ask for write permission as well
//  [X] _open(path, oflag, pmode): oflag one of _O_RDONLY, _O_WRONLY,
//      _O_RDWR with any of _O_CREAT, _O_TRUNC, _O_EXCL, _O_BINARY; pmode
//      _S_IREAD and _S_IWRITE for a file that _O_CREAT makes. With
//      _O_CREAT | _O_EXCL it fails on any existing entry of that name, a
//      symbolic link included (also one that points nowhere), and so never
//      writes through a link. It opens regular files only and never waits:
//      a named pipe or a device under that name gives -1
//  [X] _fdopen(fd, mode), _close(fd)
//  [X] _fileno, _commit: flush a stream's file to the disk
//  [X] _chsize(fd, size): sets the file's length
//  [X] _fsopen(path, mode, _SH_DENYNO) with mode "rb" (an existing file for
//      reading), "r+b" (an existing file for reading and writing, not cut)
//      or "wb" (a new or emptied file for writing), without any sharing
//      restriction. It opens regular files only and never waits: a named
//      pipe or a device under that name (or a link to one) gives null,
//      where fopen would wait for the other end of the pipe or use the
//      device
// Every file call goes through posix_file_calls (posix_file_calls.h).
// Left out: the rest of io.h, text mode (every file is binary), the other
// sharing modes.
#pragma once

#include <cstdio>

int _access(const char *path, int mode);
int _fileno(FILE *stream);
int _commit(int fd);

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_BINARY 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
int _open(const char *path, int oflag, int pmode);
FILE *_fdopen(int fd, const char *mode);
int _close(int fd);
int _chsize(int fd, long size);

#define _SH_DENYNO 0x40
FILE *_fsopen(const char *path, const char *mode, int share_flag);
