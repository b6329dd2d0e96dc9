// The search: the entries of one folder whose names end in a suffix.
//
// As on Windows, "*" and a suffix ("*.jpg") match ignoring letter case; there
// are no 8.3 short names. Each entry is described with lstat, so a symbolic
// link is never followed, and is listed as a link; an entry whose time cannot
// be read comes with a time no conversion takes. The search ends with
// ERROR_NO_MORE_FILES, or with the error that stopped readdir. It lists, and
// changes nothing.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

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
BOOL FindNextMatch(Search& search, WIN32_FIND_DATA* found) {
    for (;;) {
        errno = 0;
        const dirent* entry = posixSyscalls.readdir(search.directory);
        if (entry == nullptr) {
            SetLastError(errno == 0 ? ERROR_NO_MORE_FILES : ErrorFromErrno(errno));
            return 0;
        }
        const std::size_t length = std::strlen(entry->d_name);
        if (length < search.suffix.size() ||
            strcasecmp(entry->d_name + length - search.suffix.size(), search.suffix.c_str()) != 0)
            continue;
        *found = {};
        struct stat status;
        if (posixSyscalls.statAt(dirfd(search.directory), entry->d_name, &status) == 0) {
            found->ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
            found->nanosecondsWithinTick = static_cast<std::uint8_t>(status.st_mtim.tv_nsec % 100);
            found->dwFileAttributes =
                S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            const auto size = static_cast<std::uint64_t>(status.st_size);
            found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
            found->nFileSizeLow = static_cast<DWORD>(size);
            found->isLink = S_ISLNK(status.st_mode);
        } else if (errno == ENOENT) {
            continue; // gone since the listing
        } else {
            found->ftLastWriteTime = kUnreadableTime;
        }
        static_assert(NAME_MAX < sizeof found->cFileName, "every name fits the record");
        std::memcpy(found->cFileName, entry->d_name, length + 1);
        return 1;
    }
}

} // namespace

HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* found) {
    const std::string_view path = pattern;
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
    const std::string_view mask = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!mask.starts_with('*') || mask.find_first_of("*?", 1) != std::string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DIR* directory = posixSyscalls.opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) {
        // A missing folder is "path not found" on Windows, never "no match".
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new Search{directory, std::string(mask.substr(1))};
    if (!FindNextMatch(*search, found)) {
        const DWORD error =
            GetLastError() == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : GetLastError();
        FindClose(search);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextFile(HANDLE search, WIN32_FIND_DATA* found) {
    return FindNextMatch(*static_cast<Search*>(search), found);
}

BOOL FindClose(HANDLE handle) {
    auto* search = static_cast<Search*>(handle);
    posixSyscalls.closedir(search->directory);
    delete search;
    return 1;
}
