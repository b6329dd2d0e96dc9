// Windows: the real calls, in their wide-character (UNICODE) forms, which take
// every name whatever the ANSI code page. The build defines UNICODE.
#pragma once

#include <windows.h>

constexpr TCHAR kPathSeparator = TEXT('\\');
