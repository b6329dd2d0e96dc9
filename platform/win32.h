// The Windows layer's hooks for its tests. The layer makes the real calls in
// their wide-character (UNICODE) forms, which take every name whatever the
// ANSI code page; the build defines UNICODE.
#pragma once

#include "platform.h"

#include <windows.h>

// The system's rule of the time zone for one year (GetTimeZoneInformationForYear,
// Vista SP1 on), looked up at run time; null where the system has none. A
// test sets it to null to see what Windows XP does.
using TimeZoneForYearCall = BOOL(WINAPI*)(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION* zone,
                                          TIME_ZONE_INFORMATION* rule);
extern TimeZoneForYearCall timeZoneForYear;

// GetVolumePathNameW, which a test replaces to see a volume the Mount Manager
// does not know.
extern BOOL(WINAPI* volumePathName)(const wchar_t* fileName, wchar_t* volumePath, DWORD length);

// MoveFileW, which a test replaces to see what Wine never answers (a refused
// change of letter case).
extern BOOL(WINAPI* moveFile)(const wchar_t* from, const wchar_t* to);

// Whether an entry the listing found is a link, by its reparse tag.
bool IsLink(const WIN32_FIND_DATAW& found);

// The name of the file system of the volume that holds `folder`
// (CurrentFolderPrefix), as LearnVolumeClock asks it; empty where it cannot
// be had.
NameString FileSystemOfFolder(const NameString& folder);
