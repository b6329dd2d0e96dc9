// The system-call table that every call of the Linux layer goes through, so
// that a test can make any of them fail; what an errno says of the medium;
// and the retry of a call on an entry an SMB server still holds open.
#include "posix_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/syscall.h>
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
int CreateExclusive(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}
int OpenFile(const char* path) {
    return open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int KernelTimeZone(struct timezone* zone) {
    return static_cast<int>(syscall(SYS_gettimeofday, nullptr, zone));
}
int OpenMountTable() {
    return open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
}

} // namespace

PosixSyscalls posixSyscalls = {
    .openDirectory = OpenDirectory,
    .close = ::close,
    .flock = ::flock,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .statAt = StatAt,
    .renameNoReplace = RenameNoReplace,
    .unlink = ::unlink,
    .rename = ::rename,
    .createExclusive = CreateExclusive,
    .openFile = OpenFile,
    .statOpen = ::fstat,
    .read = ::read,
    .write = ::write,
    .statfs = ::statfs,
    .kernelTimeZone = KernelTimeZone,
    .openMountTable = OpenMountTable,
    .pause = ::usleep,
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NoReplaceRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool RefusesRemoval(int error) {
    return error == EPERM || error == EACCES || error == EROFS;
}

int RetryWhileBusy(const std::function<int()>& call, const std::function<bool()>& stillSo) {
    // Waits of 1, 2, 4 ... 512 ms: about a second in all.
    for (useconds_t wait = 1000;; wait *= 2) {
        const int result = call();
        if (result == 0 || errno != EBUSY || wait > 512'000) return result;
        posixSyscalls.pause(wait);
        if (stillSo != nullptr && !stillSo()) {
            errno = EBUSY; // the call's own answer, which stillSo's calls may have changed
            return -1;
        }
    }
}

int RemoveJustClosed(const char* path) {
    return RetryWhileBusy([path] { return posixSyscalls.unlink(path); });
}
