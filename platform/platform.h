// The platform operations the renaming leans on, under their Windows names.
// On Windows they are the real KERNEL32/USER32 calls; elsewhere a small layer
// of our own gives the same names and records.
#pragma once

#ifdef _WIN32
#include "win32.h"
#else
#include "posix.h"
#endif

#include <cstdint>
#include <string>
#include <string_view>

// Names in the platform's own characters, TCHAR: UTF-16 on Windows, bytes on
// Linux.
using TString = std::basic_string<TCHAR>;
using TStringView = std::basic_string_view<TCHAR>;

// What goes before an entry's name of the current folder to make the path
// that the file calls take, with its closing separator. On Windows the
// folder's full path in its long form ("\\?\C:\Photos\", and
// "\\?\UNC\server\share\..." for a share), which reaches names past
// MAX_PATH and names such as "CON.jpg"; empty where the current folder cannot
// be had, and always on Linux, where names relative to the current folder,
// which the kernel holds, reach every entry.
TString CurrentFolderPrefix();

// Holds the current folder against other runs of this program until
// UnlockFolder: a second run waits, then finds the photos renamed. Where the
// folder cannot be locked the run goes on unlocked, and the handle says so.
HANDLE LockCurrentFolder();
void UnlockFolder(HANDLE lock);

// The steps below only Linux needs. Its file systems offer no rename that
// never replaces on every medium, so its MoveFile takes one of three ways
// (platform/posix_rename.cpp), learns which one the medium allows, and a run
// stopped between the two steps of a way can leave something behind. On
// Windows, whose MoveFile is one step everywhere, each does nothing, or the
// plain Windows call.

// Forgets what the layer learnt of the last run's medium: a run may work on
// another medium than the last.
void ForgetFolderMedium();

// Learns how the medium of `folder` (CurrentFolderPrefix) lets MoveFile
// rename without replacing, by an entry of the layer's own that it makes and
// removes again (named outside "*.jpg"). Where that entry cannot be removed,
// no name can be: MoveFile then fails at once, writing nothing.
void LearnRenameWay(const TString& folder);

// What a stopped run left, met by a step below: nothing of the kind; gone
// now; or left alone, too fresh to judge (a run on another computer may still
// be working on it), and reported.
enum class Leftover { None, Removed, Kept };

// Whether the listed entry `found` of `folder`, which bears a name of this
// program, is a reservation that a run stopped before it renamed a photo onto
// it (the third way marks each one it makes, so that no user's file is taken
// for one). Such a leftover goes once old by the clock of the folder's
// medium; a fresh one is kept, and so is an entry no longer as listed
// (another computer's run may have renamed a photo onto its reservation).
Leftover EndReservation(const TString& folder, const WIN32_FIND_DATA& found);

// The nanoseconds of the listed entry's last-write time within its 100-ns
// tick, where the medium keeps them (Linux): they order shots too. 0 on
// Windows, whose times are ticks.
std::uint8_t NanosecondsWithinTick(const WIN32_FIND_DATA& found);

// An identity the names of one file share, where the listed entry `found` is
// a file of several names; 0 otherwise, and always on Windows.
std::uint64_t LinkedFileKey(const WIN32_FIND_DATA& found);

// A move by link then removal cut between its two steps leaves a photo under
// its old name and its new one, a name of its own second. Removes the old
// name `oldName` of `folder` where that is so: only where this medium moves
// photos by link then removal, once the file is old by the clock of the
// folder's medium, and while both names still lead to one file. Kept where
// the file is too fresh; None where the two are ordinary names.
Leftover EndCutMove(const TString& folder, const TCHAR* oldName, const TCHAR* newName);

// Whether `folder` finds its entries by names in any letter case, so that
// "img_..." and "IMG_..." are one name there: on Windows, yes; on Linux, as
// the probe of LearnRenameWay showed (a folder where that could not be seen
// is taken to keep case).
bool FolderIgnoresCase(const TString& folder);

// Whether a rename of an entry of `folder` that changed only the letter case
// of its name to `newName` shows in the folder: an NTFS disk mounted to
// ignore case lists every name in lower case and answers such a rename with
// success, changing nothing. Always true on Windows.
bool CaseChangeShows(const TString& folder, const TCHAR* newName);

// The local time of a UTC moment by the rules of the zone in its year,
// summer time included. Windows keeps a rule per year from Vista SP1 on
// (GetTimeZoneInformationForYear, looked up at run time: XP has today's rule
// alone, and it serves every year there); each year's is read once per run.
// Where the user turned summer time off, it stays off. Linux has the zone's
// whole history (SystemTimeToTzSpecificLocalTime).
BOOL UniversalToLocalTime(const SYSTEMTIME& universal, SYSTEMTIME* local);

// The name of the file system of the volume that holds `folder`
// (CurrentFolderPrefix), a card mounted into a folder of a drive included:
// the volume of its mount point (GetVolumePathName, GetVolumeInformation).
// Where Windows' Mount Manager does not know the volume (Dokan and WinFsp
// file systems, RAM disks), the open folder is asked
// (GetVolumeInformationByHandleW, Vista on, looked up at run time). Empty
// where it cannot be had.
TString FileSystemOfFolder(const TString& folder);

// How the system turned the clock readings of the current folder's FAT volume
// into moments: Windows with the offset in force now; Linux's FAT driver with
// the offset of the mount, which CurrentFatClock reads once per run.
struct FatClock {
    std::int64_t offsetSeconds = 0; // east of UTC; Linux only
};
FatClock CurrentFatClock(const TString& folder);
// The clock reading a FAT volume keeps for a moment it gave: the inverse of
// that conversion (FileTimeToLocalFileTime on Windows).
BOOL FileTimeToFatReading(const FILETIME& moment, const FatClock& clock, FILETIME* reading);
