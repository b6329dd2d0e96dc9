// Windows: the folder lock. Everything else the renaming uses is a real
// KERNEL32/USER32 call.
#include "platform.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// An exception nobody catches ends the process, as without a handler of
// ours. The library's own handler would first print the exception's type,
// demangled, and brings the demangler (46 KB) into the program for that.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

namespace {

// The current folder's full path, however long; empty where it cannot be had.
std::wstring CurrentDirectory() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

} // namespace

// The current folder cannot be renamed while a process stands in it, so
// entries may be named by full paths; the long form lifts MAX_PATH and the
// DOS device names (a photo named "CON.jpg" on a card).
TString CurrentFolderPrefix() {
    std::wstring folder = CurrentDirectory();
    if (folder.empty()) return {};
    if (!folder.starts_with(L"\\\\?\\")) // else in the long form already
        folder =
            folder.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + folder.substr(2) : L"\\\\?\\" + folder;
    if (folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
}

// A named mutex per folder, so that a second run in the same folder waits.
// The name comes from the folder's full path in one letter case, as NTFS
// compares names, hashed to fit a kernel object's name. A mutex left by a run
// that died is abandoned, and then held by this run.
HANDLE LockCurrentFolder() {
    std::wstring folder = CurrentDirectory();
    if (folder.empty()) return INVALID_HANDLE_VALUE;
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));

    std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the UTF-16 units
    for (wchar_t unit : folder)
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    std::wstring name = L"Local\\photo-rename-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += L"0123456789abcdef"[hash >> shift & 0xF];

    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return INVALID_HANDLE_VALUE;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return INVALID_HANDLE_VALUE;
    }
    return mutex;
}

void UnlockFolder(HANDLE lock) {
    if (lock == INVALID_HANDLE_VALUE) return;
    ReleaseMutex(lock);
    CloseHandle(lock);
}

// Windows' MoveFile never replaces an entry and is one step on every volume:
// nothing to learn, and nothing a stopped run could leave.
void ForgetFolderMedium() {}
void LearnRenameWay(const TString&) {}
Leftover EndReservation(const TString&, const WIN32_FIND_DATA&) {
    return Leftover::None;
}
std::uint8_t NanosecondsWithinTick(const WIN32_FIND_DATA&) {
    return 0;
}
std::uint64_t LinkedFileKey(const WIN32_FIND_DATA&) {
    return 0;
}
Leftover EndCutMove(const TString&, const TCHAR*, const TCHAR*) {
    return Leftover::None;
}
bool FolderIgnoresCase(const TString&) {
    return true;
}
bool CaseChangeShows(const TString&, const TCHAR*) {
    return true;
}

FatClock CurrentFatClock(const TString&) {
    return {};
}
BOOL FileTimeToFatReading(const FILETIME& moment, const FatClock&, FILETIME* reading) {
    return FileTimeToLocalFileTime(&moment, reading);
}
