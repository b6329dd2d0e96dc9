// The Windows calls the renaming uses, built on Linux system calls.
//
// In this file, in order: the system-call table that the tests override;
// errno as Windows error codes; FILETIME and the calendar through <chrono>;
// the kept local-time offset; the search; the no-replace rename and its
// fallbacks; the calls themselves; the folder lock.
//
// Where Linux differs from Windows, the layer gives what the renaming relies
// on, and differs from Windows on purpose in these:
// - The search takes only "*" and a suffix ("*.jpg"), matched ignoring case,
//   and has no 8.3 short names. It describes each entry with lstat, so a
//   symbolic link is renamed by its own time, never followed; an entry whose
//   time cannot be read comes with a time no conversion takes. It ends with
//   ERROR_NO_MORE_FILES, or with the error that stopped readdir.
// - GetFileAttributesA tells only a directory from anything else: the
//   renaming asks only whether a name leads to an entry.
// - MoveFileA never replaces an entry, also where the file system refuses
//   the no-replace rename or hard links (FAT and exFAT cards through FUSE),
//   and takes a change of letter case on a folder that ignores case as a
//   rename, as Windows does.
// - Local time comes from the TZ rules of the C library, the offset in force
//   at each moment; Windows' own zone settings do not exist here.
// - MessageBoxW writes the text to standard output as UTF-8 and fails when it
//   cannot; there is no window.
// - The folder lock is flock on the folder, where Windows has a named mutex.
#include "posix.h"

#include "platform.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int OpenDirectory(const char* path) {
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
int StatAt(int directory, const char* name, struct stat* status) {
    return fstatat(directory, name, status, AT_SYMLINK_NOFOLLOW);
}
int RenameNoReplace(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

thread_local DWORD lastError = 0;

// The Windows error that a failed call gives for the same cause. Only the
// first three groups steer the renaming (taken name, no such entry, no
// right); the rest only have to stay clear of them.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EEXIST:    // the no-replace rename or link met an entry
    case ENOTEMPTY: // rename onto a directory that has entries
        return ERROR_ALREADY_EXISTS;
    case ENOENT: // the entry went away since the listing
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: // a step of the path is no longer a folder
        return ERROR_PATH_NOT_FOUND;
    case EACCES: // no write right on the folder
    case EPERM:  // sticky folder, immutable file, or a file system's refusal
    case EBUSY:  // a mount point, as Windows refuses a file in use
        return ERROR_ACCESS_DENIED;
    case EROFS: // a card with its lock switch on, a read-only mount
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ: // a name the file system cannot store (FAT and its character set)
        return ERROR_INVALID_NAME;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default: // EIO and the like: the device failed
        return ERROR_GEN_FAILURE;
    }
}

BOOL FailWithErrno() {
    lastError = ErrorFromErrno(errno);
    return 0;
}

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

