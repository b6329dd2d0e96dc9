// The platform operations on Windows, on the KERNEL32 and USER32 calls; a
// failure's GetLastError becomes the program's own result here.
#include "win32.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

// An exception nobody catches ends the process, as without a handler of
// ours. The library's own handler would first print the exception's type,
// demangled, and brings the demangler (46 KB) into the program for that.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

namespace {

// A function of KERNEL32 that not every Windows has: null where it is missing.
template <typename Call> Call LookUpKernelCall(const char* name) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// Each year's rule of the zone as the system gives it, read once; null where
// the system has none, or summer time is off (then the one rule the system
// applies, which knows that, serves). Windows marks it off where the user
// turned it off, and also where a program set the zone through
// SetTimeZoneInformation (DynamicDaylightTimeDisabled).
const TIME_ZONE_INFORMATION* RuleOfYear(WORD year) {
    using DynamicZoneCall = DWORD(WINAPI*)(DYNAMIC_TIME_ZONE_INFORMATION*);
    static struct {
        TimeZoneForYearCall lookedUpWith = nullptr;
        bool summerTimeOff = false;
        std::vector<std::pair<WORD, TIME_ZONE_INFORMATION>> rules;
    } kept;
    if (timeZoneForYear == nullptr) return nullptr;
    if (kept.lookedUpWith != timeZoneForYear) {
        kept = {};
        kept.lookedUpWith = timeZoneForYear;
        const auto dynamicZone = LookUpKernelCall<DynamicZoneCall>("GetDynamicTimeZoneInformation");
        DYNAMIC_TIME_ZONE_INFORMATION zone = {};
        kept.summerTimeOff = dynamicZone != nullptr && dynamicZone(&zone) != TIME_ZONE_ID_INVALID &&
                             zone.DynamicDaylightTimeDisabled;
    }
    if (kept.summerTimeOff) return nullptr;
    for (const auto& [keptYear, rule] : kept.rules)
        if (keptYear == year) return &rule;
    TIME_ZONE_INFORMATION rule = {};
    if (!timeZoneForYear(year, nullptr, &rule)) return nullptr;
    kept.rules.emplace_back(year, rule);
    return &kept.rules.back().second;
}

// The current folder's full path, however long; empty where it cannot be had.
std::wstring CurrentDirectory() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

} // namespace

TimeZoneForYearCall timeZoneForYear =
    LookUpKernelCall<TimeZoneForYearCall>("GetTimeZoneInformationForYear");

namespace {

// The local time of `universal` by the rule of `year`, where that rule puts
// it in `year`: each year's rule holds for the local times of that year.
bool LocalTimeByRuleOfYear(WORD year, const SYSTEMTIME& universal, SYSTEMTIME* local) {
    const TIME_ZONE_INFORMATION* rule = RuleOfYear(year);
    return rule != nullptr && SystemTimeToTzSpecificLocalTime(rule, &universal, local) &&
           local->wYear == year;
}

// The local time of a UTC moment by the rules of the zone in its year, summer
// time included. Windows keeps a rule per year from Vista SP1 on; XP has
// today's rule alone, and it serves every year there. Each year's rule is
// read once per run. Where summer time is off (the user turned it off, or
// the zone was set through SetTimeZoneInformation), it stays off.
bool UniversalToLocalTime(const SYSTEMTIME& universal, SYSTEMTIME* local) {
    if (RuleOfYear(universal.wYear) == nullptr)
        return SystemTimeToTzSpecificLocalTime(nullptr, &universal, local);
    // Within a day of New Year in UTC the local year may be the next or the
    // last one: where that year's rule puts the moment in it, the moment is
    // of that year, and its rule holds, though the UTC year's rule may put it
    // in the UTC year too (a zone whose offset changed at New Year).
    const bool newYearsDay = universal.wMonth == 1 && universal.wDay == 1;
    const bool newYearsEve = universal.wMonth == 12 && universal.wDay == 31;
    if ((newYearsDay || newYearsEve) &&
        LocalTimeByRuleOfYear(static_cast<WORD>(universal.wYear + (newYearsEve ? 1 : -1)),
                              universal, local))
        return true;
    return SystemTimeToTzSpecificLocalTime(RuleOfYear(universal.wYear), &universal, local);
}

FileTime FileTimeFrom(const FILETIME& time) {
    return {
        static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime)};
}

} // namespace

