// The clock of the current folder's volume on Linux.
//
// FAT stores the writer's clock reading, not a moment. The kernel's vfat
// driver turns a reading into a moment with the offset the volume was mounted
// with ("time_offset=" in minutes east of UTC, "tz=UTC" for none), and
// without one with the kernel's own zone, which settimeofday set at boot
// (minutes west of UTC). LearnVolumeClock finds that offset once per run, and
// LocalSecondOf adds it back.
#include "posix_internal.h"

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

VolumeClock LearnVolumeClock(const NameString&) {
    // The current folder's own device, a card mounted into a folder of a disk
    // included.
    const char* path = ".";
    struct statfs volume;
    struct stat status;
    if (posixSyscalls.statfs(path, &volume) != 0 || volume.f_type != MSDOS_SUPER_MAGIC ||
        posixSyscalls.statAt(AT_FDCWD, path, &status) != 0)
        return {};
    return {VolumeClock::Local, FatOffset(status.st_dev)};
}
