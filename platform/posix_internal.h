// What the files of the POSIX layer share: the last error, errno as Windows
// error codes, what the layer learns of the current folder's medium, and the
// names of the leftovers a cut run can leave.
#pragma once

#include "posix.h"

#include <functional>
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

// The ways MoveFile renames without replacing, strongest first
// (posix_rename.cpp).
enum class RenameWay { NoReplace, LinkThenRemove, ReserveThenRename };
enum class LetterCase { Unknown, Ignored, Kept };
enum class CaseChanges { Unknown, TakeEffect, HaveNoEffect };

// What the layer learns of the current folder's medium as a run goes, all in
// one place. A run begins it afresh when it asks for its folder
// (CurrentFolderPrefix), since it may work on another medium than the last.
struct FolderMedium {
    // The strongest way of renaming the medium has not refused.
    RenameWay renameWay = RenameWay::NoReplace;
    // Whether the folder finds its entries by names in any letter case.
    LetterCase letterCase = LetterCase::Unknown;
    // Whether a rename that changes letter case alone changes the name the
    // folder lists: an NTFS disk mounted to ignore case lists every name in
    // lower case and answers such a rename with success, changing nothing.
    CaseChanges caseChanges = CaseChanges::Unknown;
    // Seconds east of UTC that the FAT driver took off each clock reading of
    // the volume GetVolumeInformation described last.
    std::int64_t fatOffset = 0;
};
extern FolderMedium folderMedium;

// Whether `name` is one that the renaming gives, "IMG_<digits>_<digits>.jpg"
// or "..._<n>.jpg", in any letter case: the only names under which the layer
// makes an entry of its own (a reservation, or a probe of the folder). An
// empty file of such a name is what a run cut between making and removing or
// replacing it leaves.
bool IsNameTheRenamingGives(const char* name);
// How long a leftover of a run (a reservation, a file under two names) is left
// alone after it was made, by the clock of the folder's medium: a run, on this
// computer or another, may still be between the two steps that made it.
constexpr time_t kLeftoverAgeSeconds = 10 * 60;

// Makes and closes an empty file in `folder` (with a closing '/', or empty)
// under a name no other entry bears, "img_00000000_000000_<unique>.jpg", that
// a cut run leaves as a leftover the search removes; where `status` is given,
// describes it by its open descriptor first. False where it could not be made
// or described (and then no file is left).
bool MakeProbe(const std::string& folder, std::string& name, struct stat* status = nullptr);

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
