// The current folder's volume (its mount point and kind) and the clock of
// FAT, on Linux.
//
// FAT stores the writer's clock reading, not a moment. The kernel's vfat
// driver turns a reading into a moment with the offset the volume was mounted
// with ("time_offset=" in minutes east of UTC, "tz=UTC" for none), and
// without one with the kernel's own zone, which settimeofday set at boot
// (minutes west of UTC). CurrentFatClock finds that offset once per run, and
// FileTimeToFatReading adds it back.
#include "platform.h"
#include "posix_internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string ReadAll(int file) {
    std::string text;
    char block[4096];
    ssize_t got;
    while ((got = posixSyscalls.read(file, block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(got));
    posixSyscalls.close(file);
    return text;
}

// The mount options of the FAT file system on `device`, from the mount table:
// lines "id parent major:minor root point options... - type source options".
std::string FatMountOptions(dev_t device) {
    const int table = posixSyscalls.openMountTable();
    if (table < 0) return {};
    const std::string text = ReadAll(table);
    const std::string deviceField =
        std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const std::size_t fieldStart = line.find(' ', line.find(' ') + 1) + 1;
        const std::size_t separator = line.find(" - ");
        if (fieldStart == 0 || separator == std::string_view::npos ||
            line.substr(fieldStart, line.find(' ', fieldStart) - fieldStart) != deviceField)
            continue;
        const std::string_view tail = line.substr(separator + 3); // type, source, options
        if (!tail.starts_with("vfat ") && !tail.starts_with("msdos ")) continue;
        return std::string(tail.substr(tail.rfind(' ') + 1));
    }
    return {};
}

// The offset the FAT driver converts the volume on `device` with.
std::int64_t FatOffset(dev_t device) {
    std::string options = ",";
    options += FatMountOptions(device);
    options += ',';
    if (options.find(",tz=UTC,") != std::string::npos) return 0;
    const std::size_t given = options.find(",time_offset=");
    if (given != std::string::npos)
        return std::strtoll(options.c_str() + given + 13, nullptr, 10) * 60;
    struct timezone zone = {};
    if (posixSyscalls.kernelTimeZone(&zone) != 0) return 0;
    return -std::int64_t{zone.tz_minuteswest} * 60;
}

} // namespace

BOOL GetVolumePathName(const TCHAR* fileName, TCHAR* volumePathName, DWORD length) {
    char path[PATH_MAX];
    if (std::strcmp(fileName, ".") != 0) {
        if (fileName[0] != '/' || std::strlen(fileName) >= sizeof path) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::strcpy(path, fileName);
    } else if (posixSyscalls.getcwd(path, sizeof path) == nullptr) {
        return FailWithErrno();
    }
    // Up while the folder above lies on the same device.
    std::string point = path;
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    struct stat here;
    if (posixSyscalls.statAt(AT_FDCWD, point.c_str(), &here) != 0) return FailWithErrno();
    while (point != "/") {
        const std::size_t slash = point.rfind('/');
        const std::string above = slash == 0 ? "/" : point.substr(0, slash);
        struct stat parent;
        if (posixSyscalls.statAt(AT_FDCWD, above.c_str(), &parent) != 0) return FailWithErrno();
        if (parent.st_dev != here.st_dev) break;
        point = above;
    }
    if (point != "/") point += '/';
    if (point.size() >= length) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    std::memcpy(volumePathName, point.c_str(), point.size() + 1);
    return 1;
}

BOOL GetVolumeInformation(const TCHAR* root, TCHAR*, DWORD, DWORD*, DWORD*, DWORD*,
                          TCHAR* fileSystemName, DWORD fileSystemNameSize) {
    struct statfs volume;
    if (fileSystemName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (root == nullptr) root = ".";
    if (posixSyscalls.statfs(root, &volume) != 0) return FailWithErrno();
    char name[32];
    const bool fat = volume.f_type == MSDOS_SUPER_MAGIC;
    if (fat)
        std::strcpy(name, "FAT");
    else
        std::snprintf(name, sizeof name, "0x%lx", static_cast<unsigned long>(volume.f_type));
    if (std::strlen(name) >= fileSystemNameSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::strcpy(fileSystemName, name);
    return 1;
}

TString FileSystemOfFolder(const TString& folder) {
    char root[MAX_PATH + 1] = {};
    char fileSystem[MAX_PATH + 1] = {};
    if (!GetVolumePathName(folder.empty() ? "." : folder.c_str(), root, MAX_PATH + 1) ||
        !GetVolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                              MAX_PATH + 1))
        return {};
    return fileSystem;
}

FatClock CurrentFatClock(const TString& folder) {
    struct stat status;
    if (posixSyscalls.statAt(AT_FDCWD, folder.empty() ? "." : folder.c_str(), &status) != 0)
        return {};
    return {FatOffset(status.st_dev)};
}

BOOL FileTimeToFatReading(const FILETIME& moment, const FatClock& clock, FILETIME* reading) {
    const std::uint64_t ticks = std::uint64_t{moment.dwHighDateTime} << 32 | moment.dwLowDateTime;
    const std::int64_t shift = clock.offsetSeconds * kTicksPerSecond;
    if (ticks > static_cast<std::uint64_t>(INT64_MAX - (shift > 0 ? shift : 0)) ||
        static_cast<std::int64_t>(ticks) + shift < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto localTicks = static_cast<std::uint64_t>(static_cast<std::int64_t>(ticks) + shift);
    *reading = {static_cast<DWORD>(localTicks), static_cast<DWORD>(localTicks >> 32)};
    return 1;
}