FILETIME FileTimeFromTimespec(const timespec& time) {
    // A moment before 1601 or past the 63-bit tick range gets a tick count
    // with the high bit set, which FileTimeToSystemTime refuses.
    constexpr std::int64_t kLastSecond = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 - 1;
    std::uint64_t ticks = UINT64_MAX;
    if (time.tv_sec >= -kSecondsFrom1601To1970 && time.tv_sec <= kLastSecond)
        ticks = static_cast<std::uint64_t>(
            (time.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond + time.tv_nsec / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

using SysSeconds = std::chrono::sys_time<std::chrono::duration<std::int64_t>>;

// The calendar fields of a moment: any year that FILETIME reaches.
void WriteCalendar(SysSeconds moment, WORD milliseconds, SYSTEMTIME* out) {
    using namespace std::chrono;
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    out->wYear = static_cast<WORD>(static_cast<int>(date.year()));
    out->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    out->wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    out->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    out->wHour = static_cast<WORD>(time.hours().count());
    out->wMinute = static_cast<WORD>(time.minutes().count());
    out->wSecond = static_cast<WORD>(time.seconds().count());
    out->wMilliseconds = milliseconds;
}

// The offset of local time at `moment`, by the rules of TZ. glibc's
// localtime_r parses the zone's rule string again on every call past the
// zone's table of changes (Shanghai today, every zone in the far future):
// thousands of instructions a photo. No zone changes its offset twice within
// an hour, so where the offsets at both ends of a UTC hour agree they hold
// for the whole hour, and that hour's offset serves the next photo of it.
// tzset, which a change of TZ needs, sets tzname anew: a kept hour counts
// only under the zone it was found in.
bool LocalOffset(std::int64_t moment, long& offset) {
    static struct {
        std::int64_t hour = INT64_MIN;
        long offset = 0;
        const char* zone[2] = {};
    } kept;
    const std::int64_t hour = moment - (moment % 3600 + 3600) % 3600;
    if (hour == kept.hour && tzname[0] == kept.zone[0] && tzname[1] == kept.zone[1]) {
        offset = kept.offset;
        return true;
    }
    tm start, end, local;
    const time_t hourStart = hour, hourEnd = hour + 3599, at = moment;
    if (localtime_r(&hourStart, &start) == nullptr || localtime_r(&hourEnd, &end) == nullptr)
        return false;
    if (start.tm_gmtoff == end.tm_gmtoff) {
        kept = {hour, start.tm_gmtoff, {tzname[0], tzname[1]}};
        offset = start.tm_gmtoff;
        return true;
    }
    if (localtime_r(&at, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
}

// A search for names that end in `suffix`, letter case ignored: the
// renaming asks only for "*.jpg".
struct Search {
    DIR* directory;
    std::string suffix;
};

// FileTimeToSystemTime refuses a tick count with the high bit set, so a photo
// whose time cannot be read is counted as not renamed.
constexpr FILETIME kUnreadableTime = {0xFFFF'FFFF, 0xFFFF'FFFF};

// Moves the search to its next matching entry that still exists and
// describes it in the record. A null from readdir is the end of the folder
// or an error: errno, cleared before each call, tells which.
BOOL FindNextMatch(Search* search, WIN32_FIND_DATAA* found) {
    for (;;) {
        errno = 0;
        const dirent* entry = posixSyscalls.readdir(search->directory);
        if (entry == nullptr) {
            lastError = errno == 0 ? ERROR_NO_MORE_FILES : ErrorFromErrno(errno);
            return 0;
        }
        const std::size_t length = std::strlen(entry->d_name);
        if (length < search->suffix.size() ||
            strcasecmp(entry->d_name + length - search->suffix.size(), search->suffix.c_str()) != 0)
            continue;
        struct stat status;
        if (posixSyscalls.statAt(dirfd(search->directory), entry->d_name, &status) == 0)
            found->ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
        else if (errno == ENOENT)
            continue; // gone since the listing
        else
            found->ftLastWriteTime = kUnreadableTime;
        static_assert(NAME_MAX < sizeof found->cFileName, "every name fits the record");
        std::memcpy(found->cFileName, entry->d_name, length + 1);
        return 1;
    }
}

// How MoveFileA renames without replacing, strongest first. A way that the
// file system refuses is not tried again in the same run.
enum class RenameWay { NoReplace, LinkThenRemove, CheckThenRename };
RenameWay renameWay = RenameWay::NoReplace;
// Seen in this run: the folder finds its entries by names in any letter case.
bool folderIgnoresCase = false;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Whether the folder of `path` lists no entry of exactly that name although
// the name leads to one: the folder then ignores letter case. Needed where
// the file system gives one entry other inode numbers under other spellings
// (FUSE).
bool FolderIgnoresCase(const char* path) {
    if (folderIgnoresCase) return true;
    const std::string folder(path, BaseName(path));
    DIR* directory = posixSyscalls.opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return false;
    bool listed = false;
    const dirent* entry;
    do {
        errno = 0;
        entry = posixSyscalls.readdir(directory);
        listed = entry != nullptr && std::strcmp(entry->d_name, BaseName(path)) == 0;
    } while (entry != nullptr && !listed);
    const bool readToTheEnd = entry != nullptr || errno == 0;
    closedir(directory);
    return folderIgnoresCase = readToTheEnd && !listed;
}

BOOL FailAsTaken() {
    lastError = ERROR_ALREADY_EXISTS;
    return 0;
}

// The destination exists, yet it may be the entry itself: reached through
// other letter case on a folder that ignores case (then a plain rename
// changes the case, as Windows does), or the second name that an interrupted
// link-then-remove left (then the old name goes). Anything else is taken.
BOOL RenameOntoExistingName(const char* from, const char* to) {
    struct stat source, destination;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0 ||
        posixSyscalls.statAt(AT_FDCWD, to, &destination) != 0)
        return FailAsTaken();
    if (strcasecmp(from, to) == 0) {
        // A file of several names may be a second entry on a folder that
        // keeps case, which a plain rename would leave as it is.
        const bool itself = SameFile(source, destination)
                                ? S_ISDIR(source.st_mode) || source.st_nlink == 1
                                : source.st_dev == destination.st_dev && FolderIgnoresCase(to);
        if (itself) return posixSyscalls.rename(from, to) == 0 ? 1 : FailWithErrno();
    } else if (SameFile(source, destination) && !S_ISDIR(source.st_mode)) {
        if (posixSyscalls.unlink(from) == 0) return 1;
        lastError = ERROR_GEN_FAILURE; // not a taken name: no further number is tried
        return 0;
    }
    return FailAsTaken();
}

// Back to the one name the photo had, after `error` stopped a link-then-remove.
// Should that fail too, the photo keeps both names, and the failure reported
// is one the renaming never reads as a taken name, so that no further number
// gets a link.
BOOL UndoLink(const char* to, int error) {
    if (posixSyscalls.unlink(to) != 0) {
        lastError = ERROR_GEN_FAILURE;
        return 0;
    }
    lastError = ErrorFromErrno(error);
    return 0;
}

// The photo bears both names now. The old one goes only if it still leads to
// the same file: given to another entry meanwhile, removing it would lose
// that entry. Interrupted here, the photo keeps both names until the next
// run, which finds the new name taken by the same file.
BOOL RemoveOldName(const char* from, const char* to) {
    struct stat oldName, newName;
    if (posixSyscalls.statAt(AT_FDCWD, to, &newName) != 0) return UndoLink(to, errno);
    if (posixSyscalls.statAt(AT_FDCWD, from, &oldName) != 0)
        return errno == ENOENT ? 1 : UndoLink(to, errno);
    if (!SameFile(oldName, newName)) return 1; // the photo is under its new name
    if (posixSyscalls.unlink(from) == 0) return 1;
    return UndoLink(to, errno);
}

bool RefusesNoReplace(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool RefusesLinks(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

PosixSyscalls posixSyscalls = {::getcwd,  OpenDirectory, ::flock,         ::opendir,
                               ::readdir, StatAt,        RenameNoReplace, ::link,
                               ::unlink,  ::rename,      ::write};

DWORD GetLastError() {
    return lastError;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
    char path[PATH_MAX];
    if (posixSyscalls.getcwd(path, sizeof path) == nullptr) {
        FailWithErrno();
        return 0;
    }
    std::size_t length = std::strlen(path);
    if (length + 1 > bufferLength) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path, length + 1);
    return static_cast<DWORD>(length);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
    const std::string_view path = pattern;
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string_view::npos ? "." : std::string(path.substr(0, slash == 0 ? 1 : slash));
    const std::string_view mask = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!mask.starts_with('*') || mask.find_first_of("*?", 1) != std::string_view::npos) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    DIR* directory = posixSyscalls.opendir(folder.c_str());
    if (directory == nullptr) {
        // A missing folder is "path not found" on Windows, never "no match".
        lastError = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new Search{directory, std::string(mask.substr(1))};
    if (!FindNextMatch(search, found)) {
        const DWORD error = lastError == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : lastError;
        FindClose(search);
        lastError = error;
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
    return FindNextMatch(static_cast<Search*>(search), found);
}

BOOL FindClose(HANDLE handle) {
    auto* search = static_cast<Search*>(handle);
    closedir(search->directory);
    delete search;
    return 1;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    std::uint64_t ticks = std::uint64_t{fileTime->dwHighDateTime} << 32 | fileTime->dwLowDateTime;
    if (ticks > static_cast<std::uint64_t>(INT64_MAX)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    WriteCalendar(SysSeconds{SysSeconds::duration{seconds - kSecondsFrom1601To1970}},
                  static_cast<WORD>(ticks % kTicksPerSecond / 10'000), systemTime);
    return 1;
}

BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* universalTime,
                                     SYSTEMTIME* localTime) {
    using namespace std::chrono;
    const SYSTEMTIME& utc = *universalTime;
    const year_month_day date{year{utc.wYear}, month{utc.wMonth}, day{utc.wDay}};
    if (timeZone != nullptr || !date.ok()) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const SysSeconds moment = sys_days{date} + hours{utc.wHour} + minutes{utc.wMinute} +
                              SysSeconds::duration{utc.wSecond};
    long offset = 0;
    if (!LocalOffset(moment.time_since_epoch().count(), offset)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    WriteCalendar(moment + SysSeconds::duration{offset}, utc.wMilliseconds, localTime);
    if (localTime->wYear < 1601 || localTime->wYear > 30827) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return 1;
}

BOOL MoveFileA(const char* existingName, const char* newName) {
    if (renameWay == RenameWay::NoReplace) {
        if (posixSyscalls.renameNoReplace(existingName, newName) == 0) return 1;
        if (errno == EEXIST) return RenameOntoExistingName(existingName, newName);
        if (!RefusesNoReplace(errno)) return FailWithErrno();
        renameWay = RenameWay::LinkThenRemove;
    }
    if (renameWay == RenameWay::LinkThenRemove) {
        // A link, like the no-replace rename, fails on a taken name.
        if (posixSyscalls.link(existingName, newName) == 0)
            return RemoveOldName(existingName, newName);
        if (errno == EEXIST) return RenameOntoExistingName(existingName, newName);
        if (!RefusesLinks(errno)) return FailWithErrno();
        renameWay = RenameWay::CheckThenRename;
    }
    // FAT and exFAT through FUSE: look, then a plain rename. Between the two
    // only another program creating that very name could lose its entry;
    // other runs of this program wait for the folder's lock.
    struct stat destination;
    if (posixSyscalls.statAt(AT_FDCWD, newName, &destination) == 0)
        return RenameOntoExistingName(existingName, newName);
    if (errno != ENOENT) return FailWithErrno();
    return posixSyscalls.rename(existingName, newName) == 0 ? 1 : FailWithErrno();
}

DWORD GetFileAttributesA(const char* name) {
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, name, &status) != 0) {
        FailWithErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

int MessageBoxW(HWND, const WCHAR* text, const WCHAR*, UINT) {
    std::string out;
    for (const WCHAR* character = text; *character != 0; ++character)
        AppendUtf8(out, static_cast<std::uint32_t>(*character));
    if (out.empty() || out.back() != '\n') out += '\n';
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t written =
            posixSyscalls.write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return 0;
        done += static_cast<std::size_t>(written);
    }
    return 1; // IDOK
}

// A new run may be on another file system: what the last one refused is
// forgotten.
HANDLE LockCurrentFolder() {
    renameWay = RenameWay::NoReplace;
    folderIgnoresCase = false;
    const int folder = posixSyscalls.openDirectory(".");
    if (folder < 0) return INVALID_HANDLE_VALUE;
    int locked;
    while ((locked = posixSyscalls.flock(folder, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        close(folder);
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(folder));
}

void UnlockFolder(HANDLE lock) {
    if (lock != INVALID_HANDLE_VALUE)
        close(static_cast<int>(reinterpret_cast<std::intptr_t>(lock)));
}
