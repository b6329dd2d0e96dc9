// What the layer learns of the current folder's medium, and the ends of what
// a stopped run left there, on Linux.
//
// One probe per run, made only where something needs it: an empty file of
// the layer's own, named outside "*.jpg" so that no search takes it for a
// photo. Its time is the medium's clock now; looking it up in upper case
// shows whether the folder ignores letter case; moving it shows which way of
// renaming the medium allows, and whether it removes a name at all. It goes
// again at once. A probe a stopped run left is moved aside to a second name
// and goes once old, so that a folder never holds more than two, and one
// where nothing can be removed never more than the one it first kept.
#include "platform.h"
#include "posix_internal.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr char kProbeName[] = ".photo-rename-probe";
constexpr char kProbeAsideName[] = ".photo-rename-probe-aside";
// Where both probe names are taken the medium's clock cannot be read, so the
// older one goes once a day old by this computer's clock: no run takes a day
// between making a probe and removing it.
constexpr time_t kStuckProbeSeconds = 24 * 60 * 60;
constexpr int kProbeWaits = 10;
constexpr useconds_t kProbeWaitMicroseconds = 20'000;

bool IsFree(const std::string& path) {
    struct stat status;
    return posixSyscalls.statAt(AT_FDCWD, path.c_str(), &status) != 0 && errno == ENOENT;
}

enum class Probe { Made, NotMade, RemovalRefused };

// Makes the probe at `probe` and describes it. One already there (a stopped
// run's, or another computer's run probing this moment) is moved aside
// first: where even that is refused, the medium removes no name.
Probe MakeProbe(const std::string& probe, const std::string& aside, struct stat& made) {
    for (int waits = 0, movedAside = 0;;) {
        const int file = posixSyscalls.createExclusive(probe.c_str());
        if (file >= 0) {
            const bool described = posixSyscalls.statOpen(file, &made) == 0;
            posixSyscalls.close(file);
            if (described) return Probe::Made;
            RemoveJustClosed(probe.c_str());
            return Probe::NotMade;
        }
        if (errno != EEXIST || movedAside > 0) return Probe::NotMade;
        // Another computer's run probing this moment removes its probe
        // within milliseconds.
        if (waits++ < kProbeWaits) {
            usleep(kProbeWaitMicroseconds);
            continue;
        }
        // A stopped run's: moved aside. Where a probe is under both names, a
        // run stopped in its link test: one of its two names goes.
        struct stat stuck, existing;
        if (posixSyscalls.statAt(AT_FDCWD, aside.c_str(), &stuck) == 0) {
            if (posixSyscalls.statAt(AT_FDCWD, probe.c_str(), &existing) == 0 &&
                SameFile(existing, stuck) && existing.st_nlink == 2) {
                if (posixSyscalls.unlink(probe.c_str()) != 0) return Probe::NotMade;
                continue;
            }
            if (std::time(nullptr) - stuck.st_mtim.tv_sec < kStuckProbeSeconds ||
                RemoveJustClosed(aside.c_str()) != 0)
                return Probe::NotMade;
        } else if (errno != ENOENT) {
            return Probe::NotMade;
        }
        if (RetryWhileBusy([&] { return posixSyscalls.rename(probe.c_str(), aside.c_str()); }) != 0)
            return RefusesRemoval(errno) ? Probe::RemovalRefused : Probe::NotMade;
        ++movedAside;
    }
}

// Which way renames without replacing here, tried on the probe, which ends
// up at `at`: the no-replace rename; else, where the medium removes a name
// (a plain rename of the probe shows it, leaving no second name behind), a
// link where both names then show one file (sshfs gives each name an inode
// number of its own); else a reservation.
RenameWay TryRenameWays(const std::string& probe, const std::string& aside, std::string& at) {
    at = probe;
    if (!IsFree(aside)) return RenameWay::Unknown;
    if (posixSyscalls.renameNoReplace(probe.c_str(), aside.c_str()) == 0) {
        at = aside;
        return RenameWay::NoReplace;
    }
    if (!NoReplaceRefused(errno))
        return RefusesRemoval(errno) ? RenameWay::None : RenameWay::Unknown;
    if (RetryWhileBusy([&] { return posixSyscalls.rename(probe.c_str(), aside.c_str()); }) != 0)
        return RefusesRemoval(errno) ? RenameWay::None : RenameWay::Unknown;
    at = aside;
    if (posixSyscalls.link(aside.c_str(), probe.c_str()) != 0)
        return RefusesLinks(errno) ? RenameWay::ReserveThenRename : RenameWay::Unknown;
    struct stat first, second;
    const bool oneFile = posixSyscalls.statAt(AT_FDCWD, aside.c_str(), &first) == 0 &&
                         posixSyscalls.statAt(AT_FDCWD, probe.c_str(), &second) == 0 &&
                         SameFile(first, second);
    if (posixSyscalls.unlink(probe.c_str()) != 0) return RenameWay::None;
    return oneFile ? RenameWay::LinkThenRemove : RenameWay::ReserveThenRename;
}

std::string InUpperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

enum class Listing { Listed, NotListed, Unreadable };

// Whether `folder` lists an entry of exactly the name `name`.
Listing ListsExactly(const std::string& folder, const char* name) {
    DIR* directory = posixSyscalls.opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return Listing::Unreadable;
    const dirent* entry;
    do {
        errno = 0;
        entry = posixSyscalls.readdir(directory);
    } while (entry != nullptr && std::strcmp(entry->d_name, name) != 0);
    const int error = errno;
    posixSyscalls.closedir(directory);
    if (entry != nullptr) return Listing::Listed;
    return error == 0 ? Listing::NotListed : Listing::Unreadable;
}

