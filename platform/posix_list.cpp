// The listing of a folder's "*.jpg" entries on Linux.
//
// The suffix matches in any letter case, as on Windows; there are no 8.3
// short names. Each entry is described with lstat, so a symbolic link is
// never followed and is listed as a link; an entry gone since readdir gave
// it is skipped. The listing lists, and changes nothing.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

bool ListJpegEntries(const NameString&, const std::function<void(const FolderEntry&)>& each,
                     SystemError& failure) {
    constexpr char kSuffix[] = ".jpg";
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    DIR* directory = posixSyscalls.opendir(".");
    if (directory == nullptr) {
        failure = errno;
        return false;
    }
    for (;;) {
        // A null from readdir is the end of the folder or an error: errno,
        // cleared before each call, tells which.
        errno = 0;
        const dirent* found = posixSyscalls.readdir(directory);
        if (found == nullptr) break;
        const std::size_t length = std::strlen(found->d_name);
        if (length < kSuffixLength ||
            strcasecmp(found->d_name + length - kSuffixLength, kSuffix) != 0)
            continue;
        FolderEntry entry;
        entry.name = {found->d_name, length};
        struct stat status;
        if (posixSyscalls.statAt(dirfd(directory), found->d_name, &status) == 0) {
            entry.lastWrite = FileTimeOf(status.st_mtim);
            entry.nanoseconds = static_cast<std::uint8_t>(status.st_mtim.tv_nsec % 100);
            entry.size = static_cast<std::uint64_t>(status.st_size);
            entry.isDirectory = S_ISDIR(status.st_mode);
            entry.isLink = S_ISLNK(status.st_mode);
        } else if (errno == ENOENT) {
            continue;
        }
        each(entry);
    }
    failure = errno;
    posixSyscalls.closedir(directory);
    return failure == 0;
}
