// MoveFile: a rename that never replaces an entry, on every file system.
//
// Three ways, strongest first; the run learns which one the medium allows
// from a probe (posix_medium.cpp, LearnRenameWay):
// 1. The no-replace rename (renameat2 with RENAME_NOREPLACE): atomic.
// 2. Where the flag is refused and a file linked under a second name shows
//    as one file (NTFS through ntfs-3g): a hard link to the new name, which
//    fails on a taken name, then the removal of the old name while both
//    still lead to the photo. A run cut between link and removal leaves the
//    photo under two names; a later run ends that move (EndCutMove). A link
//    refused for one entry (a file of another user, with the kernel's
//    protected hard links) moves that entry by the third way.
// 3. Elsewhere (FAT and exFAT through FUSE, sshfs, SMB): the new name is
//    reserved by creating it, which fails on a taken name (O_EXCL, atomic
//    there), and marked as the program's own (kReservationMark); then a plain
//    rename replaces the reservation. Another program creating that name
//    meanwhile finds it taken. A run cut between the two leaves the marked
//    reservation; a later run removes it once old (EndReservation).
// A directory, which Linux links not and which cannot replace a reservation,
// is renamed plainly once its new name is seen free: only an empty directory
// made in between could be replaced, never a photo.
//
// Where the medium removes no name at all, nothing is tried. A change of
// letter case on a folder that ignores case is a rename, as on Windows.
//
// Each way ends in a Result; MoveFile alone turns it into the Windows answer.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

struct Result {
    enum Kind {
        Moved,
        Taken,   // another entry holds the new name
        Refused, // the medium does not offer this way: take the next
        Failed,  // errno `error` says why
        Unsure   // failed where a further number must not be tried
    } kind;
    int error = 0;
};

Result Failure(int error) {
    return {Result::Failed, error};
}

// The destination exists. It is the entry itself only where it is reached
// through other letter case on a folder the probe saw ignore case: then a plain
// rename changes the case, as Windows does. Anything else is taken, a second
// name of the same file too, as on Windows. A plain rename onto another entry
// would replace it, so this never rests on an inode number alone, which FUSE
// file systems such as sshfs give per name and may give again to another.
Result RenameOntoExistingName(const char* from, const char* to) {
    if (strcasecmp(from, to) != 0) return {Result::Taken};
    struct stat source, destination;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0) return Failure(errno);
    if (posixSyscalls.statAt(AT_FDCWD, to, &destination) != 0) return Failure(errno);
    // Other entries: a change of case would replace the one.
    if (!SameFile(source, destination) && source.st_dev != destination.st_dev)
        return {Result::Taken};
    // One file of several names may be two entries on a folder that keeps
    // case, which a plain rename would leave as they are.
    if (SameFile(source, destination) && !S_ISDIR(source.st_mode) && source.st_nlink > 1)
        return {Result::Taken};
    if (folderMedium.letterCase != LetterCase::Ignored) return {Result::Taken};
    return posixSyscalls.rename(from, to) == 0 ? Result{Result::Moved} : Failure(errno);
}

Result RenameNoReplace(const char* from, const char* to) {
    if (posixSyscalls.renameNoReplace(from, to) == 0) return {Result::Moved};
    if (errno == EEXIST) return RenameOntoExistingName(from, to);
    if (NoReplaceRefused(errno)) return {Result::Refused};
    return Failure(errno);
}

// The photo bears both names now; the old one goes while both lead to it.
// Given to another entry meanwhile, the old name is that entry's: it stays,
// and the move is done. Gone already, whenever it went (another run where the
// folder cannot be locked), the move is done too: the new name is the
// photo's last, and is never undone. Where the new name no longer leads to
// the photo (another run moved it on), the old one may be its last: it
// stays. Where the old name cannot go, the new one goes again; should that
// fail too, the photo keeps both names for a later run.
Result RemoveOldName(const char* from, const char* to, const struct stat& linked) {
    struct stat oldName, newName;
    int error = 0;
    if (posixSyscalls.statAt(AT_FDCWD, from, &oldName) != 0) {
        if (errno == ENOENT) return {Result::Moved};
        error = errno;
    } else if (!SameFile(oldName, linked)) {
        return {Result::Moved};
    } else if (posixSyscalls.statAt(AT_FDCWD, to, &newName) != 0 || !SameFile(newName, linked) ||
               newName.st_nlink < 2) {
        return {Result::Unsure};
    } else if (posixSyscalls.unlink(from) == 0 || errno == ENOENT) {
        return {Result::Moved};
    } else {
        error = errno;
    }
    if (posixSyscalls.unlink(to) != 0) return {Result::Unsure};
    return Failure(error);
}

// A directory cannot replace a file, nor a directory that holds entries: it
// is renamed plainly once its new name is seen free. Only an empty directory
// made in between could be replaced, never a photo.
Result RenameDirectory(const char* from, const char* to) {
    struct stat existing;
    if (posixSyscalls.statAt(AT_FDCWD, to, &existing) == 0) return RenameOntoExistingName(from, to);
    if (errno != ENOENT) return Failure(errno);
    if (posixSyscalls.rename(from, to) == 0) return {Result::Moved};
    // A file made under that name meanwhile refuses the directory.
    const int error = errno;
    if (posixSyscalls.statAt(AT_FDCWD, to, &existing) == 0) return {Result::Taken};
    return Failure(error);
}

