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
//    leaves the photo under two names; a later search removes one.
//    A link refused for one entry (a file of another user, with the kernel's
//    protected hard links) moves that entry by the third way and keeps this
//    way for the others.
// 3. Where links are refused too (FAT and exFAT through FUSE, SFTP servers
//    without hard links, SMB): the new name is reserved by creating it, which
//    fails on a taken name (O_EXCL, atomic there), as an empty file; then a
//    plain rename replaces the reservation. Another program creating that
//    name meanwhile finds it taken. A run cut between the two leaves the empty
//    reservation under a name the renaming gives; a later search removes it.
// A directory, which Linux links not and which cannot replace a reservation,
// is renamed plainly once its new name is seen free: only an empty directory
// made in between could be replaced, never a photo.
//
// A change of letter case on a folder that ignores case is a rename, as on
// Windows, and counts only where the folder then lists the new spelling.
//
// Each way ends in a Result; MoveFile alone turns it into the Windows answer.
#include "posix_internal.h"

#include <cctype>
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
        Taken,    // another entry holds the new name
        Refused,  // the medium does not offer this way: take the next
        Failed,   // errno `error` says why
        Unsure,   // failed where a further number must not be tried
        Unchanged // a change of letter case alone that the medium cannot make
    } kind;
    int error = 0;
};

Result Failure(int error) {
    return {Result::Failed, error};
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

enum class Listing { Listed, NotListed, Unreadable };

// Whether the folder of `path` lists an entry of exactly that name.
Listing ListsExactly(const char* path) {
    const std::string folder(path, BaseName(path));
    DIR* directory = posixSyscalls.opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return Listing::Unreadable;
    const dirent* entry;
    do {
        errno = 0;
        entry = posixSyscalls.readdir(directory);
    } while (entry != nullptr && std::strcmp(entry->d_name, BaseName(path)) != 0);
    const int error = errno;
    posixSyscalls.closedir(directory);
    if (entry != nullptr) return Listing::Listed;
    return error == 0 ? Listing::NotListed : Listing::Unreadable;
}

// Whether the folder of `path` finds its entries by names in any letter case:
// seen once per run by making an entry in lower case and looking it up in
// upper case, which no other run or program can disturb. A folder where that
// cannot be seen is taken to keep case: a rename onto a name of another entry
// would replace it.
bool FolderIgnoresCase(const char* path) {
    if (folderMedium.letterCase == LetterCase::Unknown) {
        std::string probe;
        if (!MakeProbe(std::string(path, BaseName(path)), probe)) return false;
        std::string upper = probe;
        const std::size_t base = upper.size() - std::strlen(BaseName(probe.c_str()));
        for (std::size_t i = base; i < upper.size(); ++i)
            upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
        struct stat status;
        folderMedium.letterCase = posixSyscalls.statAt(AT_FDCWD, upper.c_str(), &status) == 0
                                      ? LetterCase::Ignored
                                      : LetterCase::Kept;
        RemoveJustClosed(probe.c_str());
    }
    return folderMedium.letterCase == LetterCase::Ignored;
}

// Changes the letter case of an entry's name on a folder that ignores case.
// Whether the medium changes it at all is seen once per run, by the folder's
// listing after the first such rename.
Result ChangeLetterCase(const char* from, const char* to) {
    if (folderMedium.caseChanges == CaseChanges::HaveNoEffect) return {Result::Unchanged};
    if (posixSyscalls.rename(from, to) != 0) return Failure(errno);
    if (folderMedium.caseChanges == CaseChanges::Unknown) {
        const Listing listing = ListsExactly(to);
        if (listing == Listing::Unreadable) return {Result::Moved};
        folderMedium.caseChanges =
            listing == Listing::Listed ? CaseChanges::TakeEffect : CaseChanges::HaveNoEffect;
    }
    return {folderMedium.caseChanges == CaseChanges::TakeEffect ? Result::Moved
                                                                : Result::Unchanged};
}

// The destination exists, yet it may be the entry itself: reached through
// other letter case on a folder that ignores case (then a plain rename
// changes the case, as Windows does), or a second name of the same file
// (then the old name goes). Anything else is taken. A plain rename or a
// removal loses an entry where the two are not one, so neither rests on an
// inode number alone, which FUSE file systems such as sshfs give per name
// and may give again to another: the change of case needs a folder seen to
// ignore case, the removal a file that shows two links.
Result RenameOntoExistingName(const char* from, const char* to) {
    struct stat source, destination;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0 ||
        posixSyscalls.statAt(AT_FDCWD, to, &destination) != 0)
        return {Result::Taken};
    if (strcasecmp(from, to) == 0) {
        // A file of several names may be a second entry on a folder that
        // keeps case, which a plain rename would leave as it is.
        const bool itself =
            (SameFile(source, destination) ? S_ISDIR(source.st_mode) || source.st_nlink == 1
                                           : source.st_dev == destination.st_dev) &&
            FolderIgnoresCase(to);
        if (itself) return ChangeLetterCase(from, to);
    } else if (SameFile(source, destination) && !S_ISDIR(source.st_mode) && source.st_nlink >= 2) {
        return posixSyscalls.unlink(from) == 0 ? Result{Result::Moved} : Result{Result::Unsure};
    }
    return {Result::Taken};
}

Result RenameNoReplace(const char* from, const char* to) {
    if (posixSyscalls.renameNoReplace(from, to) == 0) return {Result::Moved};
    if (errno == EEXIST) return RenameOntoExistingName(from, to);
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP)
        return {Result::Refused};
    return Failure(errno);
}