std::optional<LocalSecond> LocalSecondOf(FileTime moment, const VolumeClock& clock) {
    const FILETIME time = {static_cast<DWORD>(moment.ticks),
                           static_cast<DWORD>(static_cast<std::uint64_t>(moment.ticks) >> 32)};
    SYSTEMTIME local = {};
    if (clock.kind == VolumeClock::Local) {
        // The system made a moment of the FAT reading with the offset in
        // force now, and undoes it so.
        FILETIME reading = {};
        if (!FileTimeToLocalFileTime(&time, &reading) || !FileTimeToSystemTime(&reading, &local))
            return std::nullopt;
    } else {
        SYSTEMTIME universal = {};
        if (!FileTimeToSystemTime(&time, &universal) || !UniversalToLocalTime(universal, &local))
            return std::nullopt;
    }
    using namespace std::chrono;
    return LocalSecondOfCalendar(year{local.wYear} / month{local.wMonth} / day{local.wDay},
                                 local.wHour, local.wMinute, local.wSecond);
}

// The current folder cannot be renamed while a process stands in it, so
// entries may be named by full paths; the long form lifts MAX_PATH and the
// DOS device names (a photo named "CON.jpg" on a card).
NameString CurrentFolderPrefix() {
    std::wstring folder = CurrentDirectory();
    if (folder.empty()) return {};
    // A parent may hand the folder over in the device form, "\\.\C:\...":
    // the long form of the same path.
    if (folder.starts_with(L"\\\\.\\")) folder[2] = L'?';
    if (!folder.starts_with(L"\\\\?\\")) // else in the long form already
        folder =
            folder.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + folder.substr(2) : L"\\\\?\\" + folder;
    if (folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
}

// An entry of the program's own in the folder, opened for this run alone
// and deleted when closed: a run that opens it meanwhile, from any spelling
// of the folder, any session, or another computer through a share, finds it
// held (a sharing violation), and it goes with the process however that
// ends. A second run tries again every 100 ms for about two minutes.
FolderLock LockCurrentFolder(const NameString& folder) {
    if (folder.empty()) return {};
    const std::wstring path = folder + L".photo-rename-lock";
    for (int tries = 0; tries < 1200; ++tries) {
        if (tries > 0) Sleep(100);
        const HANDLE entry =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (entry != INVALID_HANDLE_VALUE)
            return {FolderLock::Held, reinterpret_cast<std::intptr_t>(entry)};
        // Held, or just closed by its run and not yet gone (pending
        // deletion, which answers "access denied"): tried again. A folder
        // that takes no new entry (a read-only medium) goes on unlocked.
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) continue;
        if (error != ERROR_ACCESS_DENIED ||
            (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
             GetLastError() != ERROR_ACCESS_DENIED))
            return {};
    }
    return {FolderLock::Busy};
}

void UnlockFolder(const NameString&, FolderLock lock) {
    if (lock.entry != -1) CloseHandle(reinterpret_cast<HANDLE>(lock.entry));
}

void FailCallsOnMissingMedia() {
    SetErrorMode(SEM_FAILCRITICALERRORS);
}

namespace {

constexpr DWORD kLongestPath = 32768;

// `path` in its long form (no 8.3 short names, which the temporary folder's
// path may hold) and upper case, with a closing separator, in `out`, which
// holds kLongestPath units: its length, 0 where it cannot be had.
DWORD ComparablePath(const wchar_t* path, wchar_t* out) {
    DWORD length = GetLongPathNameW(path, out, kLongestPath);
    if (length == 0 || length >= kLongestPath - 1) return 0;
    if (out[length - 1] != L'\\') out[length++] = L'\\';
    CharUpperBuffW(out, length);
    return length;
}

// Whether a folder directly under the temporary folder is one that an
// archiver extracts a double-clicked file into (its name in upper case):
// Explorer's "Temp1_<zip>" (older Windows: "Temporary Directory 1 for
// <zip>"), 7-Zip's "7zO<hex>", WinRAR's "Rar$EX<...>".
bool IsExtractionFolderName(std::wstring_view name) {
    const auto numberedThen = [&name](std::wstring_view before, std::wstring_view after) {
        if (!name.starts_with(before)) return false;
        std::size_t end = before.size();
        while (end < name.size() && name[end] >= L'0' && name[end] <= L'9')
            ++end;
        return end > before.size() && name.substr(end).starts_with(after);
    };
    return numberedThen(L"TEMP", L"_") || numberedThen(L"TEMPORARY DIRECTORY ", L" FOR ") ||
           name.starts_with(L"7ZO") || name.starts_with(L"RAR$EX");
}

} // namespace

