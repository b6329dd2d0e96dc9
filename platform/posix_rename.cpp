// MoveFile: a rename that never replaces an entry, on every file system.
//
// Three ways, strongest first; a way that the file system refuses is not
// tried again in the same run:
// 1. The no-replace rename (renameat2 with RENAME_NOREPLACE): atomic.
// 2. Where the flag is refused (NTFS through ntfs-3g, sshfs, older kernels):
//    a hard link to the new name, which fails on a taken name, then the
//    removal of the old name while it still leads to the same file. The link
//    counts only where the new name shows the file just linked: sshfs gives
//    every name an inode number of its own, so there the new name goes again
//    and the run takes the third way. A run cut between link and removal
//    leaves the photo under two names; the next search removes one.
//    A link refused for one entry (a directory; a file of another user, with
//    the kernel's protected hard links) moves that entry by the third way
//    and keeps this way for the others.
// 3. Where links are refused too (FAT and exFAT through FUSE, SFTP servers
//    without hard links): the new name is reserved by creating it, which
//    fails on a taken name (O_EXCL, atomic there), as an empty entry of the
//    entry's kind marked by its time; then a plain rename replaces the
//    reservation. Another program creating that name meanwhile finds it
//    taken. A run cut between the two leaves the reservation; the next
//    search removes it.
//
// A change of letter case on a folder that ignores case is a rename, as on
// Windows.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

enum class RenameWay { NoReplace, LinkThenRemove, ReserveThenRename };
RenameWay renameWay = RenameWay::NoReplace;
// Seen in this run: the folder finds its entries by names in any letter case.
bool folderIgnoresCase = false;

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Whether the folder of `path` lists no entry of exactly that name although
// the name leads to one: the folder then ignores letter case. Needed where
// the file system gives one entry other inode numbers under other spellings
// (FUSE). A folder that cannot be read to its end is taken to keep case: a
// rename onto a name of another entry would replace it.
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
    SetLastError(ERROR_ALREADY_EXISTS);
    return 0;
}

// A failure that the renaming never reads as a taken name, so that no
// further number is tried.
BOOL FailForGood() {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
}

// The destination exists, yet it may be the entry itself: reached through
// other letter case on a folder that ignores case (then a plain rename
// changes the case, as Windows does), or a second name of the same file
// (then the old name goes). Anything else is taken.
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
        return posixSyscalls.unlink(from) == 0 ? 1 : FailForGood();
    }
    return FailAsTaken();
}

bool RefusesNoReplace(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool RefusesLinks(int error) {
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK;
}

// Whether a refused link concerns this entry alone: Linux links no
// directory, and with protected hard links no file of another user.
bool LinkRefusedForThisEntry(const struct stat& source) {
    return !S_ISREG(source.st_mode) || (source.st_uid != geteuid() && geteuid() != 0);
}

// Makes the reservation of `to`, an empty entry of the photo's kind, and
// gives it open; -1 with errno where it cannot.
int Reserve(const char* to, bool directory) {
    if (!directory) return posixSyscalls.createExclusive(to);
    if (posixSyscalls.makeDirectory(to) != 0) return -1;
    const int reservation = posixSyscalls.openDirectory(to);
    if (reservation < 0) {
        const int error = errno;
        RemoveReservation(to, true);
        errno = error;
    }
    return reservation;
}

enum class Reservation { Held, Taken, Unknown };

// Whether `path` is still the reservation `reserved` describes: the same
// entry, still empty. Another program that opened it meanwhile without
// O_EXCL and wrote to it, or put an entry of its own in its place, owns the
// name now. An empty entry of the same kind that shows another identity may
// be either: unknown, so that no further number is tried on a medium whose
// identities do not hold.
Reservation CheckReservation(const char* path, const struct stat& reserved) {
    struct stat named;
    if (posixSyscalls.statAt(AT_FDCWD, path, &named) != 0) return Reservation::Unknown;
    if (S_ISDIR(named.st_mode) != S_ISDIR(reserved.st_mode) ||
        (!S_ISDIR(named.st_mode) && named.st_size != 0))
        return Reservation::Taken;
    return SameFile(named, reserved) ? Reservation::Held : Reservation::Unknown;
}

// The reservation is known as this run's by the entry it holds open, not by
// the mark: a medium may not read back the time it was given (FAT through
// fusefat shifts it by the zone). The mark only lets the next search tell
// a reservation that a cut run left. The entry is let go before the rename,
// so that a FUSE file system need not hide a replaced open file. Where the
// check cannot be made the reservation stays for the next search, and the
// photo is reported.
BOOL RenameOntoReservation(const char* from, const char* to, int reservation, bool directory) {
    struct stat reserved;
    const bool marked = posixSyscalls.setWriteTimeOf(reservation, kReservationTime) == 0;
    const int markError = errno;
    Reservation check = Reservation::Unknown;
    if (marked && posixSyscalls.statOpen(reservation, &reserved) == 0)
        check = CheckReservation(to, reserved);
    close(reservation);
    if (!marked) {
        RemoveReservation(to, directory);
        errno = markError;
        return FailWithErrno();
    }
    if (check == Reservation::Taken) return FailAsTaken();
    if (check == Reservation::Unknown) return FailForGood();
    if (posixSyscalls.rename(from, to) == 0) return 1;
    const int error = errno;
    if (CheckReservation(to, reserved) == Reservation::Held) RemoveReservation(to, directory);
    errno = error;
    return FailWithErrno();
}

BOOL ReserveThenRename(const char* from, const char* to) {
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0) return FailWithErrno();
    // A directory replaces only a directory, and a file only a file.
    const bool directory = S_ISDIR(source.st_mode);
    const int reservation = Reserve(to, directory);
    if (reservation < 0)
        return errno == EEXIST ? RenameOntoExistingName(from, to) : FailWithErrno();
    return RenameOntoReservation(from, to, reservation, directory);
}

