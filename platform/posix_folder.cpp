// The current folder (its prefix and its lock against other runs) and the
// report, on Linux.
//
// The folder lock is flock on the folder, where Windows has a named mutex.
// The report is written to standard output as UTF-8; there is no window.
#include "posix_internal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Writes all of `text` to `descriptor`; false where it cannot.
bool WriteAll(int descriptor, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written =
            posixSyscalls.write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

const char* Reason(NotRenamed why, MoveResult refusal) {
    switch (why) {
    case NotRenamed::EveryNameTaken:
        return "every name it tried was taken meanwhile";
    case NotRenamed::TimeUnnamable:
        return "its time cannot be used as a name";
    case NotRenamed::MayBeAReservation:
        return "may be the reservation of a stopped run; left alone";
    case NotRenamed::Refused:
        break;
    }
    switch (refusal) {
    case MoveResult::Gone:
        return "No such file or directory";
    case MoveResult::InUse:
        return "Device or resource busy";
    case MoveResult::Denied:
        return "Permission denied";
    case MoveResult::TooLong:
        return "File name too long";
    case MoveResult::BadName:
        return "the file system cannot store the new name";
    default:
        return "unexpected error";
    }
}

} // namespace

// The kernel holds the current folder as the folder itself: names relative to
// it skip a path walk per rename, and reach no other folder should one above
// be renamed during the run.
NameString CurrentFolderPrefix() {
    return {};
}

void FailCallsOnMissingMedia() {}

bool StartedInsideAZip() {
    return false;
}

bool ShowReport(const std::wstring& text) {
    std::string out;
    for (const wchar_t character : text)
        AppendUtf8(out, static_cast<std::uint32_t>(character));
    if (out.empty() || out.back() != '\n') out += '\n';
    return WriteAll(STDOUT_FILENO, out);
}

void ReportNotRenamed(NameView name, NotRenamed why, MoveResult refusal) {
    WriteAll(STDERR_FILENO,
             "photo-rename: " + std::string(name) + ": " + Reason(why, refusal) + "\n");
}

bool ShowPlannedRename(NameView from, NameView to) {
    return WriteAll(STDOUT_FILENO, std::string(from) + " -> " + std::string(to) + "\n");
}

FolderLock LockCurrentFolder() {
    const int folder = posixSyscalls.openDirectory(".");
    if (folder < 0) return {};
    int locked;
    while ((locked = posixSyscalls.flock(folder, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        posixSyscalls.close(folder);
        return {};
    }
    return {folder};
}

void UnlockFolder(FolderLock lock) {
    if (lock.held >= 0) posixSyscalls.close(static_cast<int>(lock.held));
}
