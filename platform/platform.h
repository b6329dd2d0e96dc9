// The platform operations the renaming leans on, under their Windows names.
// On Windows they are the real KERNEL32/USER32 calls; elsewhere a small layer
// of our own gives the same names and records.
#pragma once

#ifdef _WIN32
#include "win32.h"
#else
#include "posix.h"
#endif
