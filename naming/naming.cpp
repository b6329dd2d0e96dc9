// Photo names: the stamp of a moment, the names written from it and read back
// in any letter case, and the rename that numbers the names that are taken.
#include "naming.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace {

constexpr std::string_view kPrefix = "IMG_";
constexpr std::string_view kExtension = ".jpg";

// Writes `value` in decimal, zero-padded to `width` digits; gives the end.
char* WriteNumber(char* out, std::uint64_t value, int width) {
    char digits[20];
    int count = 0;
    do
        digits[count++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    for (; width > count; --width)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

template <typename Number> bool ReadDigits(std::string_view text, Number& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The stamp and number that `name` names in any letter case, as this program
// writes names: "IMG_<date>_<time>.jpg" or "IMG_<date>_<time>_<n>.jpg", the
// date's year in four digits or more without a leading zero, n from 1 without
// one. False for any other name.
bool ReadPhotoName(std::string_view name, PhotoStamp& stamp, int& number) {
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
    const std::string_view numbered = name.substr(dateLength + 7);
    number = 0;
    if (!numbered.empty() && (numbered[0] != '_' || numbered.substr(1, 1) == "0" ||
                              !ReadDigits(numbered.substr(1), number)))
        return false;
    stamp = date * 1'000'000 + time;
    return true;
}

// The run has renamed an entry away from `name`: if that is a name the run
// knows as taken, it is free again. A folder that ignores letter case gives
// "img_..._1.JPG" number 1 as well, so any spelling counts; a change of letter
// case alone keeps the number.
void ForgetTakenName(std::string_view name, PhotoStamp newStamp, int newNumber,
                     TakenNames& takenNames) {
    PhotoStamp stamp = 0;
    int number = 0;
    if (takenNames.empty() || !ReadPhotoName(name, stamp, number) ||
        (stamp == newStamp && number == newNumber))
        return;
    auto known = takenNames.find(stamp);
    if (known != takenNames.end()) known->second.Free(number);
}

bool IsNameTaken(const char* destination) {
    DWORD error = GetLastError();
    // Windows also answers "access denied" for some taken names.
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
           (error == ERROR_ACCESS_DENIED &&
            GetFileAttributesA(destination) != INVALID_FILE_ATTRIBUTES);
}

} // namespace

bool HasPhotoExtension(std::string_view name) {
    return name.size() >= kExtension.size() &&
           EqualIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension);
}

PhotoStamp FileTimeToPhotoStamp(const FILETIME& lastWriteTime) {
    SYSTEMTIME universal = {};
    SYSTEMTIME local = {};
    // The offset in force at the photo's moment, summer time included, so that
    // a name does not change with the season the program runs in.
    if (!FileTimeToSystemTime(&lastWriteTime, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return 0;
    const PhotoStamp date = (local.wYear * 100ull + local.wMonth) * 100 + local.wDay;
    const PhotoStamp time = (local.wHour * 100ull + local.wMinute) * 100 + local.wSecond;
    return date * 1'000'000 + time;
}

std::size_t WritePhotoName(char* name, PhotoStamp stamp, int number) {
    char* out = std::copy(kPrefix.begin(), kPrefix.end(), name);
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

std::string FileTimeToPhotoName(const FILETIME& lastWriteTime) {
    const PhotoStamp stamp = FileTimeToPhotoStamp(lastWriteTime);
    if (stamp == 0) return {};
    char name[kLongestPhotoName + 1];
    return {name, WritePhotoName(name, stamp, 0)};
}

int NumberOfName(PhotoStamp stamp, std::string_view name) {
    PhotoStamp named = 0;
    int number = 0;
    return ReadPhotoName(name, named, number) && named == stamp ? number : -1;
}

bool HasOwnSpelling(std::string_view name) {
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

RenameResult RenamePhoto(const std::string& folder, PhotoStamp stamp, const char* currentName,
                         int& number, TakenNames& takenNames) {
    // Paths are built in MAX_PATH buffers, as the platform takes them.
    const std::size_t currentLength = std::strlen(currentName);
    if (folder.size() + std::max(currentLength, kLongestPhotoName) >= MAX_PATH)
        return RenameResult::Failed;
    char source[MAX_PATH];
    char destination[MAX_PATH];
    std::memcpy(source, folder.data(), folder.size());
    std::memcpy(source + folder.size(), currentName, currentLength + 1);
    std::memcpy(destination, folder.data(), folder.size());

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
            if (HasOwnSpelling(currentName)) return RenameResult::KeptOwnName;
            // Its own name in other letter case: only the case changes.
            WritePhotoName(destination + folder.size(), stamp, ownNumber);
            if (MoveFileA(source, destination)) return RenameResult::Renamed;
            if (!IsNameTaken(destination)) return RenameResult::Failed;
            // On a folder that keeps case that spelling is another entry's.
            ownNumber = -1;
            continue;
        }
        WritePhotoName(destination + folder.size(), stamp, candidate);
        if (MoveFileA(source, destination)) {
            if (known != nullptr) known->TakeLowest();
            ForgetTakenName(currentName, stamp, candidate, takenNames);
            number = candidate;
            return RenameResult::Renamed;
        }
        if (!IsNameTaken(destination) || candidate == INT_MAX) return RenameResult::Failed;
        if (known == nullptr) known = &takenNames[stamp];
        known->TakeLowest();
    }
}