bool StartedInsideAZip() {
    // Too large for the stack: the program's, the temporary, the current and
    // the profile folder, as the system gives them and in comparable form.
    std::vector<wchar_t> buffers(5 * kLongestPath);
    wchar_t* const given = buffers.data();
    wchar_t* const program = given + kLongestPath;
    wchar_t* const temporary = program + kLongestPath;
    wchar_t* const current = temporary + kLongestPath;
    wchar_t* const profile = current + kLongestPath;
    DWORD length = GetModuleFileNameW(nullptr, given, kLongestPath);
    if (length == 0 || length >= kLongestPath) return false;
    while (length > 0 && given[length - 1] != L'\\')
        --length;
    given[length] = L'\0';
    const std::wstring_view programFolder(program, ComparablePath(given, program));
    if (GetTempPathW(kLongestPath, given) == 0) return false;
    const std::wstring_view temporaryFolder(temporary, ComparablePath(given, temporary));
    if (GetCurrentDirectoryW(kLongestPath, given) == 0) return false;
    const std::wstring_view currentFolder(current, ComparablePath(given, current));
    length = GetEnvironmentVariableW(L"USERPROFILE", given, kLongestPath);
    const std::wstring_view profileFolder(
        profile, length > 0 && length < kLongestPath ? ComparablePath(given, profile) : 0);
    // Without TMP and TEMP, GetTempPathW answers with the profile, and a
    // TEMP of "C:\" makes a drive's root the temporary folder: neither holds
    // only what archivers extracted.
    const bool isRoot = temporaryFolder.size() == 3 && temporaryFolder[1] == L':';
    if (programFolder.empty() || temporaryFolder.empty() || isRoot ||
        temporaryFolder == profileFolder || programFolder != currentFolder ||
        programFolder.size() <= temporaryFolder.size() ||
        !programFolder.starts_with(temporaryFolder))
        return false;
    // The program's folder directly under the temporary one, and named so.
    const std::wstring_view name = programFolder.substr(
        temporaryFolder.size(), programFolder.size() - temporaryFolder.size() - 1);
    return name.find(L'\\') == std::wstring_view::npos && IsExtractionFolderName(name);
}

// The Chinese texts, from po/zh_CN.po as the build read it.
struct Translation {
    const char* english;
    const char* chinese;
};
constexpr Translation kChinese[] = {
#include "catalogue_zh_CN.inc"
};

std::string Localized(const Text& text, long long count) {
    for (const Translation& translation : kChinese)
        if (std::strcmp(translation.english, text.one) == 0) return translation.chinese;
    return count != 1 && text.many != nullptr ? text.many : text.one;
}

bool ShowReport(const std::string& text) {
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), size)));
    return MessageBoxW(nullptr, wide.c_str(), L"", MB_OK) != 0;
}

// The Windows program has one box, which counts, and no preview.
void ReportNotRenamed(NameView, NotRenamed, MoveOutcome) {}
void ReportUnreadableFolder(SystemError) {}
bool ShowRename(NameView, NameView) {
    return false;
}

// Every reparse point that stands for another name (the name-surrogate bit:
// a symbolic link, a junction, a WSL link), and an NFS one (a link made on
// an NFS share); other reparse points (a cloud file's placeholder, a
// deduplicated file) are files.
bool IsLink(const WIN32_FIND_DATAW& found) {
    constexpr DWORD kNfs = 0x80000014; // IO_REPARSE_TAG_NFS
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (IsReparseTagNameSurrogate(found.dwReserved0) || found.dwReserved0 == kNfs);
}

namespace {

FolderEntry EntryOf(const WIN32_FIND_DATAW& found) {
    return {.name = found.cFileName,
            .lastWrite = FileTimeFrom(found.ftLastWriteTime),
            .size = std::uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow,
            .isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            .isLink = IsLink(found)};
}

} // namespace