// Learns what FolderMedium holds, once per run, by the probe in `folder`
// (with a closing '/', or empty).
void LearnFolderMedium(const std::string& folder) {
    if (folderMedium.learnt) return;
    folderMedium.learnt = true;
    const std::string probe = folder + kProbeName;
    const std::string aside = folder + kProbeAsideName;
    struct stat made;
    switch (MakeProbe(probe, aside, made)) {
    case Probe::RemovalRefused:
        folderMedium.renameWay = RenameWay::None;
        return;
    case Probe::NotMade:
        return;
    case Probe::Made:
        break;
    }
    folderMedium.clock = made.st_mtim.tv_sec;
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, aside.c_str(), &status) == 0 && OldEnough(status.st_mtim))
        RemoveJustClosed(aside.c_str());
    folderMedium.letterCase =
        posixSyscalls.statAt(AT_FDCWD, (folder + InUpperCase(kProbeName)).c_str(), &status) == 0
            ? LetterCase::Ignored
            : LetterCase::Kept;
    std::string at;
    folderMedium.renameWay = TryRenameWays(probe, aside, at);
    if (RemoveJustClosed(at.c_str()) != 0 && RefusesRemoval(errno))
        folderMedium.renameWay = RenameWay::None;
}

} // namespace

FolderMedium folderMedium;

void ForgetFolderMedium() {
    folderMedium = {};
}

void LearnRenameWay(const TString& folder) {
    LearnFolderMedium(folder);
}

bool OldEnough(const timespec& made) {
    return folderMedium.clock.has_value() &&
           *folderMedium.clock - made.tv_sec >= kLeftoverAgeSeconds;
}

bool FolderIgnoresCase(const TString& folder) {
    LearnFolderMedium(folder);
    return folderMedium.letterCase == LetterCase::Ignored;
}

bool CaseChangeShows(const TString& folder, const char* newName) {
    if (folderMedium.caseChanges == CaseChanges::Unknown) {
        const Listing listing = ListsExactly(folder, newName);
        if (listing == Listing::Unreadable) return true;
        folderMedium.caseChanges =
            listing == Listing::Listed ? CaseChanges::Show : CaseChanges::DoNotShow;
    }
    return folderMedium.caseChanges == CaseChanges::Show;
}

std::uint8_t NanosecondsWithinTick(const WIN32_FIND_DATA& found) {
    return found.nanosecondsWithinTick;
}

std::uint64_t LinkedFileKey(const WIN32_FIND_DATA& found) {
    return found.linkedFileKey;
}

Leftover EndReservation(const TString& folder, const WIN32_FIND_DATA& found) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || found.nFileSizeHigh != 0 ||
        found.nFileSizeLow != kReservationMarkSize)
        return Leftover::None;
    const std::string path = folder + found.cFileName;
    const int file = posixSyscalls.openFile(path.c_str());
    if (file < 0) return Leftover::None;
    char content[kReservationMarkSize + 1];
    const bool marked = posixSyscalls.read(file, content, sizeof content) == kReservationMarkSize &&
                        std::memcmp(content, kReservationMark, kReservationMarkSize) == 0;
    posixSyscalls.close(file);
    // Another computer's run may have renamed a photo onto its reservation
    // since the listing: an entry no longer as listed is left alone this run.
    struct stat named;
    if (posixSyscalls.statAt(AT_FDCWD, path.c_str(), &named) != 0) return Leftover::Kept;
    const FILETIME time = FileTimeFromTimespec(named.st_mtim);
    if (!S_ISREG(named.st_mode) || named.st_size != kReservationMarkSize ||
        time.dwLowDateTime != found.ftLastWriteTime.dwLowDateTime ||
        time.dwHighDateTime != found.ftLastWriteTime.dwHighDateTime)
        return Leftover::Kept;
    if (!marked) return Leftover::None;
    LearnFolderMedium(folder);
    if (!OldEnough(named.st_mtim)) return Leftover::Kept;
    // Still that file, still only the mark: written since, it would be another's.
    struct stat now;
    return posixSyscalls.statAt(AT_FDCWD, path.c_str(), &now) == 0 && SameFile(now, named) &&
                   now.st_size == kReservationMarkSize && posixSyscalls.unlink(path.c_str()) == 0
               ? Leftover::Removed
               : Leftover::Kept;
}

Leftover EndCutMove(const TString& folder, const char* oldName, const char* newName) {
    LearnFolderMedium(folder);
    // Where the way is unknown, this may be a move under way.
    if (folderMedium.renameWay == RenameWay::Unknown) return Leftover::Kept;
    if (folderMedium.renameWay != RenameWay::LinkThenRemove) return Leftover::None;
    // Both looked up again just before the removal.
    // Gone already, the move was ended by another run.
    const std::string from = folder + oldName;
    const std::string to = folder + newName;
    struct stat old, kept;
    if (posixSyscalls.statAt(AT_FDCWD, from.c_str(), &old) != 0)
        return errno == ENOENT ? Leftover::Removed : Leftover::Kept;
    if (posixSyscalls.statAt(AT_FDCWD, to.c_str(), &kept) != 0 || !S_ISREG(old.st_mode) ||
        !SameFile(old, kept) || old.st_nlink < 2)
        return Leftover::None;
    // A link or removal sets the file's change time: the last of its names is that old.
    if (!OldEnough(old.st_ctim)) return Leftover::Kept;
    return posixSyscalls.unlink(from.c_str()) == 0 || errno == ENOENT ? Leftover::Removed
                                                                      : Leftover::Kept;
}
