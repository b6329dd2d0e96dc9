// Photo names: the stamp of a moment, the names written from it and read back
// in any letter case, and the rename of one photo to one of them.
#include "naming.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <type_traits>

namespace {

constexpr TStringView kPrefix = TEXT("IMG_");
constexpr TStringView kExtension = TEXT(".jpg");
constexpr TStringView kCompanionPrefix = TEXT("._");
// What separates the steps of a path: '/' everywhere, '\\' on Windows too.
constexpr TCHAR kSeparatorCharacters[] = {TEXT('/'), kPathSeparator, TEXT('\0')};
constexpr TStringView kSeparators = kSeparatorCharacters;

// Writes `value` in decimal, zero-padded to `width` digits; gives the end.
TCHAR* WriteNumber(TCHAR* out, std::uint64_t value, int width) {
    TCHAR digits[20];
    int count = 0;
    do
        digits[count++] = static_cast<TCHAR>('0' + value % 10);
    while ((value /= 10) != 0);
    for (; width > count; --width)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// ASCII letters only: a name that differs elsewhere is not one of ours.
bool EqualIgnoringCase(TStringView a, TStringView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](TCHAR x, TCHAR y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

// Decimal digits only, and a value that fits.
template <typename Number> bool ReadDigits(TStringView text, Number& value) {
    if (text.empty()) return false;
    value = 0;
    for (TCHAR digit : text) {
        if (digit < '0' || digit > '9' ||
            value > (std::numeric_limits<Number>::max() - (digit - '0')) / 10)
            return false;
        value = static_cast<Number>(value * 10 + (digit - '0'));
    }
    return true;
}

bool IsNameTaken(const TCHAR* destination) {
    DWORD error = GetLastError();
    // Windows also answers "access denied" for some taken names.
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
           (error == ERROR_ACCESS_DENIED &&
            GetFileAttributes(destination) != INVALID_FILE_ATTRIBUTES);
}

} // namespace

bool IsPhotoName(TStringView name) {
    return name.size() >= kExtension.size() &&
           EqualIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension) &&
           !name.starts_with(kCompanionPrefix);
}

VolumeClock CurrentVolumeClock(const TString& folder) {
    const TString name = FileSystemOfFolder(folder);
    // FAT12, FAT16 and FAT32 are all named so. exFAT keeps the writer's
    // offset from UTC with each time, where the writer gave one.
    if (name != TEXT("FAT") && name != TEXT("FAT32")) return {};
    return {VolumeClock::Local, CurrentFatClock(folder)};
}

PhotoStamp FileTimeToPhotoStamp(const FILETIME& lastWriteTime, const VolumeClock& clock) {
    // 0 is a time never set, and the first hours after it are still 1600
    // west of UTC: no zone names the first day of 1601.
    constexpr std::uint64_t kFirstNamedTick = 24ull * 60 * 60 * kTicksOfSecond;
    const std::uint64_t ticks =
        std::uint64_t{lastWriteTime.dwHighDateTime} << 32 | lastWriteTime.dwLowDateTime;
    if (ticks < kFirstNamedTick) return 0;
    SYSTEMTIME local = {};
    if (clock.kind == VolumeClock::Local) {
        FILETIME reading = {};
        if (!FileTimeToFatReading(lastWriteTime, clock.fat, &reading) ||
            !FileTimeToSystemTime(&reading, &local))
            return 0;
    } else {
        // The offset in force at the photo's moment, summer time included, so
        // that a name does not change with the season the program runs in.
        SYSTEMTIME universal = {};
        if (!FileTimeToSystemTime(&lastWriteTime, &universal) ||
            !UniversalToLocalTime(universal, &local))
            return 0;
    }
    const PhotoStamp date = (local.wYear * 100ull + local.wMonth) * 100 + local.wDay;
    const PhotoStamp time = (local.wHour * 100ull + local.wMinute) * 100 + local.wSecond;
    const PhotoStamp stamp = date * 1'000'000 + time;
    const std::int64_t offset =
        StampToSeconds(stamp) - static_cast<std::int64_t>(ticks / kTicksOfSecond);
    return offset < -kLargestLocalOffset || offset > kLargestLocalOffset ? 0 : stamp;
}

namespace {
constexpr std::chrono::sys_days k1601 = std::chrono::year{1601} / 1 / 1;
constexpr std::int64_t kSecondsOfDay = 86'400;
} // namespace

std::int64_t StampToSeconds(PhotoStamp stamp) {
    using namespace std::chrono;
    const PhotoStamp date = stamp / 1'000'000, time = stamp % 1'000'000;
    const sys_days day = year{static_cast<int>(date / 10'000)} /
                         month{static_cast<unsigned>(date / 100 % 100)} /
                         std::chrono::day{static_cast<unsigned>(date % 100)};
    return (day - k1601).count() * kSecondsOfDay +
           static_cast<std::int64_t>(time / 10'000 * 3600 + time / 100 % 100 * 60 + time % 100);
}

PhotoStamp SecondsToStamp(std::int64_t seconds) {
    using namespace std::chrono;
    const std::int64_t days = seconds / kSecondsOfDay, time = seconds % kSecondsOfDay;
    const year_month_day date{k1601 + std::chrono::days{days}};
    const PhotoStamp day =
        (static_cast<int>(date.year()) * 100ull + static_cast<unsigned>(date.month())) * 100 +
        static_cast<unsigned>(date.day());
    return day * 1'000'000 +
           static_cast<PhotoStamp>(time / 3600 * 10'000 + time / 60 % 60 * 100 + time % 60);
}

std::size_t WritePhotoName(TCHAR* name, PhotoStamp stamp, int number) {
    TCHAR* out = std::copy(kPrefix.begin(), kPrefix.end(), name);
    out = WriteNumber(out, stamp / 1'000'000, 8);
    *out++ = '_';
    out = WriteNumber(out, stamp % 1'000'000, 6);
    if (number > 0) {
        *out++ = '_';
        out = WriteNumber(out, static_cast<std::uint64_t>(number), 1);
    }
    out = std::copy(kExtension.begin(), kExtension.end(), out);
    *out = '\0';
    return static_cast<std::size_t>(out - name);
}

TString FileTimeToPhotoName(const FILETIME& lastWriteTime) {
    const PhotoStamp stamp = FileTimeToPhotoStamp(lastWriteTime);
    if (stamp == 0) return {};
    TCHAR name[kLongestPhotoName + 1];
    return {name, WritePhotoName(name, stamp, 0)};
}

// The date's year in four digits or more without a leading zero, n from 1
// without one.
bool ReadPhotoName(TStringView name, PhotoStamp& stamp, int& number) {
    constexpr std::size_t kShortest = kPrefix.size() + 8 + 1 + 6 + kExtension.size();
    if (name.size() < kShortest || !EqualIgnoringCase(name.substr(0, kPrefix.size()), kPrefix) ||
        !EqualIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension))
        return false;
    name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kExtension.size());
    const std::size_t dateLength = name.find('_');
    std::uint64_t date = 0, time = 0;
    if (dateLength < 8 || dateLength > 9 || (dateLength > 8 && name[0] == '0') ||
        !ReadDigits(name.substr(0, dateLength), date) || name.size() < dateLength + 7 ||
        !ReadDigits(name.substr(dateLength + 1, 6), time))
        return false;
    const TStringView numbered = name.substr(dateLength + 7);
    number = 0;
    if (!numbered.empty() && (numbered[0] != '_' || numbered.substr(1, 1) == TEXT("0") ||
                              !ReadDigits(numbered.substr(1), number)))
        return false;
    stamp = date * 1'000'000 + time;
    return true;
}

bool HasOwnSpelling(TStringView name) {
    // Between the two, a name of this program has only digits and underscores.
    return name.starts_with(kPrefix) && name.ends_with(kExtension);
}

int CompareNames(TStringView a, TStringView b) {
    // As unsigned units, the order of UTF-8 bytes and of UTF-16 code units.
    const auto lower = [](TCHAR c) {
        const auto unit = static_cast<std::make_unsigned_t<TCHAR>>(c);
        return unit >= 'A' && unit <= 'Z' ? unit + 32u : unit + 0u;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

RenameResult RenamePhoto(const TString& folder, const TCHAR* currentName, PhotoStamp stamp,
                         int number) {
    // The run names the entries of its own folder and nothing else: a name
    // that is no entry name (a path, read from the wrong place) is refused.
    const TStringView entry = currentName;
    if (entry.empty() || entry == TEXT(".") || entry == TEXT("..") ||
        entry.find_first_of(kSeparators) != TStringView::npos)
        return RenameResult::Failed;
    const TString source = folder + currentName;
    TCHAR name[kLongestPhotoName + 1];
    const TString destination = folder + TString(name, WritePhotoName(name, stamp, number));
    if (!MoveFile(source.c_str(), destination.c_str()))
        return IsNameTaken(destination.c_str()) ? RenameResult::Taken : RenameResult::Failed;
    if (EqualIgnoringCase(currentName, name) && !CaseChangeShows(folder, name))
        return RenameResult::Unchanged;
    return RenameResult::Renamed;
}
