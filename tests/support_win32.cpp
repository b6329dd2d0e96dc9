// Test support on Windows: processes, time stamps and zones through the Win32
// calls, so that under Wine the tests see what a Windows program sees.
#include "platform/win32.h"
#include "support.h"

#include <cstring>
#include <cwchar>
#include <map>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// Prepares files and times through Win32 calls and runs the renaming as a separate program whose
// message box is its output. RunInFolder, RunProgram and RunProgramCopiedInto all end in
// RunProgramFile, which starts the process, polls for its box with FindMessageBox, keeps the text
// and presses OK until the process ends. File times travel as 100 ns ticks split into two 32-bit
// halves. SetTimeZone changes nothing here and only tells whether the process started in that
// zone, so its answer has to be checked before local times are relied on.
TempFolder::TempFolder(const fs::path& parent) {
    for (unsigned attempt = 0;; ++attempt) {
        path_ = parent / ("photo-rename-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount()) + "-" + std::to_string(attempt));
        // False means a folder of that name is already there, so the next attempt number is tried;
        // other failures throw and end the loop.
        if (fs::create_directory(path_)) return;
    }
}

bool SetWriteTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const FileTime ticks = FileTimeFromUnix(seconds, nanoseconds);
    if (ticks.ticks < 0) return false; // before 1601
    const FILETIME time = {static_cast<DWORD>(ticks.ticks),
                           static_cast<DWORD>(static_cast<std::uint64_t>(ticks.ticks) >> 32)};
    // Directories need backup semantics; a link keeps its own time.
    HANDLE file = CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool set = SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    WIN32_FILE_ATTRIBUTE_DATA stored = {};
    // Read back because a file system with coarser stamps, such as FAT with its two seconds,
    // stores a rounded time without an error.
    return set && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &stored) &&
           stored.ftLastWriteTime.dwLowDateTime == time.dwLowDateTime &&
           stored.ftLastWriteTime.dwHighDateTime == time.dwHighDateTime;
}

// A Windows process takes its zone at start, and under Wine the programs it
// starts take its zone too, whatever their TZ says.
bool SetTimeZone(const char* zone) {
    const char* startZone = std::getenv("TZ");
    // The text is compared, not the zone's rules: another spelling of the same zone gives false,
    // and so does an unset TZ.
    return startZone != nullptr && std::string(startZone) == zone;
}

