// Real folders, real time stamps and real time zones for the tests.
#pragma once

#include "app/texts.h"
#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A new empty folder under `parent` (the system's temporary folder by
// default), removed with everything in it at the end of the scope.
class TempFolder {
  public:
    explicit TempFolder(const fs::path& parent = fs::temp_directory_path());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Makes `folder` the current folder, as a run works in it, until it goes:
// `prefix` is the one the run puts before each name there.
class InsideFolder {
  public:
    explicit InsideFolder(const fs::path& folder)
        : home_(fs::current_path()), prefix(EnterAndGivePrefix(folder)) {}
    ~InsideFolder() { fs::current_path(home_); }
    InsideFolder(const InsideFolder&) = delete;
    InsideFolder& operator=(const InsideFolder&) = delete;

  private:
    static NameString EnterAndGivePrefix(const fs::path& folder) {
        fs::current_path(folder);
        return CurrentFolderPrefix();
    }
    fs::path home_;

  public:
    const NameString prefix;
};

// A parent for folders whose file system keeps time stamps before 1601 and
// past 9999 (tmpfs on Linux, /dev/shm); empty where the machine has none
// writable (a build root without /dev/shm).
fs::path AnyTimeFolder();
// A parent for folders in memory where there is one, else on disk.
fs::path FastFolder();

// Seconds since 1970-01-01 UTC of a UTC calendar time.
std::int64_t UnixSeconds(int year, int month, int day, int hour, int minute, int second);
FileTime FileTimeFromUnix(std::int64_t seconds, long nanoseconds = 0);

// A numbered name of a stem ("IMG_20240716_093012"): stem + "_n.jpg".
std::string Numbered(const std::string& stem, int number);
// The name of a photo of that moment with `number` ("IMG_yyyymmdd_hhmmss.jpg"
// for 0, "_n" before ".jpg" for n), written by the tests from the calendar of
// the platform's own local time, not by the program; empty where there is none.
std::string PhotoNameOf(std::int64_t seconds, int number = 0);
// The number `name` holds among the names of a photo of that moment, in this
// process's zone and in this program's spelling: 0 for its plain name, n for
// "_n", -1 for any other name.
int NumberAmongNamesOf(std::int64_t seconds, const std::string& name);

// An entry as the platform's search lists it: name (UTF-8), last-write time,
// in whole seconds and the nanoseconds after them, and whether it is a link
// (a symbolic link; on Windows also a junction).
struct EntryInFolder {
    std::string name;
    std::int64_t seconds;
    long nanoseconds = 0;
    bool isLink = false;
};
// The folder's entries in the order the platform's own search delivers them.
std::vector<EntryInFolder> ListInSearchOrder(const fs::path& folder);

// A path's text as UTF-8, and the path of a UTF-8 text.
std::string Utf8(const fs::path& path);
fs::path PathFromUtf8(const std::string& text);
// A UTF-8 name in the platform's own characters, as the renaming takes names.
inline NameString NativeName(const std::string& utf8) {
    return PathFromUtf8(utf8).native();
}

// Sets an entry's own last-write time; a symbolic link is not followed.
// False where the file system cannot store that time.
bool SetWriteTime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0);
// A file whose content is its own name (UTF-8), so that every file's content is unique.
void MakePhoto(const fs::path& path, std::int64_t seconds, long nanoseconds = 0);
std::string ReadFile(const fs::path& path);

// The folder's entry names as UTF-8, sorted.
std::vector<std::string> Listing(const fs::path& folder);

// A file of a folder, for checks that no file was lost, replaced or changed:
// what it is ("dir" for a folder, "link <target>" for a symbolic link, else
// its content) and its names in the folder, sorted.
struct FileInFolder {
    std::string content;
    std::vector<std::string> names;
};
// The files of a folder by inode number (Linux).
std::map<std::uint64_t, FileInFolder> FilesOf(const fs::path& folder);

// Puts this process and the programs it starts in a time zone, where the
// platform lets a running process change its zone. False when they keep
// another: a Windows process keeps the zone it started in, so there the tests
// of each zone run in a process started with that TZ.
bool SetTimeZone(const char* zone);

// Whether the system's rules of this process's zone tell the year `year` from
// this one: Linux has each zone's history; Windows from Vista SP1 has rules
// per year where its zone data has them (Wine's lacks some zones' past).
bool ZoneRulesKnowTheYear(int year);

// Wine keeps the old letter case on a case-only rename while reporting
// success; tests skip that one check there.
bool RunningUnderWine();

struct RunResult {
    int status;
    std::string output; // what the message box showed, as UTF-8 lines
    std::string errors; // Linux: what the run wrote on standard error
};
// Runs the renaming with `folder` as the current folder: the run in this
// process on Linux, where the fault tests reach its system calls; the program
// as a process of its own on Windows, where its message box is a real window.
RunResult RunInFolder(const fs::path& folder);
// Runs the real program as its own process in `folder`; on Windows it reads
// the program's message box and presses OK. `environment` changes the
// program's ("NAME=VALUE"; on Windows "NAME=" removes one); Linux runs it in
// the locale it sets ("LANG=...", "LANGUAGE=..."), else in C.UTF-8.
RunResult RunProgram(const fs::path& folder, const std::vector<std::string>& arguments = {},
                     std::string* errors = nullptr,
                     const std::vector<std::string>& environment = {});
// Windows: runs a copy of the program put in `folder`, as a user who dropped
// it there, and removes the copy.
RunResult RunProgramCopiedInto(const fs::path& folder,
                               const std::vector<std::string>& environment = {});

// Linux: two runs of the renaming in `folder` at once, each in a process of
// its own forked from this one (so with this process's system-call table),
// as two computers on one folder; their exit statuses, or -1 for a run that
// did not exit. Hooks of the table call CountMeeting where one run meets
// what the other did; Meetings tells how often that happened, across both.
std::vector<int> RunTwiceAtOnce(const fs::path& folder);
// Linux: the folder's clock, which a run reads from the time of the probe it
// makes, an hour on from now, hooked on the test's system-call table:
// whatever a stopped run left is old enough to go.
class SyscallTable;
void LetAnHourPass(SyscallTable& syscalls);
void CountMeeting();
int Meetings();

// The line standard error gives for an entry that keeps a name not its own:
// Linux's; none on Windows, whose box only counts them.
std::string NotRenamedLine(const std::string& name, const std::string& reason);
// A whole number from the environment, or `fallback` where it is not set;
// anything else fails the test rather than run no round.
int EnvironmentNumber(const char* name, int fallback);
// One line of the report as the program shows it: in English on Linux,
// where the tests run it in a locale of no language of its own; in Chinese
// on Windows.
std::string ReportLine(const Text& text, long long count = 1);
// The completion message as the program shows it, a line each: photos
// renamed, photos not renamed, empty files named as the program names that
// keep their names, photos whose time no name can say.
std::string Message(int renamed, int notRenamed = 0, int emptyKept = 0, int unnamable = 0);
// How many photos a message reports not renamed.
int NotRenamedIn(const std::string& message);
