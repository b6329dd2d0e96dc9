// MoveWithoutReplacing on Linux: a rename that never replaces an entry, on
// every file system, in one of two ways, as the run's probe learnt
// (posix_medium.cpp):
// 1. The no-replace rename (renameat2 with RENAME_NOREPLACE): atomic.
// 2. Where the medium refuses that flag (FAT and exFAT through FUSE, sshfs,
//    SMB, NTFS through ntfs-3g): the new name is reserved by creating it,
//    which fails on a taken name (O_EXCL, atomic there), and marked as the
//    program's own (kReservationMark); then a plain rename replaces the
//    reservation. Another program creating that name meanwhile finds it
//    taken. A run cut between the two leaves the marked reservation, which a
//    later run removes once old (RemoveStaleReservation); cut before the
//    mark, it leaves an empty file named as ours, which stays.
// A directory, which cannot replace a reservation, is renamed plainly once
// the reservation is gone again and its new name is seen free: only an empty
// directory made in between could be replaced, never a photo. Where the
// medium removes no name at all, nothing is tried. errno becomes a MoveResult
// here and nowhere else, and is kept beside it for the report.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

MoveResult ResultOfErrno(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY: // a directory with entries holds the name
        return MoveResult::Taken;
    case ENOENT:
    case ENOTDIR:
        return MoveResult::Gone;
    case EBUSY: // an SMB server still holds the file open; a mount point
    case ETXTBSY:
        return MoveResult::InUse;
    case EACCES:
    case EPERM:
    case EROFS:
        return MoveResult::Denied;
    case ENAMETOOLONG:
        return MoveResult::TooLong;
    case EILSEQ:
    case EINVAL:
        return MoveResult::BadName;
    default:
        return MoveResult::Unknown;
    }
}

MoveOutcome FromErrno(int error) {
    return {ResultOfErrno(error), error};
}

// The destination exists. It is the entry itself only where it is reached
// through other letter case on a folder that ignores case: then a plain
// rename changes the case, as Windows does. Anything else is taken, a second
// name of the same file too. A plain rename onto another entry would replace
// it, so this never rests on an inode number alone, which FUSE file systems
// such as sshfs give per name and may give again to another.
MoveOutcome RenameOntoExistingName(const char* from, const char* to, const Medium& medium) {
    if (!medium.ignoresCase || strcasecmp(from, to) != 0) return MoveResult::Taken;
    struct stat source, destination;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0) return FromErrno(errno);
    if (posixSyscalls.statAt(AT_FDCWD, to, &destination) != 0) return FromErrno(errno);
    // Other entries: a change of case would replace the one. (FUSE media
    // may give each spelling of one name an inode number of its own.) Where
    // the folder ignores case the two spellings are one entry, though the
    // file may have other names too.
    if (!SameFile(source, destination) && source.st_dev != destination.st_dev)
        return MoveResult::Taken;
    return posixSyscalls.rename(from, to) == 0 ? MoveResult::Done : FromErrno(errno);
}

// A directory cannot replace a file, nor a directory that holds entries: it
// is renamed plainly once its new name is seen free.
MoveOutcome RenameDirectory(const char* from, const char* to, const Medium& medium) {
    struct stat existing;
    if (posixSyscalls.statAt(AT_FDCWD, to, &existing) == 0)
        return RenameOntoExistingName(from, to, medium);
    if (errno != ENOENT) return FromErrno(errno);
    if (posixSyscalls.rename(from, to) == 0) return MoveResult::Done;
    // A file made under that name meanwhile refuses the directory.
    const int error = errno;
    if (posixSyscalls.statAt(AT_FDCWD, to, &existing) == 0) return MoveResult::Taken;
    return FromErrno(error);
}

bool ShowsOnlyTheMark(const char* name) {
    struct stat named;
    return posixSyscalls.statAt(AT_FDCWD, name, &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_size == kReservationMarkSize;
}

// The reservation is known as this run's by the file it holds open, not by
// a name or a time read back: still holding only the mark (nobody opened the
// name and wrote to it) and still named (nobody put another entry in its
// place), it is this run's to replace. After a failed rename it goes only
// as RemoveIfItHolds proves it this run's: on a folder two computers share,
// another run may have put its photo under that name meanwhile.
MoveOutcome ReserveThenRename(const char* from, const char* to, const Medium& medium) {
    const int reservation = posixSyscalls.createExclusive(to);
    if (reservation < 0) {
        // sshfs answers EPERM, not EEXIST, where the server finds the name
        // taken: a name there now is taken, whatever the answer.
        const int error = errno;
        struct stat existing;
        if (error == EEXIST || posixSyscalls.statAt(AT_FDCWD, to, &existing) == 0)
            return RenameOntoExistingName(from, to, medium);
        return FromErrno(error);
    }
    struct stat reserved;
    const bool marked = posixSyscalls.write(reservation, kReservationMark, kReservationMarkSize) ==
                            kReservationMarkSize &&
                        posixSyscalls.statOpen(reservation, &reserved) == 0;
    const int error = errno;
    posixSyscalls.close(reservation);
    if (!marked) {
        // Unmarked, it would be no reservation a later run knows: it goes
        // again while it is still the empty file just made.
        RemoveIfItHolds(to, "");
        return FromErrno(error);
    }
    if (reserved.st_size != kReservationMarkSize || reserved.st_nlink == 0)
        return MoveResult::Taken;
    // Until the medium has closed the reservation it may refuse to replace it;
    // meanwhile it must stay as marked, not become another's written into.
    if (RetryWhileBusy([from, to] { return posixSyscalls.rename(from, to); },
                       [to] { return ShowsOnlyTheMark(to); }) == 0)
        return MoveResult::Done;
    const int refusal = errno;
    const Claim left = RemoveIfItHolds(to, kReservationMark);
    // The photo moved meanwhile: another run on the folder named it.
    if (refusal == ENOENT) return MoveResult::Gone;
    // Written into meanwhile, or another's photo now, the name is taken.
    if (left == Claim::PutBack || left == Claim::Stranded) return MoveResult::Taken;
    if (left == Claim::NotClaimed) return FromErrno(refusal);
    // A directory cannot replace the reservation: it is renamed as one.
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) == 0 && S_ISDIR(source.st_mode))
        return RenameDirectory(from, to, medium);
    return FromErrno(refusal);
}

} // namespace

MoveOutcome MoveWithoutReplacing(const NameString& from, const NameString& to,
                                 const Medium& medium) {
    switch (medium.renameWay) {
    case RenameWay::NoReplace:
        if (posixSyscalls.renameNoReplace(from.c_str(), to.c_str()) == 0) return MoveResult::Done;
        if (errno == EEXIST) return RenameOntoExistingName(from.c_str(), to.c_str(), medium);
        // A medium may refuse the flag for some entries after the probe
        // took it: the reservation holds everywhere.
        if (!NoReplaceRefused(errno)) return FromErrno(errno);
        return ReserveThenRename(from.c_str(), to.c_str(), medium);
    case RenameWay::ReserveThenRename:
        return ReserveThenRename(from.c_str(), to.c_str(), medium);
    case RenameWay::None:
        break;
    }
    return MoveResult::Denied;
}