bool RunningUnderWine() {
    // Wine's ntdll exports this function and the one of Windows does not. The library is loaded in
    // every process, so the handle needs no release.
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string PhotoNameOf(std::int64_t seconds, int number) {
    // A time before 1601 is negative and turns into a value of 2^63 or more, which
    // FileTimeToSystemTime refuses; the name is then empty.
    const std::uint64_t ticks = static_cast<std::uint64_t>(FileTimeFromUnix(seconds).ticks);
    const FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal = {}, local = {};
    if (!FileTimeToSystemTime(&time, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return "";
    char name[64];
    std::snprintf(name, sizeof name, "IMG_%04u%02u%02u_%02u%02u%02u", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return number > 0 ? Numbered(name, number) : std::string(name) + ".jpg";
}

std::vector<EntryInFolder> ListInSearchOrder(const fs::path& folder) {
    std::vector<EntryInFolder> entries;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring name = found.cFileName;
        // In a do-while, continue goes to the condition, so the search still moves on.
        if (name == L"." || name == L"..") continue;
        const std::uint64_t ticks = std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32 |
                                    found.ftLastWriteTime.dwLowDateTime;
        // Ticks 116,444,736,012,345,678 give 11,644,473,601 whole seconds, so 1 after the offset,
        // and a rest of 2,345,678 ticks or 234,567,800 ns. dwReserved0 holds a tag only for
        // reparse points, so the attribute is tested first; other tags do not count as links.
        entries.push_back({Utf8(fs::path(name)),
                           static_cast<std::int64_t>(ticks / 10'000'000) - 11'644'473'600,
                           static_cast<long>(ticks % 10'000'000 * 100),
                           (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                               (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                                found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

fs::path AnyTimeFolder() {
    return fs::temp_directory_path();
}

fs::path FastFolder() {
    return fs::temp_directory_path();
}

namespace {

// The 64-bit program beside this test program.
std::wstring ProgramPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (fs::path(self).parent_path() / "photo-rename.exe").wstring();
}

// A message box of process `processId` whose text is made, or null.
HWND FindMessageBox(DWORD processId) {
    struct Search {
        DWORD processId;
        HWND box;
    } search = {processId, nullptr};
    // The callback captures nothing, so its state goes through the LPARAM. EnumWindows returns
    // only after the last callback, so `search` on the stack lives long enough. FALSE stops at the
    // first match.
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* state = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            // #32770 is the system's window class for dialogs, message boxes included.
            if (owner != state->processId || std::wstring(className) != L"#32770" ||
                !IsWindowVisible(window))
                return TRUE;
            state->box = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

} // namespace

namespace {

// This process's environment with `changes` ("NAME=VALUE"; "NAME=" removes
// one), as CreateProcessW takes it.
std::wstring EnvironmentWith(const std::vector<std::string>& changes) {
    std::map<std::wstring, std::wstring> variables; // by name in upper case
    wchar_t* const block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        // The search starts at 1 because Windows keeps entries such as "=C:=C:\work", whose names
        // begin with "="; from 0 their names would all be empty and overwrite each other.
        const std::size_t equals = text.find(L'=', 1);
        std::wstring name = text.substr(0, equals);
        // Names ignore case, so "Path" and "PATH" must meet in one key; the map's order also gives
        // the sorted block CreateProcessW expects.
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        variables[name] = text;
    }
    FreeEnvironmentStringsW(block);
    for (const std::string& change : changes) {
        const std::wstring text = PathFromUtf8(change).wstring();
        std::wstring name = text.substr(0, text.find(L'='));
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        // Nothing follows the "=": "TZ=" has 3 characters and its name 2, so TZ is removed.
        if (text.size() == name.size() + 1)
            variables.erase(name);
        else
            variables[name] = text;
    }
    std::wstring environment;
    for (const auto& [name, text] : variables)
        environment += text + L'\0';
    return environment + L'\0';
}

RunResult RunProgramFile(const std::wstring& program, const fs::path& folder,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
    // Arguments are quoted but not escaped, so they must hold no quote and not end in a backslash.
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" \"" + PathFromUtf8(argument).wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Wine, busy starting other processes, now and then answers a start with
    // an internal error: tried again a few times before it counts.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        std::wstring variables = EnvironmentWith(environment);
        // CreateProcessW may write into the command line, so it gets a mutable buffer.
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_UNICODE_ENVIRONMENT, variables.data(), folder.c_str(),
                                 &startup, &process);
        // Only the internal error is tried again; five such failures cost one second of sleeping.
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
        if (!started) Sleep(200);
    }
    if (!started)
        throw std::runtime_error("cannot start photo-rename.exe: error " +
                                 std::to_string(GetLastError()));

    // Read each message box the program shows and press its OK button.
    RunResult result = {-1, "", ""};
    // The last box answered, so that one still closing is not read and reported twice.
    HWND pressed = nullptr;
    for (int waited = 0; WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT; waited += 10) {
        HWND box = FindMessageBox(process.dwProcessId);
        wchar_t text[1024] = {};
        // A box found before its text is set gives length 0 and is left for the next round.
        if (box != nullptr && box != pressed && GetDlgItemTextW(box, 0xFFFF, text, 1024) > 0) {
            result.output += Utf8(fs::path(text)) + "\n"; // UTF-16 to UTF-8
            SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            pressed = box;
        }
        // `waited` counts only the 10 ms waits, so the limit is at least two minutes. The loop
        // still goes on until the process is gone, so the exit code below is final.
        if (waited > 120'000) {
            TerminateProcess(process.hProcess, 99);
            ADD_FAILURE() << "photo-rename.exe did not finish";
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

} // namespace

RunResult RunProgram(const fs::path& folder, const std::vector<std::string>& arguments,
                     std::string* errors, const std::vector<std::string>& environment) {
    if (errors != nullptr) errors->clear(); // a GUI program writes no errors
    return RunProgramFile(ProgramPath(), folder, arguments, environment);
}

RunResult RunProgramCopiedInto(const fs::path& folder,
                               const std::vector<std::string>& environment) {
    const fs::path copy = folder / "photo-rename.exe";
    fs::copy_file(ProgramPath(), copy, fs::copy_options::overwrite_existing);
    RunResult result = RunProgramFile(copy.wstring(), folder, {}, environment);
    // RunProgramFile has waited for the process to end; Windows does not delete a program file
    // that is still running.
    fs::remove(copy);
    return result;
}

// The run shows a real message box here: run the program, whose box is read.
RunResult RunInFolder(const fs::path& folder) {
    return RunProgram(folder);
}

bool ZoneRulesKnowTheYear(int year) {
    if (timeZoneForYear == nullptr) return false;
    SYSTEMTIME now;
    GetSystemTime(&now);
    TIME_ZONE_INFORMATION then = {}, today = {};
    // Both structures were zeroed, so bytes the calls leave alone compare equal. The same rules in
    // both years give false, and so does the current year itself.
    return timeZoneForYear(static_cast<USHORT>(year), nullptr, &then) &&
           timeZoneForYear(now.wYear, nullptr, &today) &&
           std::memcmp(&then, &today, sizeof then) != 0;
}

std::string NotRenamedLine(const std::string&, const std::string&) {
    return "";
}
