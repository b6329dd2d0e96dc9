// The removal of an entry that a run must prove its own first, on Linux.
//
// A look at a name and an act on it are two steps, and on a folder that two
// computers share another run may put its photo under that name between
// them: a stat that said "only the mark" (cached by a FUSE client, at that)
// is no proof. So the entry is first renamed to a name of this run's alone,
// which only this run ever makes and no other run renames onto, and what it
// holds is read there: only what holds exactly what was expected goes.
// Anything else, another run's photo, gets its name back.
#include "posix_internal.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// "<folder>.photo-rename-<host>-<pid>-<name>.claimed": this run claims one
// name at a time, and never one whose claim name is taken. Outside "*.jpg",
// so that no run lists it as a photo.
std::string ClaimName(const std::string& path) {
    const std::size_t nameStart = path.rfind('/') + 1; // 0 where there is no folder
    return path.substr(0, nameStart) + ".photo-rename-" + HostName() + "-" +
           std::to_string(getpid()) + "-" + path.substr(nameStart) + ".claimed";
}

// Gives the claimed entry its name again, never replacing an entry made
// there meanwhile: by the no-replace rename, else by reserving the name.
bool PutBack(const std::string& claim, const std::string& path) {
    if (posixSyscalls.renameNoReplace(claim.c_str(), path.c_str()) == 0) return true;
    if (!NoReplaceRefused(errno)) return false;
    const int reservation = posixSyscalls.createExclusive(path.c_str());
    if (reservation < 0) return false;
    posixSyscalls.close(reservation);
    return RetryWhileBusy([&] { return posixSyscalls.rename(claim.c_str(), path.c_str()); }) == 0;
}

} // namespace

bool IsFree(const std::string& path) {
    struct stat status;
    return posixSyscalls.statAt(AT_FDCWD, path.c_str(), &status) != 0 && errno == ENOENT;
}

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& content) {
    const int file = posixSyscalls.openFile(path.c_str());
    if (file < 0) return false;
    content.assign(limit + 1, '\0');
    const ssize_t got = posixSyscalls.read(file, content.data(), content.size());
    posixSyscalls.close(file);
    if (got < 0 || static_cast<std::size_t>(got) > limit) return false;
    content.resize(static_cast<std::size_t>(got));
    return true;
}

Claim RemoveIfItHolds(const std::string& path, std::string_view content,
                      const timespec* writtenAt) {
    const std::string claim = ClaimName(path);
    if (!IsFree(claim) ||
        RetryWhileBusy([&] { return posixSyscalls.rename(path.c_str(), claim.c_str()); }) != 0)
        return Claim::NotClaimed;
    std::string held;
    struct stat status;
    if (ReadSmallFile(claim, content.size(), held) && held == content &&
        (writtenAt == nullptr || (posixSyscalls.statAt(AT_FDCWD, claim.c_str(), &status) == 0 &&
                                  status.st_mtim.tv_sec == writtenAt->tv_sec &&
                                  status.st_mtim.tv_nsec == writtenAt->tv_nsec)) &&
        RemoveJustClosed(claim.c_str()) == 0)
        return Claim::Removed;
    return PutBack(claim, path) ? Claim::PutBack : Claim::Stranded;
}

std::string RunIdentity() {
    return "host " + HostName() + "\npid " + std::to_string(getpid()) + "\n";
}
