// POSIX: the Windows calls the renaming uses, with the records and the
// meaning it relies on, built on the C library and the Linux system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/vfs.h>

#define WINAPI
#define MAX_PATH 260

using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using HANDLE = void*;
using HINSTANCE = void*;
using HWND = void*;
using LPSTR = char*;
using WCHAR = wchar_t;
// Names as the kernel keeps them, bytes: the layer takes and gives them
// unchanged, in the manner of the Windows calls without UNICODE.
using TCHAR = char;
#define TEXT(text) text
constexpr TCHAR kPathSeparator = '/';

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(-1))
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
#define MB_OK 0u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

// The error codes GetLastError reports after a failed call.
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_NAME 123u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_GEN_FAILURE 31u
#define ERROR_NO_MORE_FILES 18u

// 100-nanosecond ticks since 1601-01-01 UTC, low half first.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The search record, with the fields the renaming reads, and two of Linux's
// own, which NanosecondsWithinTick and IsLink give.
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    TCHAR cFileName[MAX_PATH];
    bool isLink; // a symbolic link
    std::uint8_t nanosecondsWithinTick;
};

DWORD GetLastError();

// Linux shows no box for a failing device: the mode is taken and does
// nothing.
#define SEM_FAILCRITICALERRORS 0x0001u
UINT SetErrorMode(UINT mode);

// Copies the current directory into the buffer and returns its length. When
// the buffer is too small it is left alone and the size it would need is
// returned; 0 when the directory cannot be had at all.
DWORD GetCurrentDirectory(DWORD bufferLength, TCHAR* buffer);

// A search over one folder for the names that end as the pattern's last
// component, "*" and a suffix ("*.jpg"), letter case ignored, as the Windows
// search matches; other patterns fail with ERROR_INVALID_PARAMETER. Entries are
// described as they are (lstat), so a symbolic link is never followed. As on
// Windows, a search that matches nothing fails with ERROR_FILE_NOT_FOUND and
// one that has delivered every entry with ERROR_NO_MORE_FILES; any other error
// means the folder could not be read. An entry whose time cannot be read is
// delivered with a time that no calendar conversion takes. The search lists,
// and does nothing else.
HANDLE FindFirstFile(const TCHAR* pattern, WIN32_FIND_DATA* found);
BOOL FindNextFile(HANDLE search, WIN32_FIND_DATA* found);
BOOL FindClose(HANDLE search);

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// Local time by the rules of TZ at that moment; the zone argument must be null.
BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* universalTime,
                                     SYSTEMTIME* localTime);

// The mount point of the volume that holds `fileName` ("." or a full path),
// with a closing '/'.
BOOL GetVolumePathName(const TCHAR* fileName, TCHAR* volumePathName, DWORD length);
// Names the file system of the volume of `root` (the current folder's where
// null; only the file system's name is given): "FAT" for the kernel's vfat
// and msdos drivers, which keep the writer's clock reading, else the kind's
// number in hexadecimal ("0xef53").
BOOL GetVolumeInformation(const TCHAR* root, TCHAR* volumeName, DWORD volumeNameSize,
                          DWORD* serialNumber, DWORD* longestComponent, DWORD* flags,
                          TCHAR* fileSystemName, DWORD fileSystemNameSize);

// Writes the text to standard output as UTF-8, one line per line of the
// message; 0 when it cannot be written.
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// Every call on the file system and the kernel's time zone that the layer
// makes, in one table, so that a test can make any of them fail without
// touching the code above it. (Reading the clock and waiting are not in it.)
struct PosixSyscalls {
    char* (*getcwd)(char* buffer, std::size_t size);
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
};
extern PosixSyscalls posixSyscalls;
// The table's entries by name, in its order, for tests that go through all
// of them.
#define POSIX_SYSCALLS(X)                                                                          \
    X(getcwd)                                                                                      \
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
    X(openMountTable)
