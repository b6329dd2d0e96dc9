// What the run learns of the current folder's medium, and the end of a
// reservation a stopped run left there, on Linux.
//
// One probe per run that renames: an empty file of the layer's own, named
// outside "*.jpg" so that no search takes it for a photo. Its time is the
// medium's clock now; looking it up in upper case shows whether the folder
// ignores letter case, and renaming it to that spelling whether such a change
// shows; moving it shows which way of renaming the medium allows, and whether
// it removes a name at all. It goes again at once. A probe a stopped run left
// is moved aside to a second name and goes once old, so that a folder never
// holds more than two, and one where nothing can be removed never more than
// the one it first kept.
#include "posix_internal.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr char kProbeName[] = ".photo-rename-probe";
constexpr char kProbeAsideName[] = ".photo-rename-probe-aside";
// Where both probe names are taken the medium's clock cannot be read, so the
// older one goes once a day old by this computer's clock: no run takes a day
// between making a probe and removing it.
constexpr time_t kStuckProbeSeconds = 24 * 60 * 60;
constexpr int kProbeWaits = 10;
constexpr useconds_t kProbeWaitMicroseconds = 20'000;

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
            posixSyscalls.pause(kProbeWaitMicroseconds);
            continue;
        }
        // A stopped run's, an empty file: moved aside, where the older one
        // there goes first. A file of that name with content is a user's,
        // and no probe of ours.
        struct stat stuck;
        if (posixSyscalls.statAt(AT_FDCWD, probe.c_str(), &stuck) != 0 || !S_ISREG(stuck.st_mode) ||
            stuck.st_size != 0)
            return Probe::NotMade;
        if (posixSyscalls.statAt(AT_FDCWD, aside.c_str(), &stuck) == 0) {
            if (std::time(nullptr) - stuck.st_mtim.tv_sec < kStuckProbeSeconds ||
                RemoveIfItHolds(aside, "") != Claim::Removed)
                return Probe::NotMade;
        } else if (errno != ENOENT) {
            return Probe::NotMade;
        }
        if (RetryWhileBusy([&] { return posixSyscalls.rename(probe.c_str(), aside.c_str()); }) != 0)
            return RefusesRemoval(errno) ? Probe::RemovalRefused : Probe::NotMade;
        ++movedAside;
    }
}

// Which way renames without replacing here, tried on the probe at `at`,
// which is where the probe is afterwards: the no-replace rename; else, where
// the medium removes a name (a plain rename of the probe shows it), a
// reservation.
RenameWay TryRenameWays(std::string& at, const std::string& aside) {
    // Where the aside name is held (by a fresh probe of a stopped run), the
    // no-replace rename is tried, and the reservation where it is refused.
    if (!IsFree(aside)) return RenameWay::NoReplace;
    if (posixSyscalls.renameNoReplace(at.c_str(), aside.c_str()) == 0) {
        at = aside;
        return RenameWay::NoReplace;
    }
    if (!NoReplaceRefused(errno))
        return RefusesRemoval(errno) ? RenameWay::None : RenameWay::NoReplace;
    if (RetryWhileBusy([&] { return posixSyscalls.rename(at.c_str(), aside.c_str()); }) != 0)
        return RefusesRemoval(errno) ? RenameWay::None : RenameWay::ReserveThenRename;
    at = aside;
    return RenameWay::ReserveThenRename;
}

std::string InUpperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

enum class Listing { Listed, NotListed, Unreadable };

// Whether the current folder lists an entry of exactly the name `name`.
Listing ListsExactly(const char* name) {
    DIR* directory = posixSyscalls.opendir(".");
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

// Whether the probe `made` at `probe` is found by its name in upper case
// too: the same empty file, not a user's of that name.
bool FoundInUpperCase(const std::string& folder, const struct stat& made) {
    struct stat status;
    return posixSyscalls.statAt(AT_FDCWD, (folder + InUpperCase(kProbeName)).c_str(), &status) ==
               0 &&
           S_ISREG(status.st_mode) && status.st_size == 0 && status.st_dev == made.st_dev &&
           status.st_mtim.tv_sec == made.st_mtim.tv_sec &&
           status.st_mtim.tv_nsec == made.st_mtim.tv_nsec;
}

} // namespace

