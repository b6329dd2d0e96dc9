// The search: the entries of one folder whose names end in a suffix.
//
// As on Windows, "*" and a suffix ("*.jpg") match ignoring letter case; there
// are no 8.3 short names. Each entry is described with lstat, so a symbolic
// link is renamed by its own time, never followed; an entry whose time cannot
// be read comes with a time no conversion takes. The search ends with
// ERROR_NO_MORE_FILES, or with the error that stopped readdir.
//
// It also ends what a run cut short by the rename's fallbacks left (see
// posix_rename.cpp), so that the run finds each photo once, under one name,
// and never takes a leftover for a photo:
// - a file under two names of the folder (cut between link and removal) is
//   delivered under the name listed first; the other goes while both still
//   lead to the same file (a user's own second name of a photo goes too: the
//   two cannot be told apart, and the photo keeps a name);
// - an empty file under a name the renaming gives (cut between reserving a
//   name and renaming onto it) goes.
// A leftover goes only once it is older than any run can still be working on
// it (kLeftoverAgeSeconds), by the clock of the folder's own medium, which
// the search reads once, and only where it meets a leftover, by making an
// entry and reading its time. One too fresh to judge (with every other name
// of its file), or that cannot go, is delivered with a time no conversion
// takes: the run reports it and leaves it alone.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <unistd.h>
#include <utility>

namespace {

struct Search {
    DIR* directory;
    std::string folder; // with a closing '/'
    std::string suffix;
    // Files of several links met so far, by file, with the name they were
    // listed under: nearly always none.
    std::map<std::pair<dev_t, ino_t>, std::string> linkedFiles;
    // The time of the folder's medium now, read where a leftover needs it.
    std::optional<time_t> clock;
    bool clockRead = false;
};

// FileTimeToSystemTime refuses a tick count with the high bit set, so a photo
// whose time cannot be read is counted as not renamed.
constexpr FILETIME kUnreadableTime = {0xFFFF'FFFF, 0xFFFF'FFFF};

// The time the folder's medium (a NAS, a card, this disk) gives an entry made
// now: a run on another computer stamps its leftovers by the same clock.
std::optional<time_t> ReadFolderClock(const std::string& folder) {
    std::string probe;
    struct stat status;
    if (!MakeProbe(folder, probe, &status)) return std::nullopt;
    RemoveJustClosed(probe.c_str());
    return status.st_mtim.tv_sec;
}

// Whether a leftover made at `made` is old enough that no run can still be
// working on it.
bool OldEnough(Search& search, const timespec& made) {
    if (!search.clockRead) {
        search.clock = ReadFolderClock(search.folder);
        search.clockRead = true;
    }
    return search.clock.has_value() && *search.clock - made.tv_sec >= kLeftoverAgeSeconds;
}

enum class Leftover { No, Removed, Kept };

// Whether the entry `name`, described by `status`, is a name of a file of
// several names that is still being moved (a fresh one), or a second name of
// a file listed before, and whether it was removed. A link changes the file's
// change time, so that time tells when the last name was made; while it is
// fresh, a run on another computer may be between its link and its removal,
// and every name of the file is left alone.
Leftover RemoveSecondName(Search& search, const char* name, const struct stat& status) {
    if (S_ISDIR(status.st_mode) || status.st_nlink < 2) return Leftover::No;
    const auto [listed, first] =
        search.linkedFiles.try_emplace({status.st_dev, status.st_ino}, name);
    if (!OldEnough(search, status.st_ctim)) return Leftover::Kept;
    if (first) return Leftover::No;
    const std::string firstName = search.folder + listed->second;
    const std::string path = search.folder + name;
    struct stat firstStatus;
    return posixSyscalls.statAt(AT_FDCWD, firstName.c_str(), &firstStatus) == 0 &&
                   SameFile(firstStatus, status) && posixSyscalls.unlink(path.c_str()) == 0
               ? Leftover::Removed
               : Leftover::Kept;
}

// Whether the entry is an empty reservation that a cut run left, and was
// removed. It was made empty and never written, so its last-write time tells
// when.
Leftover RemoveReservation(Search& search, const char* name, const struct stat& status) {
    if (!S_ISREG(status.st_mode) || status.st_size != 0 || !IsNameTheRenamingGives(name))
        return Leftover::No;
    return OldEnough(search, status.st_mtim) &&
                   posixSyscalls.unlink((search.folder + name).c_str()) == 0
               ? Leftover::Removed
               : Leftover::Kept;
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
            Leftover leftover = RemoveReservation(search, entry->d_name, status);
            if (leftover == Leftover::No)
                leftover = RemoveSecondName(search, entry->d_name, status);
            if (leftover == Leftover::Removed) continue;
            // A leftover that stays is left alone and reported, never renamed
            // as if it were a photo.
            found->ftLastWriteTime =
                leftover == Leftover::No ? FileTimeFromTimespec(status.st_mtim) : kUnreadableTime;
            found->dwFileAttributes =
                S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            const auto size = static_cast<std::uint64_t>(status.st_size);
            found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
            found->nFileSizeLow = static_cast<DWORD>(size);
        } else if (errno == ENOENT) {
            continue; // gone since the listing
        } else {
            *found = {};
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
    auto* search = new Search{directory, folder, std::string(mask.substr(1)), {}, {}, false};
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
