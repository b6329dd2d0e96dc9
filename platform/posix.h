// The Linux system calls the platform layer makes, in one table.
#pragma once

#include "platform.h"

#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

// Every call on the file system and the kernel's time zone that the layer
// makes, and its waits between tries, in one table, so that a test can make
// any of them fail, or a wait pass at once, without touching the code above
// it. (Reading the clock is not in it.)
struct PosixSyscalls {
    int (*openDirectory)(const char* path);
    int (*close)(int descriptor);
    int (*flock)(int descriptor, int operation);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* directory);
    int (*closedir)(DIR* directory);
    int (*statAt)(int directory, const char* name, struct stat* status);
    int (*renameNoReplace)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    // An empty file, made only where the name is free (O_CREAT | O_EXCL):
    // its open descriptor.
    int (*createExclusive)(const char* path);
    // An existing file opened for reading, never through a symbolic link.
    int (*openFile)(const char* path);
    int (*statOpen)(int descriptor, struct stat* status);
    ssize_t (*read)(int descriptor, void* data, std::size_t size);
    ssize_t (*write)(int descriptor, const void* data, std::size_t size);
    int (*statfs)(const char* path, struct statfs* status);
    // The kernel's own zone, which settimeofday sets and the FAT driver
    // converts with; the C library's gettimeofday no longer reports it.
    int (*kernelTimeZone)(struct timezone* zone);
    int (*openMountTable)(); // /proc/self/mountinfo
    // A wait of about `microseconds` before a call is tried again.
    int (*pause)(useconds_t microseconds);
};
extern PosixSyscalls posixSyscalls;
// The table's entries by name, in its order, for tests that go through all
// of them.
#define POSIX_SYSCALLS(X)                                                                          \
    X(openDirectory)                                                                               \
    X(close)                                                                                       \
    X(flock)                                                                                       \
    X(opendir)                                                                                     \
    X(readdir)                                                                                     \
    X(closedir)                                                                                    \
    X(statAt)                                                                                      \
    X(renameNoReplace)                                                                             \
    X(unlink)                                                                                      \
    X(rename)                                                                                      \
    X(createExclusive)                                                                             \
    X(openFile)                                                                                    \
    X(statOpen)                                                                                    \
    X(read)                                                                                        \
    X(write)                                                                                       \
    X(statfs)                                                                                      \
    X(kernelTimeZone)                                                                              \
    X(openMountTable)                                                                              \
    X(pause)