// The photo bears both names now. The old one goes only if it still leads to
// the same file and that file still shows both names: given to another entry
// meanwhile, or left as the photo's only name, removing it would lose that
// entry. Gone already, whenever it went (another run where the folder
// cannot be locked), the move is done: the new name is the photo's last, and
// is never undone. Where the old name stays and cannot go, the new one goes
// again; should that fail too, the photo keeps both names for a later search.
Result RemoveOldName(const char* from, const char* to, const struct stat& linked) {
    struct stat oldName;
    int error = 0;
    if (posixSyscalls.statAt(AT_FDCWD, from, &oldName) != 0)
        error = errno;
    else if (!SameFile(oldName, linked) || oldName.st_nlink < 2 || posixSyscalls.unlink(from) == 0)
        return {Result::Moved};
    else
        error = errno;
    if (error == ENOENT) return {Result::Moved};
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

bool RefusesLinks(int error) {
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK;
}

// Whether a refused link concerns this entry alone: with protected hard
// links, a file of another user, or an entry that is no regular file.
bool LinkRefusedForThisEntry(const struct stat& source) {
    return !S_ISREG(source.st_mode) || (source.st_uid != geteuid() && geteuid() != 0);
}

Result LinkThenRemove(const char* from, const char* to) {
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) != 0) return Failure(errno);
    if (S_ISDIR(source.st_mode)) return RenameDirectory(from, to); // Linux links no directory
    if (posixSyscalls.link(from, to) != 0) {
        if (errno == EEXIST) return RenameOntoExistingName(from, to);
        if (!RefusesLinks(errno)) return Failure(errno);
        if (!LinkRefusedForThisEntry(source)) folderMedium.renameWay = RenameWay::ReserveThenRename;
        return {Result::Refused};
    }
    struct stat linked;
    if (posixSyscalls.statAt(AT_FDCWD, to, &linked) != 0) {
        // The photo's old name still holds it; the new one cannot be seen.
        if (errno != ENOENT) posixSyscalls.unlink(to);
        return {Result::Unsure};
    }
    if (!SameFile(linked, source)) {
        // The file system does not show one file under two names (sshfs
        // gives each name an inode number of its own): the name just made
        // goes again, never the old one.
        if (posixSyscalls.unlink(to) != 0) return {Result::Unsure};
        folderMedium.renameWay = RenameWay::ReserveThenRename;
        return {Result::Refused};
    }
    return RemoveOldName(from, to, linked);
}

bool ShowsEmptyFile(const char* name) {
    struct stat named;
    return posixSyscalls.statAt(AT_FDCWD, name, &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_size == 0;
}

// The reservation is known as this run's by the file it holds open, not by
// a name or a time read back: still empty (nobody opened the name and wrote
// to it) and still named (nobody put another entry in its place), it is
// this run's to replace. Where that cannot be read it stays, empty, for a
// later search, and the photo is reported. The entry is taken for a file, as
// photos are; a directory refuses to replace it, and is then renamed as one.
Result ReserveThenRename(const char* from, const char* to) {
    const int reservation = posixSyscalls.createExclusive(to);
    if (reservation < 0) return errno == EEXIST ? RenameOntoExistingName(from, to) : Failure(errno);
    struct stat reserved;
    const bool described = posixSyscalls.statOpen(reservation, &reserved) == 0;
    posixSyscalls.close(reservation);
    if (!described) return {Result::Unsure};
    if (reserved.st_size != 0 || reserved.st_nlink == 0) return {Result::Taken};
    // Until the medium has closed the reservation it may refuse to replace it;
    // meanwhile it must stay an empty file, not become another's written into.
    if (RetryWhileBusy([from, to] { return posixSyscalls.rename(from, to); },
                       [to] { return ShowsEmptyFile(to); }) == 0)
        return {Result::Moved};
    const int error = errno;
    // The reservation goes again while it is still an empty file. No other
    // run renames onto it, so it is still this run's; its identity is not
    // compared, as sshfs gives a name another inode number after a rename
    // onto it failed on the server. One that cannot go is left to a later
    // search, and no further number is tried: each would leave one more.
    if (ShowsEmptyFile(to) && RemoveJustClosed(to) != 0) return {Result::Unsure};
    struct stat source;
    if (posixSyscalls.statAt(AT_FDCWD, from, &source) == 0 && S_ISDIR(source.st_mode))
        return RenameDirectory(from, to);
    return Failure(error);
}

// Whether the medium shows a file linked under a second name as one file,
// so that the link way can know its own link. Tried on an entry of the
// layer's own, never on a photo: where the answer is no, the name just made
// has to go again, and on a medium whose inode numbers cannot tell (sshfs)
// another run may meanwhile have moved that name away and given it to
// another photo.
bool LinksShowOneFile(const char* to) {
    std::string probe;
    if (!MakeProbe(std::string(to, BaseName(to)), probe)) return false;
    const std::string second = probe.substr(0, probe.size() - 4) + "1.jpg";
    bool oneFile = false;
    if (posixSyscalls.link(probe.c_str(), second.c_str()) == 0) {
        struct stat first, linked;
        oneFile = posixSyscalls.statAt(AT_FDCWD, probe.c_str(), &first) == 0 &&
                  posixSyscalls.statAt(AT_FDCWD, second.c_str(), &linked) == 0 &&
                  SameFile(first, linked);
        posixSyscalls.unlink(second.c_str());
    }
    RemoveJustClosed(probe.c_str());
    return oneFile;
}

Result Move(const char* from, const char* to) {
    if (folderMedium.renameWay == RenameWay::NoReplace) {
        const Result result = RenameNoReplace(from, to);
        if (result.kind != Result::Refused) return result;
        folderMedium.renameWay =
            LinksShowOneFile(to) ? RenameWay::LinkThenRemove : RenameWay::ReserveThenRename;
    }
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
    case Result::Unchanged:
        SetLastError(ERROR_NOT_SUPPORTED);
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
