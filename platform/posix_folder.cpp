// The current folder on Linux: its prefix and its lock against other runs.
//
// The folder lock is an entry of the program's own in the folder, made
// exclusively and naming the run, which holds against runs on other
// computers and other mounts; and flock on the folder, which holds against
// the runs of this computer while they wait.
#include "posix_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/file.h>
#include <unistd.h>

// The kernel holds the current folder as the folder itself: names relative to
// it skip a path walk per rename, and reach no other folder should one above
// be renamed during the run.
NameString CurrentFolderPrefix() {
    return {};
}

namespace {

constexpr char kLockName[] = ".photo-rename-lock";
constexpr char kLockHeader[] = "photo-rename: a folder held by a run\n";
// Tries of 100 ms: a second run waits about two minutes for the first.
constexpr int kLockTries = 1200;
// A wait longer than a second is said, once.
constexpr int kTriesBeforeSaying = 10;
constexpr useconds_t kLockTryMicroseconds = 100'000;

// flock holds against the runs of this computer that reach the folder
// through one mount (bind mounts of it included): a descriptor of the
// folder where held, -1 where this computer keeps no such lock here, -2
// where another run holds it.
int LockAgainstThisComputer() {
    const int opened = posixSyscalls.openDirectory(".");
    if (opened < 0) return -1;
    int locked;
    while ((locked = posixSyscalls.flock(opened, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) return opened;
    const int error = errno;
    posixSyscalls.close(opened);
    return error == EWOULDBLOCK ? -2 : -1;
}

// The medium's clock now, read from the time of an entry of this run's own
// made for it: a lock made on another computer is judged by it.
std::optional<std::int64_t> MediumClock(const std::string& folder) {
    const std::string path = folder + ".photo-rename-clock-" + std::to_string(getpid());
    const int file = posixSyscalls.createExclusive(path.c_str());
    if (file < 0) return std::nullopt;
    struct stat made;
    const bool described = posixSyscalls.statOpen(file, &made) == 0;
    posixSyscalls.close(file);
    RemoveJustClosed(path.c_str());
    if (!described) return std::nullopt;
    return made.st_mtim.tv_sec;
}

// Whether the lock that holds `whose` was left by a run that stopped: one
// of this very process (an earlier run of it), or of this computer whose
// process is gone; else, as a lock of another computer or of no known run,
// once old by the medium's clock.
bool LeftByAStoppedRun(const std::string& folder, const std::string& whose,
                       const struct stat& status) {
    const std::string mine = RunIdentity(); // "host NAME\npid N\n"
    const std::string hostLine = mine.substr(0, mine.find('\n') + 1);
    const std::string_view header = kLockHeader;
    if (whose.starts_with(header)) {
        const std::string_view run = std::string_view(whose).substr(header.size());
        if (run == mine) return true;
        if (run.starts_with(hostLine + "pid ")) {
            const long pid =
                std::strtol(whose.c_str() + header.size() + hostLine.size() + 4, nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        }
    }
    const std::optional<std::int64_t> now = MediumClock(folder);
    return now && *now - status.st_mtim.tv_sec >= kLeftoverAgeSeconds;
}

// What this run writes into its lock entry.
std::string LockText() {
    return kLockHeader + RunIdentity();
}

enum class Entry { Made, HeldByAnother, Freed, CannotBeMade };

// Makes the lock entry, naming this run, or finds it held; a lock a stopped
// run left is removed (as RemoveIfItHolds proves it the one judged) for the
// next try.
Entry MakeLockEntry(const std::string& folder, const std::string& mine, int& entry) {
    const std::string path = folder + kLockName;
    entry = posixSyscalls.createExclusive(path.c_str());
    if (entry >= 0) {
        if (posixSyscalls.write(entry, mine.data(), mine.size()) ==
            static_cast<ssize_t>(mine.size()))
            return Entry::Made;
        posixSyscalls.close(entry);
        entry = -1;
        RemoveIfItHolds(path, "");
        return Entry::CannotBeMade;
    }
    // sshfs answers EPERM where the server has the name.
    if (errno != EEXIST && IsFree(path)) return Entry::CannotBeMade;
    std::string whose;
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, path.c_str(), &status) != 0 ||
        !ReadSmallFile(path, 1024, whose))
        return IsFree(path) ? Entry::Freed : Entry::HeldByAnother;
    if (!LeftByAStoppedRun(folder, whose, status)) return Entry::HeldByAnother;
    switch (RemoveIfItHolds(path, whose, &status.st_mtim)) {
    case Claim::Removed:
        return Entry::Freed;
    case Claim::NotClaimed:
        // A medium that removes no name here keeps no lock, and renames
        // nothing either.
        if (RefusesRemoval(errno)) return Entry::CannotBeMade;
        break;
    case Claim::PutBack:
    case Claim::Stranded:
        break;
    }
    return Entry::HeldByAnother;
}

} // namespace

FolderLock LockCurrentFolder(const NameString& folder) {
    const std::string mine = LockText();
    int thisComputer = -1;
    for (int tries = 0; tries < kLockTries; ++tries) {
        if (tries > 0) posixSyscalls.pause(kLockTryMicroseconds);
        if (tries == kTriesBeforeSaying) ReportWaitingForAnotherRun();
        if (thisComputer < 0) thisComputer = LockAgainstThisComputer();
        if (thisComputer == -2) continue;
        int entry = -1;
        switch (MakeLockEntry(folder, mine, entry)) {
        case Entry::Made:
            return {FolderLock::Held, entry, thisComputer};
        case Entry::CannotBeMade:
            return {thisComputer >= 0 ? FolderLock::Held : FolderLock::Unlocked, -1, thisComputer};
        case Entry::HeldByAnother:
        case Entry::Freed:
            break;
        }
    }
    if (thisComputer >= 0) posixSyscalls.close(thisComputer);
    return {FolderLock::Busy};
}

void UnlockFolder(const NameString& folder, FolderLock lock) {
    if (lock.entry >= 0) {
        posixSyscalls.close(static_cast<int>(lock.entry));
        // Still this run's where it names this run: no other run takes over
        // the lock of a run that lives, until it is old.
        const std::string path = folder + kLockName;
        std::string whose;
        if (ReadSmallFile(path, 1024, whose) && whose == LockText()) RemoveJustClosed(path.c_str());
    }
    if (lock.folder >= 0) posixSyscalls.close(static_cast<int>(lock.folder));
}
