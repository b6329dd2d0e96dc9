// Windows: the real calls, in their wide-character (UNICODE) forms, which take
// every name whatever the ANSI code page. The build defines UNICODE.
#pragma once

#include <windows.h>

constexpr TCHAR kPathSeparator = TEXT('\\');

// The system's rule of the time zone for one year (GetTimeZoneInformationForYear,
// Vista SP1 on), looked up at run time; null where the system has none. A
// test sets it to null to see what Windows XP does.
using TimeZoneForYearCall = BOOL(WINAPI*)(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION* zone,
                                          TIME_ZONE_INFORMATION* rule);
extern TimeZoneForYearCall timeZoneForYear;

// GetVolumePathNameW, which a test replaces to see a volume the Mount Manager
// does not know.
extern BOOL(WINAPI* volumePathName)(const wchar_t* fileName, wchar_t* volumePath, DWORD length);
