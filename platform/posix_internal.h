// What the files of the Linux layer share: file times, and the layer's own
// entries in a folder (a probe, a reservation).
#pragma once

#include "posix.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// A file time in ticks; none before 1601 or past the tick range.
std::optional<FileTime> FileTimeOf(const timespec& time);

bool SameFile(const struct stat& a, const struct stat& b);

// What an errno from a rename or a removal says of the medium: it offers no
// no-replace rename; it removes no name here.
bool NoReplaceRefused(int error);
bool RefusesRemoval(int error);

// How long a leftover of a run (a reservation, a probe) is left alone after
// it was made, by the clock of the folder's medium: a run, on this computer
// or another, may still be between the two steps that made it.
constexpr time_t kLeftoverAgeSeconds = 10 * 60;
// Whether a leftover made at `made` is that old by the medium's clock; never
// where that could not be read.
bool OldEnough(const timespec& made, const Medium& medium);

// What the reservation way writes into each reservation it makes before it renames
// a photo onto it: a file of a name of ours, of exactly this content, is a
// reservation of this program's, and no user's file.
constexpr char kReservationMark[] = "photo-rename: a name reserved for a photo\n";
constexpr off_t kReservationMarkSize = sizeof kReservationMark - 1;

// A FUSE client of an SMB server (smbnetfs) closes a file on the server only
// after close() has returned, and the server refuses to replace or remove a
// file still open there: EBUSY. A call on a name the run has just closed is
// tried again while that is the answer, for about a second at most: `call`
// gives 0 or -1 with errno, as a system call does, and is tried once more
// only where `stillSo` (if given) holds after the wait.
int RetryWhileBusy(const std::function<int()>& call,
                   const std::function<bool()>& stillSo = nullptr);
// Removes an entry the run has just closed (a probe, a reservation).
int RemoveJustClosed(const char* path);

// Whether nothing bears the name `path`.
bool IsFree(const std::string& path);

// What a small file holds (no link followed). False where it cannot be
// opened or read, or holds more than `limit` bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& content);

// What came of removing an entry this run must first prove its own.
enum class Claim {
    Removed,    // it held what was expected, and went
    PutBack,    // it held something else, and has its name again
    NotClaimed, // it could not be taken (gone, say): left as it is
    Stranded,   // it held something else and its name was taken meanwhile:
                // it keeps the claim name
};
// On a medium another computer writes to, what a look at a name saw may be
// gone a moment later. The entry `path` is first taken for this run alone,
// by renaming it to a name of this run's (which no other run makes), then
// read; it goes only where it holds exactly `content` (and, where given, was
// last written at `writtenAt`), else it is put back without replacing.
Claim RemoveIfItHolds(const std::string& path, std::string_view content,
                      const timespec* writtenAt = nullptr);
// Says on standard error, once a run has waited a while, that it waits for
// another run in the folder.
void ReportWaitingForAnotherRun();

// Who this run is, as the folder lock records it: "host NAME" and "pid N",
// a line each.
std::string RunIdentity();
