// What the renaming asks of the system, in its own words. Windows answers from
// KERNEL32 and USER32 (win32.cpp), Linux from its system calls (posix_*.cpp);
// each maps its own errors into the results declared here, once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Names in the system's own characters: UTF-16 units on Windows, as its wide
// calls take them; bytes on Linux, as the kernel keeps them.
#ifdef _WIN32
using NameChar = wchar_t;
#define NAME_TEXT(text) L##text
constexpr NameChar kPathSeparator = L'\\';
#else
using NameChar = char;
#define NAME_TEXT(text) text
constexpr NameChar kPathSeparator = '/';
#endif
using NameString = std::basic_string<NameChar>;
using NameView = std::basic_string_view<NameChar>;

// Windows: the program's entry, under the name Windows starts it by.
#ifdef _WIN32
struct HINSTANCE__;
using ProgramInstance = HINSTANCE__*;
#define PROGRAM_ENTRY __stdcall
int PROGRAM_ENTRY WinMain(ProgramInstance instance, ProgramInstance previous, char* commandLine,
                          int showCommand);
#endif

// A moment as 100-nanosecond ticks from 1601-01-01 UTC, as Windows keeps
// file times.
struct FileTime {
    std::int64_t ticks = 0;
};
constexpr std::int64_t kTicksOfSecond = 10'000'000;

// A local date and time to the second, as seconds from the start of 1601 on
// the local calendar: all that a photo's name says.
using LocalSecond = std::int64_t;
constexpr std::chrono::sys_days k1601 = std::chrono::year{1601} / 1 / 1;
constexpr std::int64_t kSecondsOfDay = 86'400;
constexpr LocalSecond LocalSecondOfCalendar(std::chrono::year_month_day day, std::int64_t hour,
                                            std::int64_t minute, std::int64_t second) {
    return (std::chrono::sys_days{day} - k1601).count() * kSecondsOfDay + hour * 3600 +
           minute * 60 + second;
}

// What goes before an entry's name of the current folder to make the path
// the other calls take, with its closing separator. On Windows the folder's
// full path in its long form ("\\?\C:\Photos\", "\\?\UNC\server\share\..."),
// which reaches names past 260 characters and names such as "CON.jpg"; empty
// where it cannot be had. Always empty on Linux, where names relative to the
// current folder, which the kernel holds, reach every entry.
NameString CurrentFolderPrefix();

// Windows: a card pulled mid-run fails the calls on it, with no "no disk"
// box for the user to answer.
void FailCallsOnMissingMedia();

// Whether the program runs from a copy that an archiver made to run it from
// a zip: double-clicked inside a zip, it is extracted to a folder of its own
// directly under the user's temporary folder (Explorer's "Temp1_<zip>",
// 7-Zip's "7zO...", WinRAR's "Rar$EX...") and started there, far from the
// photos; that folder is then the current one (Windows). Never where the
// temporary folder is the user's profile or a drive's root.
bool StartedInsideAZip();

// Holds the current folder against other runs of this program, whatever
// path, session or computer they come from, until UnlockFolder: an entry of
// the program's own in the folder (".photo-rename-lock"), which a second run
// finds held. That run waits a bounded time, then finds the folder Busy and
// renames nothing. A lock a stopped run left is taken over: at once where its
// process is gone, else once old by the medium's clock. Where the folder
// takes no new entry (a read-only medium) the run goes on Unlocked.
struct FolderLock {
    enum State { Held, Unlocked, Busy } state = Unlocked;
    std::intptr_t entry = -1;  // the lock entry, open while held
    std::intptr_t folder = -1; // Linux: the folder, flock'ed while held
};
FolderLock LockCurrentFolder(const NameString& folder);
void UnlockFolder(const NameString& folder, FolderLock lock);

// A failure as the system gave it, kept beside the project's own result so
// that a report can say it in the system's words (Linux: errno, whose text
// the C library gives in the user's language); 0 where the system gave none.
using SystemError = int;

// One entry of the folder as the listing finds it.
struct FolderEntry {
    NameView name;                     // valid until the next entry is given
    std::optional<FileTime> lastWrite; // none where it could not be read
    std::uint8_t nanoseconds = 0;      // within its tick, where the medium keeps them (Linux)
    std::uint64_t size = 0;
    bool isDirectory = false;
    // A link to another place: a symbolic link; on Windows also a junction.
    // A cloud file's placeholder is no link.
    bool isLink = false;
};
// Gives `each` every entry of `folder` (CurrentFolderPrefix) whose name ends
// in ".jpg" in any letter case, as the folder lists them. Windows also gives
// a name whose 8.3 short name matches ("scan.jpgx"). A link is described as
// itself, never followed. False where the folder could not be read to its
// end, with the system's error in `failure`.
bool ListJpegEntries(const NameString& folder, const std::function<void(const FolderEntry&)>& each,
                     SystemError& failure);

