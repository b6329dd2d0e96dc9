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

namespace {
constexpr std::chrono::sys_days k1601 = std::chrono::year{1601} / 1 / 1;
constexpr std::int64_t kSecondsOfDay = 86'400;

LocalSecond SecondOf(std::chrono::year_month_day day, std::int64_t hour, std::int64_t minute,
                     std::int64_t second) {
    return (std::chrono::sys_days{day} - k1601).count() * kSecondsOfDay + hour * 3600 +
           minute * 60 + second;
}
} // namespace

std::optional<LocalSecond> FileTimeToLocalSecond(const FILETIME& lastWriteTime,
                                                 const VolumeClock& clock) {
    // 0 is a time never set, and the first hours after it are still 1600
    // west of UTC: no zone names the first day of 1601.
    constexpr std::uint64_t kFirstNamedTick = 24ull * 60 * 60 * kTicksOfSecond;
    const std::uint64_t ticks =
        std::uint64_t{lastWriteTime.dwHighDateTime} << 32 | lastWriteTime.dwLowDateTime;
    if (ticks < kFirstNamedTick) return std::nullopt;
    SYSTEMTIME local = {};
    if (clock.kind == VolumeClock::Local) {
        FILETIME reading = {};
        if (!FileTimeToFatReading(lastWriteTime, clock.fat, &reading) ||
            !FileTimeToSystemTime(&reading, &local))
            return std::nullopt;
    } else {
        // The offset in force at the photo's moment, summer time included, so
        // that a name does not change with the season the program runs in.
        SYSTEMTIME universal = {};
        if (!FileTimeToSystemTime(&lastWriteTime, &universal) ||
            !UniversalToLocalTime(universal, &local))
            return std::nullopt;
    }
    using namespace std::chrono;
    return SecondOf(year{local.wYear} / month{local.wMonth} / day{local.wDay}, local.wHour,
                    local.wMinute, local.wSecond);
}

std::size_t WritePhotoName(TCHAR* out, PhotoName name) {
    using namespace std::chrono;
    const std::int64_t days = name.second / kSecondsOfDay, time = name.second % kSecondsOfDay;
    const year_month_day date{k1601 + std::chrono::days{days}};
    TCHAR* const start = out;
    out = std::copy(kPrefix.begin(), kPrefix.end(), out);
    out = WriteNumber(out, static_cast<std::uint64_t>(static_cast<int>(date.year())), 4);
    out = WriteNumber(out, static_cast<unsigned>(date.month()), 2);
    out = WriteNumber(out, static_cast<unsigned>(date.day()), 2);
    *out++ = '_';
    out = WriteNumber(out, static_cast<std::uint64_t>(time / 3600), 2);
    out = WriteNumber(out, static_cast<std::uint64_t>(time / 60 % 60), 2);
    out = WriteNumber(out, static_cast<std::uint64_t>(time % 60), 2);
    if (name.number > 0) {
        *out++ = '_';
        out = WriteNumber(out, static_cast<std::uint64_t>(name.number), 1);
    }
    out = std::copy(kExtension.begin(), kExtension.end(), out);
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

TString FileTimeToPhotoName(const FILETIME& lastWriteTime) {
    const std::optional<LocalSecond> second = FileTimeToLocalSecond(lastWriteTime);
    if (!second) return {};
    TCHAR name[kLongestPhotoName + 1];
    return {name, WritePhotoName(name, {*second, 0})};
}

// The date's year in four digits or more without a leading zero, n from 1
// without one.
std::optional<PhotoName> ReadPhotoName(TStringView name) {
    constexpr std::size_t kShortest = kPrefix.size() + 8 + 1 + 6 + kExtension.size();
    if (name.size() < kShortest || !EqualIgnoringCase(name.substr(0, kPrefix.size()), kPrefix) ||
        !EqualIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension))
        return std::nullopt;
    name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kExtension.size());
    const std::size_t dateLength = name.find('_');
    std::uint32_t date = 0, time = 0;
    if (dateLength < 8 || dateLength > 9 || (dateLength > 8 && name[0] == '0') ||
        !ReadDigits(name.substr(0, dateLength), date) || name.size() < dateLength + 7 ||
        !ReadDigits(name.substr(dateLength + 1, 6), time))
        return std::nullopt;
    const TStringView numbered = name.substr(dateLength + 7);
    int number = 0;
    if (!numbered.empty() && (numbered[0] != '_' || numbered.substr(1, 1) == TEXT("0") ||
                              !ReadDigits(numbered.substr(1), number)))
        return std::nullopt;
    // A day or time that does not exist is no name this program writes.
    using namespace std::chrono;
    const year_month_day day{year{static_cast<int>(date / 10'000)}, month{date / 100 % 100},
                             std::chrono::day{date % 100}};
    const std::uint32_t hour = time / 10'000, minute = time / 100 % 100, second = time % 100;
    if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return PhotoName{SecondOf(day, hour, minute, second), number};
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

RenameResult RenamePhoto(const TString& folder, const TCHAR* currentName, PhotoName name,
                         const Medium& medium, MoveResult* failure) {
    // The run names the entries of its own folder and nothing else: a name
    // that is no entry name (a path, read from the wrong place) is refused.
    const TStringView entry = currentName;
    if (entry.empty() || entry == TEXT(".") || entry == TEXT("..") ||
        entry.find_first_of(kSeparators) != TStringView::npos) {
        if (failure != nullptr) *failure = MoveResult::Unknown;
        return RenameResult::Failed;
    }
    TCHAR newName[kLongestPhotoName + 1];
    const TString destination = folder + TString(newName, WritePhotoName(newName, name));
    switch (const MoveResult moved =
                MoveWithoutReplacing(folder + currentName, destination, medium)) {
    case MoveResult::Done:
        break;
    case MoveResult::Taken:
        return RenameResult::Taken;
    default:
        if (failure != nullptr) *failure = moved;
        return RenameResult::Failed;
    }
    if (EqualIgnoringCase(currentName, newName) && !medium.caseChangesShow)
        return RenameResult::Unchanged;
    return RenameResult::Renamed;
}
