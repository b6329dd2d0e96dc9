// Windows: the real calls.
#pragma once

#include <windows.h>

constexpr char kPathSeparator = '\\';
// The current folder cannot be renamed while a process stands in it, so the
// renaming may name entries by full paths.
constexpr bool kRenamesRelativeToCurrentFolder = false;
