// Windows: the real calls, in their wide-character (UNICODE) forms, which take
// every name whatever the ANSI code page. The build defines UNICODE.
#pragma once

#include <windows.h>

constexpr TCHAR kPathSeparator = TEXT('\\');
// The current folder cannot be renamed while a process stands in it, so the
// renaming may name entries by full paths.
constexpr bool kRenamesRelativeToCurrentFolder = false;
