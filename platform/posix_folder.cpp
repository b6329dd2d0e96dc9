// The current folder (its name and its lock against other runs) and the
// message, on Linux.
//
// The folder lock is flock on the folder, where Windows has a named mutex.
// MessageBoxW writes the text to standard output as UTF-8 and fails when it
// cannot; there is no window.
#include "platform.h"
#include "posix_internal.h"

#include <cerrno>
#include <climits>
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

} // namespace

DWORD GetCurrentDirectory(DWORD bufferLength, char* buffer) {
    char path[PATH_MAX];
    if (posixSyscalls.getcwd(path, sizeof path) == nullptr) {
        FailWithErrno();
        return 0;
    }
    std::size_t length = std::strlen(path);
    if (length + 1 > bufferLength) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path, length + 1);
    return static_cast<DWORD>(length);
}

// The kernel holds the current folder as the folder itself: names relative to
// it skip a path walk per rename, and reach no other folder should one above
// be renamed during the run.
TString CurrentFolderPrefix() {
    return {};
}

int MessageBoxW(HWND, const WCHAR* text, const WCHAR*, UINT) {
    std::string out;
    for (const WCHAR* character = text; *character != 0; ++character)
        AppendUtf8(out, static_cast<std::uint32_t>(*character));
    if (out.empty() || out.back() != '\n') out += '\n';
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t written =
            posixSyscalls.write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return 0;
        done += static_cast<std::size_t>(written);
    }
    return 1; // IDOK
}

HANDLE LockCurrentFolder() {
    const int folder = posixSyscalls.openDirectory(".");
    if (folder < 0) return INVALID_HANDLE_VALUE;
    int locked;
    while ((locked = posixSyscalls.flock(folder, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        posixSyscalls.close(folder);
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(folder));
}

void UnlockFolder(HANDLE lock) {
    if (lock != INVALID_HANDLE_VALUE)
        posixSyscalls.close(static_cast<int>(reinterpret_cast<std::intptr_t>(lock)));
}
