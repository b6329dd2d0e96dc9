// The search: the entries of one folder whose names end in a suffix.
//
// As on Windows, "*" and a suffix ("*.jpg") match ignoring letter case; there
// are no 8.3 short names. Each entry is described with lstat, so a symbolic
// link is renamed by its own time, never followed; an entry whose time cannot
// be read comes with a time no conversion takes. The search ends with
// ERROR_NO_MORE_FILES, or with the error that stopped readdir.
//
// It also ends what a run cut short by the rename's fallbacks left (see
// posix_rename.cpp), so that the run finds each photo once, under one name:
// - a file under two names of the folder (cut between link and removal) is
//   delivered under the name listed first; the other goes while both still
//   lead to the same file, and where it cannot go it is delivered with a time
//   no conversion takes, so that the run reports it and leaves it alone;
// - an empty reservation of a new name (cut between reserving and renaming)
//   goes.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>

namespace {

struct Search {
    DIR* directory;
    std::string folder; // with a closing '/'
    std::string suffix;
    // Files of several links met so far, by file, with the name they were
    // listed under: nearly always none.
    std::map<std::pair<dev_t, ino_t>, std::string> linkedFiles;
};

// FileTimeToSystemTime refuses a tick count with the high bit set, so a photo
// whose time cannot be read is counted as not renamed.
constexpr FILETIME kUnreadableTime = {0xFFFF'FFFF, 0xFFFF'FFFF};

enum class SecondName { No, Removed, NotRemoved };

// Whether the entry `name`, described by `status`, is a second name of a file
// listed before, and whether it was removed.
SecondName RemoveSecondName(Search& search, const char* name, const struct stat& status) {
    if (S_ISDIR(status.st_mode) || status.st_nlink < 2) return SecondName::No;
    const auto [listed, first] =
        search.linkedFiles.try_emplace({status.st_dev, status.st_ino}, name);
    if (first) return SecondName::No;
    const std::string firstName = search.folder + listed->second;
    const std::string path = search.folder + name;
    struct stat firstStatus;
    return posixSyscalls.statAt(AT_FDCWD, firstName.c_str(), &firstStatus) == 0 &&
                   SameFile(firstStatus, status) && posixSyscalls.unlink(path.c_str()) == 0
               ? SecondName::Removed
               : SecondName::NotRemoved;
}

// Whether the entry is a reservation that a cut run left, and is removed. A
// directory goes only while it is empty.
bool RemovedAsReservation(const Search& search, const char* name, const struct stat& status) {
    if (!IsReservation(status)) return false;
    return RemoveReservation((search.folder + name).c_str(), S_ISDIR(status.st_mode));
}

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
        struct stat status;
        if (posixSyscalls.statAt(dirfd(search.directory), entry->d_name, &status) == 0) {
            if (RemovedAsReservation(search, entry->d_name, status)) continue;
            const SecondName second = RemoveSecondName(search, entry->d_name, status);
            if (second == SecondName::Removed) continue;
            // A second name that stays is left alone and reported, never
            // renamed as if it were another photo.
            found->ftLastWriteTime =
                second == SecondName::No ? FileTimeFromTimespec(status.st_mtim) : kUnreadableTime;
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
    auto* search = new Search{directory, folder, std::string(mask.substr(1)), {}};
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
    closedir(search->directory);
    delete search;
    return 1;
}
