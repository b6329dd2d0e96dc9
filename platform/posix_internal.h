// What the files of the POSIX layer share: the last error, errno as Windows
// error codes, and the mark of a name reserved by the rename.
#pragma once

#include "posix.h"

#include <sys/stat.h>

// The error GetLastError reports, set by each call of the layer that fails.
void SetLastError(DWORD error);
// The Windows error that a failed call gives for the same cause.
DWORD ErrorFromErrno(int error);
// Sets the last error from errno and gives the failure.
BOOL FailWithErrno();

// FILETIME counts 100-nanosecond ticks.
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// A file time in FILETIME ticks; one before 1601 or past the tick range has
// the high bit set, which no calendar conversion takes.
FILETIME FileTimeFromTimespec(const timespec& time);

bool SameFile(const struct stat& a, const struct stat& b);

// Where the file system offers neither the no-replace rename nor links, the
// rename first reserves the new name with an empty entry of its own, marked
// by this last-write time (2001-02-03 04:05:06 UTC, an even second that FAT,
// exFAT and SFTP all keep exactly), then renames onto it. A run cut between
// the two leaves the reservation behind, and the next search removes it.
constexpr time_t kReservationTime = 981173106;
bool IsReservation(const struct stat& status);
// Removes a reservation: a directory only while it is empty.
bool RemoveReservation(const char* path, bool directory);

// A new run may be on another file system: what the last one refused is
// forgotten.
void ForgetRefusedRenameWays();
