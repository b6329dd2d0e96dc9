// What the files of the POSIX layer share: the last error, errno as Windows
// error codes, what the layer learns of the current folder's medium, and its
// own entries there (a probe, a reservation).
#pragma once

#include "posix.h"

#include <functional>
#include <optional>
#include <string>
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

// What an errno from a rename, a link or a removal says of the medium: it
// offers no no-replace rename; it offers no links; it removes no name here.
bool NoReplaceRefused(int error);
bool RefusesLinks(int error);
bool RefusesRemoval(int error);

// The ways MoveFile renames without replacing, strongest first
// (posix_rename.cpp); None where the medium refuses to remove a name, and so
// every rename; Unknown where no probe could tell.
enum class RenameWay { Unknown, NoReplace, LinkThenRemove, ReserveThenRename, None };
enum class LetterCase { Kept, Ignored };
enum class CaseChanges { Unknown, Show, DoNotShow };

// What the layer learns of the current folder's medium, all in one place,
// from one probe (posix_medium.cpp) when the run asks (LearnRenameWay) or a
// step needs it. A run forgets it first (ForgetFolderMedium); MoveFile only
// reads it.
struct FolderMedium {
    bool learnt = false;
    // The strongest way of renaming the medium allows. Where unknown, the
    // first is tried, and the third where the medium refuses it.
    RenameWay renameWay = RenameWay::Unknown;
    // Whether the folder finds its entries by names in any letter case; kept
    // where that cannot be seen, so that a rename onto a name of another
    // entry is never taken for a change of case.
    LetterCase letterCase = LetterCase::Kept;
    // Whether a rename that changes letter case alone shows in the listing.
    CaseChanges caseChanges = CaseChanges::Unknown;
    // The time of the folder's medium (a NAS's, a card's, this disk's) when
    // the probe was made: a run on another computer stamps what it leaves by
    // the same clock. None where no probe could be made.
    std::optional<time_t> clock;
};
extern FolderMedium folderMedium;

// How long a leftover of a run (a reservation, a photo under two names, a
// probe) is left alone after it was made, by the clock of the folder's
// medium: a run, on this computer or another, may still be between the two
// steps that made it.
constexpr time_t kLeftoverAgeSeconds = 10 * 60;
// Whether a leftover made at `made` is that old; never where the medium's
// clock could not be read.
bool OldEnough(const timespec& made);

// What the third way writes into each reservation it makes before it renames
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
