// Windows: the real calls.
#pragma once

#include <windows.h>

constexpr char kPathSeparator = '\\';
