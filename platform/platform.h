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
#include <optional>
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

// What the medium of the current folder allows, learnt once per run by
// LearnMedium and passed to every step that depends on it.
enum class RenameWay {
    NoReplace,         // a rename that never replaces, in one step (Windows; most Linux disks)
    ReserveThenRename, // Linux where the medium has none: reserve the new name, then rename onto it
    None,              // the medium removes no name here: nothing can be renamed
};
struct Medium {
    RenameWay renameWay = RenameWay::NoReplace;
    // Whether the folder finds its entries by names in any letter case, so
    // that "img_..." and "IMG_..." are one name there.
    bool ignoresCase = true;
    // Whether a rename that changed only the letter case shows in the folder:
    // an NTFS disk mounted to ignore case lists every name in lower case and
    // answers such a rename with success, changing nothing.
    bool caseChangesShow = true;
    // The medium's own time when it was learnt (Linux), in seconds from 1970:
    // a run on another computer stamps what it leaves by the same clock. None
    // where it could not be read.
    std::optional<std::int64_t> clock;
};

// Learns what the medium of `folder` (CurrentFolderPrefix) allows. On Linux
// by a probe: an empty file of the program's own, named outside "*.jpg", made,
// looked up in upper case, renamed, and removed again. Windows' MoveFile is
// one step everywhere and the folder ignores case: nothing to learn there.
Medium LearnMedium(const TString& folder);

// What a rename without replacing came to, as every platform reports it.
enum class MoveResult {
    Done,
    Taken,   // another entry bears the new name
    Gone,    // the entry is no longer there
    InUse,   // another program holds it open
    Denied,  // no right to rename it here, or the medium is read-only
    TooLong, // the path or the name is longer than the medium takes
    BadName, // a name the medium cannot store
    Unknown, // any other failure: the device failed, or no more can be said
};
// Gives the entry `from` the name `to` where no entry bears it, never
// replacing one: a second name of the same file is taken too. A change of
// letter case alone, on a medium that ignores case, is a rename.
MoveResult MoveWithoutReplacing(const TString& from, const TString& to, const Medium& medium);

// Whether the listed entry `found` of `folder`, which bears a name of this
// program, is a reservation that a run stopped before it renamed a photo onto
// it (Linux marks each one it makes, so that no user's file is taken for
// one), and what came of it: it was none; it is removed now, once old by the
// medium's clock; or it is left alone, too fresh to judge (a run on another
// computer may still be working on it) or changed since the listing.
enum class Leftover { None, Removed, Kept };
// Whether the listed entry may be such a reservation (Linux: a file of the
// mark's size), so that it is judged once the medium is known.
bool MayBeReservation(const WIN32_FIND_DATA& found);
Leftover RemoveStaleReservation(const TString& folder, const WIN32_FIND_DATA& found,
                                const Medium& medium);

// The nanoseconds of the listed entry's last-write time within its 100-ns
// tick, where the medium keeps them (Linux): they order shots too. 0 on
// Windows, whose times are ticks.
std::uint8_t NanosecondsWithinTick(const WIN32_FIND_DATA& found);

// Whether the listed entry is a link to another place (a symbolic link; on
// Windows also a junction), which is no photo. A cloud file's placeholder is
// a photo.
bool IsLink(const WIN32_FIND_DATA& found);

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
