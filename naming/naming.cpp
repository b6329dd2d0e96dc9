// Photo names: the stamp of a moment, the names written from it and read back
// in any letter case, and the rename that numbers the names that are taken.
#include "naming.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace {

constexpr TStringView kPrefix = TEXT("IMG_");
constexpr TStringView kExtension = TEXT(".jpg");
constexpr TStringView kCompanionPrefix = TEXT("._");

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

// The stamp and number that `name` names in any letter case, as this program
// writes names: "IMG_<date>_<time>.jpg" or "IMG_<date>_<time>_<n>.jpg", the
// date's year in four digits or more without a leading zero, n from 1 without
// one. False for any other name.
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

// The run has renamed an entry away from `name`: if that is a name the run
// knows as taken, it is free again. A folder that ignores letter case gives
// "img_..._1.JPG" number 1 as well, so any spelling counts; a change of letter
// case alone keeps the number.
void ForgetTakenName(TStringView name, PhotoStamp newStamp, int newNumber, TakenNames& takenNames) {
    PhotoStamp stamp = 0;
    int number = 0;
    if (takenNames.empty() || !ReadPhotoName(name, stamp, number) ||
        (stamp == newStamp && number == newNumber))
        return;
    auto known = takenNames.find(stamp);
    if (known != takenNames.end()) known->second.Free(number);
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

VolumeClock CurrentVolumeClock() {
    TCHAR fileSystem[MAX_PATH + 1] = {};
    if (!GetVolumeInformation(nullptr, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                              MAX_PATH + 1))
        return VolumeClock::Universal;
    const TStringView name = fileSystem;
    // FAT12, FAT16 and FAT32 are all named so; exFAT keeps UTC with each time.
    return name == TEXT("FAT") || name == TEXT("FAT32") ? VolumeClock::Local
                                                        : VolumeClock::Universal;
}

PhotoStamp FileTimeToPhotoStamp(const FILETIME& lastWriteTime, VolumeClock clock) {
    SYSTEMTIME local = {};
    if (clock == VolumeClock::Local) {
        // The system made the moment from the stored reading with the offset
        // in force now: the same offset gives the reading back.
        FILETIME reading = {};
        if (!FileTimeToLocalFileTime(&lastWriteTime, &reading) ||
            !FileTimeToSystemTime(&reading, &local))
            return 0;
    } else {
        // The offset in force at the photo's moment, summer time included, so
        // that a name does not change with the season the program runs in.
        SYSTEMTIME universal = {};
        if (!FileTimeToSystemTime(&lastWriteTime, &universal) ||
            !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
            return 0;
    }
    const PhotoStamp date = (local.wYear * 100ull + local.wMonth) * 100 + local.wDay;
    const PhotoStamp time = (local.wHour * 100ull + local.wMinute) * 100 + local.wSecond;
    return date * 1'000'000 + time;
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

int NumberOfName(PhotoStamp stamp, TStringView name) {
    PhotoStamp named = 0;
    int number = 0;
    return ReadPhotoName(name, named, number) && named == stamp ? number : -1;
}

bool HasOwnSpelling(TStringView name) {
    // Between the two, a name of this program has only digits and underscores.
    return name.starts_with(kPrefix) && name.ends_with(kExtension);
}

void SecondNumbers::TakeLowest() {
    if (freed_.empty())
        ++next_;
    else
        freed_.pop();
}

void SecondNumbers::Free(int number) {
    if (number < next_) freed_.push(number);
}

RenameResult RenamePhoto(const TString& folder, PhotoStamp stamp, const TCHAR* currentName,
                         int& number, TakenNames& takenNames) {
    // Paths are built in MAX_PATH buffers, as the platform takes them.
    const TStringView current = currentName;
    if (folder.size() + std::max(current.size(), kLongestPhotoName) >= MAX_PATH)
        return RenameResult::Failed;
    TCHAR source[MAX_PATH];
    TCHAR destination[MAX_PATH];
    *std::copy(current.begin(), current.end(), std::copy(folder.begin(), folder.end(), source)) = 0;
    std::copy(folder.begin(), folder.end(), destination);

    int ownNumber = number;
    SecondNumbers* known = nullptr;
    if (!takenNames.empty()) {
        auto found = takenNames.find(stamp);
        if (found != takenNames.end()) known = &found->second;
    }
    for (;;) {
        const int candidate = known != nullptr ? known->Lowest() : 0;
        // Every lower name is taken: probing from the plain name would stop
        // at the entry's own name before any free one.
        if (ownNumber >= 0 && ownNumber <= candidate) {
            if (known != nullptr && ownNumber == candidate) known->TakeLowest();
            if (HasOwnSpelling(current)) return RenameResult::KeptOwnName;
            // Its own name in other letter case: only the case changes.
            WritePhotoName(destination + folder.size(), stamp, ownNumber);
            if (MoveFile(source, destination)) return RenameResult::Renamed;
            if (!IsNameTaken(destination)) return RenameResult::Failed;
            // On a folder that keeps case that spelling is another entry's.
            ownNumber = -1;
            continue;
        }
        WritePhotoName(destination + folder.size(), stamp, candidate);
        if (MoveFile(source, destination)) {
            if (known != nullptr) known->TakeLowest();
            ForgetTakenName(current, stamp, candidate, takenNames);
            number = candidate;
            return RenameResult::Renamed;
        }
        if (!IsNameTaken(destination) || candidate == INT_MAX) return RenameResult::Failed;
        if (known == nullptr) known = &takenNames[stamp];
        known->TakeLowest();
    }
}