Result LinkThenRemove(const char* from, const char* to) {
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0) return Failure(errno);
    if (S_ISDIR(source.st_mode)) return RenameDirectory(from, to); // Linux links no directory
    if (posixSyscalls.link(from, to) != 0) {
        if (errno == EEXIST) return RenameOntoExistingName(from, to);
        if (!RefusesLinks(errno)) return Failure(errno);
        return {Result::Refused}; // this entry's refusal: it takes the third way
    }
    struct stat linked;
    if (posixSyscalls.statAt(AT_FDCWD, to, &linked) != 0) {
        // The photo's old name still holds it; the new one cannot be seen.
        if (errno != ENOENT) posixSyscalls.unlink(to);
        return {Result::Unsure};
    }
    if (!SameFile(linked, source)) {
        // The two names do not show one file, as the probe's did: the name
        // just made goes again, never the old one.
        if (posixSyscalls.unlink(to) != 0) return {Result::Unsure};
        folderMedium.renameWay = RenameWay::ReserveThenRename;
        return {Result::Refused};
    }
    return RemoveOldName(from, to, linked);
}

bool ShowsOnlyTheMark(const char* name) {
    struct stat named;
    return posixSyscalls.statAt(AT_FDCWD, name, &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_size == kReservationMarkSize;
}

// The reservation is known as this run's by the file it holds open, not by
// a name or a time read back: still holding only the mark (nobody opened the
// name and wrote to it) and still named (nobody put another entry in its
// place), it is this run's to replace. Where that cannot be read it stays
// for a later run, and the photo is reported. The entry is taken for a file,
// as photos are; a directory refuses to replace it, and is then renamed as
// one.
Result ReserveThenRename(const char* from, const char* to) {
    const int reservation = posixSyscalls.createExclusive(to);
    if (reservation < 0) return errno == EEXIST ? RenameOntoExistingName(from, to) : Failure(errno);
    struct stat reserved;
    const bool marked = posixSyscalls.write(reservation, kReservationMark, kReservationMarkSize) ==
                            kReservationMarkSize &&
                        posixSyscalls.statOpen(reservation, &reserved) == 0;
    const int error = errno;
    posixSyscalls.close(reservation);
    if (!marked) {
        // Unmarked, it would be no reservation a later run knows: it goes
        // again while it is still the empty file just made.
        struct stat made;
        if (posixSyscalls.statAt(AT_FDCWD, to, &made) == 0 && made.st_size == 0 &&
            RemoveJustClosed(to) != 0)
            return {Result::Unsure};
        return Failure(error);
    }
    if (reserved.st_size != kReservationMarkSize || reserved.st_nlink == 0) return {Result::Taken};
    // Until the medium has closed the reservation it may refuse to replace it;
    // meanwhile it must stay as marked, not become another's written into.
    if (RetryWhileBusy([from, to] { return posixSyscalls.rename(from, to); },
                       [to] { return ShowsOnlyTheMark(to); }) == 0)
        return {Result::Moved};
    const int refusal = errno;
    // The reservation goes again while it still holds only the mark. No
    // other run renames onto it, so it is still this run's; its identity is
    // not compared, as sshfs gives a name another inode number after a
    // rename onto it failed on the server. One that cannot go is left to a
    // later run, and no further number is tried: each would leave one more.
    if (ShowsOnlyTheMark(to) && RemoveJustClosed(to) != 0) return {Result::Unsure};
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) == 0 && S_ISDIR(source.st_mode))
        return RenameDirectory(from, to);
    return Failure(refusal);
}

Result Move(const char* from, const char* to) {
    if (folderMedium.renameWay == RenameWay::Unknown ||
        folderMedium.renameWay == RenameWay::NoReplace) {
        const Result result = RenameNoReplace(from, to);
        if (result.kind != Result::Refused) return result;
        // Where no probe told, or the medium refuses the flag after the
        // probe took it: the third way holds everywhere.
        folderMedium.renameWay = RenameWay::ReserveThenRename;
    }
    if (folderMedium.renameWay == RenameWay::None) return Failure(EPERM);
    if (folderMedium.renameWay == RenameWay::LinkThenRemove) {
        const Result result = LinkThenRemove(from, to);
        if (result.kind != Result::Refused) return result;
    }
    return ReserveThenRename(from, to);
}

} // namespace

BOOL MoveFile(const char* existingName, const char* newName) {
    const Result result = Move(existingName, newName);
    switch (result.kind) {
    case Result::Moved:
        return 1;
    case Result::Taken:
        SetLastError(ERROR_ALREADY_EXISTS);
        break;
    case Result::Failed:
        SetLastError(ErrorFromErrno(result.error));
        break;
    case Result::Refused: // never left over: the third way takes every entry
    case Result::Unsure:
        SetLastError(ERROR_GEN_FAILURE);
        break;
    }
    return 0;
}

DWORD GetFileAttributes(const char* name) {
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, name, &status) != 0) {
        FailWithErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
