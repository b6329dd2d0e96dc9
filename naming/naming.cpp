// Photo names: the local second of a file time, the names written from it
// and read back in any letter case, and the rename of one photo to one of
// them.
#include "naming.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <type_traits>

namespace {

constexpr NameView kPrefix = NAME_TEXT("IMG_");
constexpr NameView kExtension = NAME_TEXT(".jpg");
constexpr NameView kCompanionPrefix = NAME_TEXT("._");
// What separates the steps of a path: '/' everywhere, '\\' on Windows too.
constexpr NameChar kSeparatorCharacters[] = {NAME_TEXT('/'), kPathSeparator, NAME_TEXT('\0')};
constexpr NameView kSeparators = kSeparatorCharacters;

// Writes `value` in decimal, zero-padded to `width` digits; gives the end.
NameChar* WriteNumber(NameChar* out, std::uint64_t value, int width) {
    NameChar digits[20];
    int count = 0;
    do
        digits[count++] = static_cast<NameChar>('0' + value % 10);
    while ((value /= 10) != 0);
    for (; width > count; --width)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// ASCII letters only: a name that differs elsewhere is not one of ours.
bool EqualIgnoringCase(NameView a, NameView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](NameChar x, NameChar y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

// Decimal digits only, and a value that fits.
template <typename Number> bool ReadDigits(NameView text, Number& value) {
    if (text.empty()) return false;
    value = 0;
    for (NameChar digit : text) {
        if (digit < '0' || digit > '9' ||
            value > (std::numeric_limits<Number>::max() - (digit - '0')) / 10)
            return false;
        value = static_cast<Number>(value * 10 + (digit - '0'));
    }
    return true;
}

} // namespace

bool IsPhotoName(NameView name) {
    return name.size() >= kExtension.size() &&
           EqualIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension) &&
           !name.starts_with(kCompanionPrefix);
}

std::optional<LocalSecond> FileTimeToLocalSecond(FileTime lastWriteTime, const VolumeClock& clock) {
    constexpr std::int64_t kFirstNamedTick = kSecondsOfDay * kTicksOfSecond;
    constexpr LocalSecond kFirstUnnamedSecond =
        (std::chrono::sys_days{std::chrono::year{30828} / 1 / 1} - k1601).count() * kSecondsOfDay;
    if (lastWriteTime.ticks < kFirstNamedTick) return std::nullopt;
    const std::optional<LocalSecond> second = LocalSecondOf(lastWriteTime, clock);
    if (!second || *second < 0 || *second >= kFirstUnnamedSecond) return std::nullopt;
    return second;
}

std::size_t WritePhotoName(NameChar* out, PhotoName name) {
    using namespace std::chrono;
    const std::int64_t days = name.second / kSecondsOfDay, time = name.second % kSecondsOfDay;
    const year_month_day date{k1601 + std::chrono::days{days}};
    NameChar* const start = out;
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

NameString FileTimeToPhotoName(FileTime lastWriteTime) {
    const std::optional<LocalSecond> second = FileTimeToLocalSecond(lastWriteTime, VolumeClock{});
    if (!second) return {};
    NameChar name[kLongestPhotoName + 1];
    return {name, WritePhotoName(name, {*second, 0})};
}

// The date's year in four digits or more without a leading zero, n from 1
// without one.
std::optional<PhotoName> ReadPhotoName(NameView name) {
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
    const NameView numbered = name.substr(dateLength + 7);
    int number = 0;
    if (!numbered.empty() && (numbered[0] != '_' || numbered.substr(1, 1) == NAME_TEXT("0") ||
                              !ReadDigits(numbered.substr(1), number)))
        return std::nullopt;
    // A day or time that does not exist is no name this program writes, nor
    // is a day before 1601, where no file time lies, or past the calendar's
    // last year (which year{} would wrap).
    using namespace std::chrono;
    if (date / 10'000 > static_cast<std::uint32_t>(int{year::max()})) return std::nullopt;
    const year_month_day day{year{static_cast<int>(date / 10'000)}, month{date / 100 % 100},
                             std::chrono::day{date % 100}};
    const std::uint32_t hour = time / 10'000, minute = time / 100 % 100, second = time % 100;
    if (!day.ok() || day.year() < year{1601} || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return PhotoName{LocalSecondOfCalendar(day, hour, minute, second), number};
}

bool HasOwnSpelling(NameView name) {
    // Between the two, a name of this program has only digits and underscores.
    return name.starts_with(kPrefix) && name.ends_with(kExtension);
}

int CompareNames(NameView a, NameView b) {
    // As unsigned units, the order of UTF-8 bytes and of UTF-16 code units.
    const auto lower = [](NameChar c) {
        const auto unit = static_cast<std::make_unsigned_t<NameChar>>(c);
        return unit >= 'A' && unit <= 'Z' ? unit + 32u : unit + 0u;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

RenameResult RenamePhoto(const NameString& folder, const NameChar* currentName, PhotoName name,
                         const Medium& medium, MoveOutcome& failure) {
    // The run names the entries of its own folder and nothing else: a name
    // that is no entry name (a path, read from the wrong place) is refused.
    const NameView entry = currentName;
    if (entry.empty() || entry == NAME_TEXT(".") || entry == NAME_TEXT("..") ||
        entry.find_first_of(kSeparators) != NameView::npos) {
        failure = MoveResult::Unknown;
        return RenameResult::Failed;
    }
    NameChar newName[kLongestPhotoName + 1];
    const NameString destination = folder + NameString(newName, WritePhotoName(newName, name));
    const MoveOutcome moved = MoveWithoutReplacing(folder + currentName, destination, medium);
    switch (moved.result) {
    case MoveResult::Done:
        break;
    case MoveResult::Taken:
        return RenameResult::Taken;
    case MoveResult::Gone:
        return RenameResult::Gone;
    default:
        failure = moved;
        return RenameResult::Failed;
    }
    if (EqualIgnoringCase(currentName, newName) && !medium.caseChangesShow)
        return RenameResult::Unchanged;
    return RenameResult::Renamed;
}