bool ListJpegEntries(const NameString& folder, const std::function<void(const FolderEntry&)>& each,
                     SystemError&) {
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW((folder + L"*.jpg").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do
        each(EntryOf(found));
    while (FindNextFileW(search, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
}

// Windows' MoveFile never replaces an entry and is one step on every volume,
// and its folders find names in any letter case: nothing to learn, and
// nothing a stopped run could leave.
Medium LearnMedium(const NameString&) {
    return {};
}
Medium LookAtMedium(const NameString&) {
    return {};
}

BOOL(WINAPI* moveFile)(const wchar_t* from, const wchar_t* to) = MoveFileW;

namespace {

// Whether two paths differ in letter case alone: one entry, on Windows'
// folders, which find names in any letter case.
bool SameIgnoringCase(const NameString& a, const NameString& b) {
    if (a.size() != b.size()) return false;
    NameString upperA = a, upperB = b;
    CharUpperBuffW(upperA.data(), static_cast<DWORD>(upperA.size()));
    CharUpperBuffW(upperB.data(), static_cast<DWORD>(upperB.size()));
    return upperA == upperB;
}

} // namespace

MoveOutcome MoveWithoutReplacing(const NameString& from, const NameString& to, const Medium&) {
    if (moveFile(from.c_str(), to.c_str())) return MoveResult::Done;
    switch (GetLastError()) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return MoveResult::Taken;
    case ERROR_ACCESS_DENIED:
        // A refused change of letter case is a refusal: the name found is
        // the photo's own. Windows also answers so for some taken names, and
        // for a name pending deletion, whose look is refused too: taken.
        if (SameIgnoringCase(from, to)) return MoveResult::Denied;
        return GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES ||
                       GetLastError() == ERROR_ACCESS_DENIED
                   ? MoveResult::Taken
                   : MoveResult::Denied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return MoveResult::Gone;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return MoveResult::InUse;
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
        return MoveResult::Denied;
    case ERROR_FILENAME_EXCED_RANGE:
        return MoveResult::TooLong;
    case ERROR_INVALID_NAME:
        return MoveResult::BadName;
    default:
        return MoveResult::Unknown;
    }
}

// Windows renames in one step: no run leaves a reservation.
bool MayBeReservation(const FolderEntry&) {
    return false;
}
Leftover RemoveStaleReservation(const NameString&, const ListedFile&, const Medium&) {
    return Leftover::None;
}
Leftover JudgeStaleReservation(const NameString&, const ListedFile&, const Medium&) {
    return Leftover::None;
}

BOOL(WINAPI* volumePathName)(const wchar_t*, wchar_t*, DWORD) = GetVolumePathNameW;

// A card mounted into a folder of a drive is asked as the volume of its mount
// point. Where Windows' Mount Manager does not know the volume (Dokan and
// WinFsp file systems, RAM disks), the open folder is asked
// (GetVolumeInformationByHandleW, Vista on, looked up at run time). Empty
// where it cannot be had.
NameString FileSystemOfFolder(const NameString& folder) {
    wchar_t root[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (volumePathName(folder.empty() ? L"." : folder.c_str(), root, MAX_PATH + 1))
        return GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                     MAX_PATH + 1)
                   ? fileSystem
                   : L"";
    using ByHandleCall =
        BOOL(WINAPI*)(HANDLE, wchar_t*, DWORD, DWORD*, DWORD*, DWORD*, wchar_t*, DWORD);
    const auto byHandle = LookUpKernelCall<ByHandleCall>("GetVolumeInformationByHandleW");
    if (byHandle == nullptr) return {};
    const HANDLE opened = CreateFileW(folder.empty() ? L"." : folder.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {};
    const BOOL named =
        byHandle(opened, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1);
    CloseHandle(opened);
    return named ? fileSystem : L"";
}

VolumeClock LearnVolumeClock(const NameString& folder) {
    const NameString name = FileSystemOfFolder(folder);
    // FAT12, FAT16 and FAT32 are all named so. exFAT keeps the writer's
    // offset from UTC with each time, where the writer gave one.
    if (name != L"FAT" && name != L"FAT32") return {};
    return {VolumeClock::Local};
}