Medium LearnMedium(const NameString& folder) {
    // Where no probe can be made: the no-replace rename, with the reservation
    // where the medium refuses it; letter case kept, so that a rename onto a
    // name of another entry is never taken for a change of case.
    Medium medium;
    medium.ignoresCase = false;
    const std::string probe = folder + kProbeName;
    const std::string aside = folder + kProbeAsideName;
    struct stat made;
    switch (MakeProbe(probe, aside, made)) {
    case Probe::RemovalRefused:
        medium.renameWay = RenameWay::None;
        return medium;
    case Probe::NotMade:
        return medium;
    case Probe::Made:
        break;
    }
    medium.clock = made.st_mtim.tv_sec;
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, aside.c_str(), &status) == 0 &&
        OldEnough(status.st_mtim, medium))
        RemoveIfItHolds(aside, "");
    std::string at = probe;
    if (FoundInUpperCase(folder, made)) {
        medium.ignoresCase = true;
        // The probe in upper case, where the medium shows such a change.
        const std::string upper = folder + InUpperCase(kProbeName);
        if (posixSyscalls.rename(probe.c_str(), upper.c_str()) == 0) {
            medium.caseChangesShow =
                ListsExactly(InUpperCase(kProbeName).c_str()) != Listing::NotListed;
            at = upper;
        }
    }
    medium.renameWay = TryRenameWays(at, aside);
    if (RemoveJustClosed(at.c_str()) != 0 && RefusesRemoval(errno))
        medium.renameWay = RenameWay::None;
    return medium;
}

Medium LookAtMedium(const NameString& folder) {
    Medium medium;
    medium.ignoresCase = false;
    // Without a probe the medium's own clock cannot be read: this computer's
    // serves, the same on a disk or card of its own and on a network folder
    // whose server keeps the right time.
    medium.clock = std::time(nullptr);
    DIR* directory = posixSyscalls.opendir(".");
    if (directory == nullptr) return medium;
    std::unordered_set<std::string> listed;
    for (const dirent* entry; (entry = posixSyscalls.readdir(directory)) != nullptr;)
        listed.insert(entry->d_name);
    posixSyscalls.closedir(directory);
    // A name the folder does not list, found by its lookup, is a listed
    // entry's in other letters: the folder ignores case.
    for (const std::string& name : listed) {
        std::string other = name;
        for (char& c : other)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
        if (other == name || listed.count(other) != 0) continue;
        struct stat status;
        medium.ignoresCase = posixSyscalls.statAt(AT_FDCWD, (folder + other).c_str(), &status) == 0;
        break;
    }
    return medium;
}

bool OldEnough(const timespec& made, const Medium& medium) {
    return medium.clock.has_value() && *medium.clock - made.tv_sec >= kLeftoverAgeSeconds;
}

bool MayBeReservation(const FolderEntry& entry) {
    return !entry.isDirectory && !entry.isLink && entry.size == kReservationMarkSize;
}

namespace {

// Whether `status` still describes the entry as the listing found it.
bool AsListed(const struct stat& status, const ListedFile& listed) {
    const std::optional<FileTime> time = FileTimeOf(status.st_mtim);
    return S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == listed.size &&
           time && listed.lastWrite && time->ticks == listed.lastWrite->ticks;
}

} // namespace

namespace {

// What the entry is now, judged by a look: Removed where it is a reservation
// old enough to go, with its status.
Leftover Judge(const std::string& path, const ListedFile& listed, const Medium& medium,
               struct stat& status) {
    // Another computer's run may have removed the reservation since the
    // listing and renamed a photo onto its name: an entry no longer as
    // listed is left alone this run, and so is one that went.
    if (posixSyscalls.statAt(AT_FDCWD, path.c_str(), &status) != 0 || !AsListed(status, listed))
        return Leftover::Changed;
    // Unreadable or of other content, and still as listed: a photo like the
    // others.
    std::string content;
    if (!ReadSmallFile(path, kReservationMarkSize, content) || content != kReservationMark)
        return posixSyscalls.statAt(AT_FDCWD, path.c_str(), &status) == 0 &&
                       AsListed(status, listed)
                   ? Leftover::None
                   : Leftover::Changed;
    return OldEnough(status.st_mtim, medium) ? Leftover::Removed : Leftover::Kept;
}

} // namespace

Leftover JudgeStaleReservation(const NameString& folder, const ListedFile& listed,
                               const Medium& medium) {
    struct stat status;
    return Judge(folder + listed.name, listed, medium, status);
}

Leftover RemoveStaleReservation(const NameString& folder, const ListedFile& listed,
                                const Medium& medium) {
    const std::string path = folder + listed.name;
    struct stat status;
    if (const Leftover judged = Judge(path, listed, medium, status); judged != Leftover::Removed)
        return judged;
    switch (RemoveIfItHolds(path, kReservationMark, &status.st_mtim)) {
    case Claim::Removed:
        return Leftover::Removed;
    case Claim::NotClaimed:
        return IsFree(path) ? Leftover::Changed : Leftover::Kept;
    case Claim::PutBack:
    case Claim::Stranded:
        break;
    }
    return Leftover::Changed;
}
