// Counts the renames a run makes, by the file each moves, through the
// system-call seam of the Linux layer.
#pragma once

#include "syscall_hooks.h"

#include <map>
#include <string_view>
#include <sys/stat.h>

// While it lives, every successful no-replace rename of an entry named like a
// photo is counted against the file (inode) it moved; the layer's own probe
// of the folder is no photo.
class RenameCounter {
  public:
    RenameCounter() {
        syscalls_.Hook<&PosixSyscalls::renameNoReplace>([this](const char* from, const char* to) {
            struct stat status;
            const std::string_view name = from;
            const bool known = name.ends_with(".jpg") || name.ends_with(".JPG")
                                   ? lstat(from, &status) == 0
                                   : false;
            const int result = syscalls_.found.renameNoReplace(from, to);
            if (result == 0 && known) ++moves_[status.st_ino];
            return result;
        });
    }
    RenameCounter(const RenameCounter&) = delete;
    RenameCounter& operator=(const RenameCounter&) = delete;

    const std::map<ino_t, int>& ByFile() const { return moves_; }
    int Total() const {
        int total = 0;
        for (const auto& [file, count] : moves_)
            total += count;
        return total;
    }
    void Clear() { moves_.clear(); }

  private:
    SyscallTable syscalls_;
    std::map<ino_t, int> moves_;
};
