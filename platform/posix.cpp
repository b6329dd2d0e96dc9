#include "posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <unistd.h>

namespace {

int RenameNoReplace(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Link(const char* from, const char* to) {
    return link(from, to);
}
int Unlink(const char* path) {
    return unlink(path);
}
int StatAt(int directory, const char* name, struct stat* status) {
    return fstatat(directory, name, status, AT_SYMLINK_NOFOLLOW);
}

thread_local DWORD lastError = 0;

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return ERROR_ALREADY_EXISTS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

BOOL FailWithErrno() {
    lastError = ErrorFromErrno(errno);
    return 0;
}

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kSecondsPerDay = 86'400;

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

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil calendar algorithms).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

struct Search {
    DIR* directory;
    std::string mask;
};

// Moves the search to its next matching entry that still exists and
// describes it in the record.
BOOL FindNextMatch(Search* search, WIN32_FIND_DATAA* found) {
    while (const dirent* entry = readdir(search->directory)) {
        if (fnmatch(search->mask.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
        struct stat status;
        if (posixSyscalls.statAt(dirfd(search->directory), entry->d_name, &status) != 0)
            continue; // gone since the listing
        found->ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
        static_assert(NAME_MAX < sizeof found->cFileName, "every name fits the record");
        std::memcpy(found->cFileName, entry->d_name, std::strlen(entry->d_name) + 1);
        return 1;
    }
    lastError = ERROR_FILE_NOT_FOUND;
    return 0;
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

PosixSyscalls posixSyscalls = {RenameNoReplace, Link, Unlink, StatAt};

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD error) {
    lastError = error;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return FailWithErrno();
    std::size_t length = std::strlen(path);
    if (length + 1 > bufferLength) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path, length + 1);
    return static_cast<DWORD>(length);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
    std::string folder = pattern;
    std::string mask = pattern;
    std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
    } else {
        mask = folder.substr(slash + 1);
        folder.resize(slash == 0 ? 1 : slash);
    }
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new Search{directory, mask};
    if (!FindNextMatch(search, found)) {
        FindClose(search);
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
    auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t secondOfDay = seconds % kSecondsPerDay;
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days - kSecondsFrom1601To1970 / kSecondsPerDay, year, month, day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
    systemTime->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10'000);
    return 1;
}

BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* universalTime,
                                     SYSTEMTIME* localTime) {
    const SYSTEMTIME& utc = *universalTime;
    if (timeZone != nullptr || utc.wMonth < 1 || utc.wMonth > 12) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    time_t moment = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay) * kSecondsPerDay +
                    utc.wHour * 3600 + utc.wMinute * 60 + utc.wSecond;
    tm local;
    if (localtime_r(&moment, &local) == nullptr || local.tm_year + 1900 < 1601 ||
        local.tm_year + 1900 > 30827) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    localTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    localTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    localTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    localTime->wDay = static_cast<WORD>(local.tm_mday);
    localTime->wHour = static_cast<WORD>(local.tm_hour);
    localTime->wMinute = static_cast<WORD>(local.tm_min);
    localTime->wSecond = static_cast<WORD>(local.tm_sec);
    localTime->wMilliseconds = utc.wMilliseconds;
    return 1;
}

BOOL MoveFileA(const char* existingName, const char* newName) {
    if (posixSyscalls.renameNoReplace(existingName, newName) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return FailWithErrno();
    // The file system takes no no-replace rename: a hard link also fails on a
    // taken name. Where links are refused too (directories, some file
    // systems), the entry is not renamed rather than risk replacing one.
    if (posixSyscalls.link(existingName, newName) != 0) {
        if (errno == EEXIST) return FailWithErrno();
        lastError = ERROR_NOT_SUPPORTED;
        return 0;
    }
    if (posixSyscalls.unlink(existingName) != 0) {
        int error = errno;
        posixSyscalls.unlink(newName); // back to the one name it had
        errno = error;
        return FailWithErrno();
    }
    return 1;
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
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return 1; // IDOK
}
