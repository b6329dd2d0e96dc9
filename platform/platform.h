// The platform operations the renaming leans on, under their Windows names.
// On Windows they are the real KERNEL32/USER32 calls; elsewhere a small layer
// of our own gives the same names and records.
#pragma once

#ifdef _WIN32
#include "win32.h"
#else
#include "posix.h"
#endif

#include <string>
#include <string_view>

// Names in the platform's own characters, TCHAR: UTF-16 on Windows, bytes on
// Linux.
using TString = std::basic_string<TCHAR>;
using TStringView = std::basic_string_view<TCHAR>;

// What goes before an entry's name of the current folder to make the path
// that the file calls take, with its closing separator. On Windows the
// folder's full path in its long form ("\\?\C:\Photos\", and
// "\\?\UNC\server\share\..." for a share), which reaches names past
// MAX_PATH and names such as "CON.jpg"; empty where the current folder cannot
// be had, and always on Linux, where names relative to the current folder,
// which the kernel holds, reach every entry.
TString CurrentFolderPrefix();

// Holds the current folder against other runs of this program until
// UnlockFolder: a second run waits, then finds the photos renamed. Where the
// folder cannot be locked the run goes on unlocked, and the handle says so.
HANDLE LockCurrentFolder();
void UnlockFolder(HANDLE lock);