// How the volume of `folder` keeps last-write times. Most keep the moment
// (UTC); FAT keeps the writer's clock reading, which the system turned into
// a moment as it read it, with an offset of its own (Linux: the mount's, or
// the kernel's zone; Windows: the one in force now).
struct VolumeClock {
    enum Kind { Universal, Local } kind = Universal;
    std::int64_t fatOffsetSeconds = 0; // east of UTC, the Linux driver's
    // Linux: the UTC hour converted last and its local offset, kept for the
    // next photo of that hour, in this run's clock alone.
    mutable std::int64_t keptHour = INT64_MIN;
    mutable long keptOffset = 0;
};
// Learnt once per run from the volume the folder itself lies on, a card
// mounted into a folder of another drive included.
VolumeClock LearnVolumeClock(const NameString& folder);

// The local second of `moment`: on a Universal volume by the zone's rule in
// force at that moment, summer time included (Windows: the rule of the local
// year, from Vista SP1 on; XP's one rule for every year; Linux: TZ's whole
// history); on a Local volume the clock reading the volume keeps. None where
// the system's calendar cannot say it.
std::optional<LocalSecond> LocalSecondOf(FileTime moment, const VolumeClock& clock);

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
Medium LearnMedium(const NameString& folder);
// What a preview can learn of the medium without writing: whether the folder
// ignores case, seen by looking up a listed name in other letter case that
// the folder does not list (Linux), and as its clock this computer's. The
// rest stays as assumed: a case change shows.
Medium LookAtMedium(const NameString& folder);

// What a rename without replacing came to, as every platform reports it.
enum class MoveResult {
    Done,
    Taken,   // another entry bears the new name
    Gone,    // the entry is no longer there: another run may have named it
    InUse,   // another program holds it open
    Denied,  // no right to rename it here, or the medium is read-only
    TooLong, // the path or the name is longer than the medium takes
    BadName, // a name the medium cannot store
    Unknown, // any other failure: the device failed, or no more can be said
};
struct MoveOutcome {
    MoveOutcome(MoveResult movedAs, SystemError error = 0) : result(movedAs), systemError(error) {}
    MoveResult result;
    SystemError systemError; // where the system failed the rename
};
// Gives the entry `from` the name `to` where no entry bears it, never
// replacing one: a second name of the same file is taken too. A change of
// letter case alone, on a medium that ignores case, is a rename.
MoveOutcome MoveWithoutReplacing(const NameString& from, const NameString& to,
                                 const Medium& medium);

// An entry of a name of ours that may be a reservation a run stopped before
// it renamed a photo onto it (Linux marks each one it makes: a file of the
// mark's size), judged once the medium is known.
struct ListedFile {
    NameString name;
    std::optional<FileTime> lastWrite;
    std::uint64_t size = 0;
};
bool MayBeReservation(const FolderEntry& entry);
// Removes the reservation once it is old by the medium's clock. It is Kept
// where it is too fresh to judge (a run on another computer may still be
// working on it); Changed where it went or changed since the listing (another
// run's doing: left alone this run, its name held); None where it does not
// hold the mark alone, and then a photo like the others.
enum class Leftover { None, Removed, Kept, Changed };
Leftover RemoveStaleReservation(const NameString& folder, const ListedFile& file,
                                const Medium& medium);
// What RemoveStaleReservation would come to, judged by a look, for a preview:
// Removed where it would go.
Leftover JudgeStaleReservation(const NameString& folder, const ListedFile& file,
                               const Medium& medium);

// A text the program shows the user, in English as the message catalogue
// knows it (app/texts.h): its form for one, and for more where it counts.
struct Text {
    const char* one;
    const char* many = nullptr;
};
// The text in the user's language, for `count`: Linux by the locale's
// catalogue (gettext), in the locale's encoding; Windows in Chinese, from
// the catalogue built into the program, as UTF-8.
std::string Localized(const Text& text, long long count = 1);
// Shows the run's report, made of Localized texts, to the user: Windows in a
// message box, Linux as lines on standard output. False where it could not
// be shown.
bool ShowReport(const std::string& text);

// Why a photo keeps a name that is not its own, told per photo where the
// system has a place for it (Linux: a line on standard error, "photo-rename:
// NAME: reason"); Windows' box only counts them.
enum class NotRenamed {
    Refused,        // the rename failed: `refusal` says how
    EveryNameTaken, // every name it tried was found taken meanwhile
    TimeUnnamable,  // its time can be said by no name
};
void ReportNotRenamed(NameView name, NotRenamed why, MoveOutcome refusal = MoveResult::Unknown);
// Why the folder could not be listed, told where the system has a place for
// it (Linux: a line on standard error); Windows' box says that it could not.
void ReportUnreadableFolder(SystemError error);

// The line for one rename a preview would make or a verbose run made (Linux:
// "OLD -> NEW" on standard output). False where it could not be written.
bool ShowRename(NameView from, NameView to);