// Back to the one name the photo had, after a link-then-remove stopped while
// the old name still stood. Should that fail too, the photo keeps both names
// until the next search.
BOOL UndoLink(const char* to, int error) {
    if (posixSyscalls.unlink(to) != 0) return FailForGood();
    errno = error;
    return FailWithErrno();
}

// The photo bears both names now. The old one goes only if it still leads to
// the same file: given to another entry meanwhile, removing it would lose
// that entry. Gone already, whenever it went (another run where the folder
// cannot be locked), the move is done: the new name is the photo's last.
BOOL RemoveOldName(const char* from, const char* to, const struct stat& linked) {
    struct stat oldName;
    if (posixSyscalls.statAt(AT_FDCWD, from, &oldName) != 0)
        return errno == ENOENT ? 1 : UndoLink(to, errno);
    if (!SameFile(oldName, linked)) return 1;
    if (posixSyscalls.unlink(from) == 0 || errno == ENOENT) return 1;
    return UndoLink(to, errno);
}

// Gives 1 or 0 as MoveFile does, or -1 where the third way must move it.
int LinkThenRemove(const char* from, const char* to) {
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0) return FailWithErrno();
    if (posixSyscalls.link(from, to) != 0) {
        if (errno == EEXIST) return RenameOntoExistingName(from, to);
        if (!RefusesLinks(errno)) return FailWithErrno();
        if (!LinkRefusedForThisEntry(source)) renameWay = RenameWay::ReserveThenRename;
        return -1;
    }
    struct stat linked;
    if (posixSyscalls.statAt(AT_FDCWD, to, &linked) != 0) {
        // The photo's old name still holds it; the new one cannot be seen.
        const int error = errno;
        if (errno != ENOENT) posixSyscalls.unlink(to);
        errno = error;
        return FailForGood();
    }
    if (!SameFile(linked, source)) {
        // The file system does not show one file under two names: the name
        // just made goes again, never the old one.
        if (posixSyscalls.unlink(to) != 0) return FailForGood();
        renameWay = RenameWay::ReserveThenRename;
        return -1;
    }
    return RemoveOldName(from, to, linked);
}

} // namespace

void ForgetRefusedRenameWays() {
    renameWay = RenameWay::NoReplace;
    folderIgnoresCase = false;
}

BOOL MoveFile(const char* existingName, const char* newName) {
    if (renameWay == RenameWay::NoReplace) {
        if (posixSyscalls.renameNoReplace(existingName, newName) == 0) return 1;
        if (errno == EEXIST) return RenameOntoExistingName(existingName, newName);
        if (!RefusesNoReplace(errno)) return FailWithErrno();
        renameWay = RenameWay::LinkThenRemove;
    }
    if (renameWay == RenameWay::LinkThenRemove) {
        const int linked = LinkThenRemove(existingName, newName);
        if (linked >= 0) return linked;
    }
    return ReserveThenRename(existingName, newName);
}

DWORD GetFileAttributes(const char* name) {
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, name, &status) != 0) {
        FailWithErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
