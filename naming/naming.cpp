#include "naming.h"

#include <cctype>
#include <climits>
#include <utility>

namespace {

// Appends `value` in decimal, zero-padded to `width` digits.
void AppendNumber(std::string& text, unsigned value, std::size_t width) {
    char digits[8];
    std::size_t count = 0;
    do
        digits[count++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    text.append(width > count ? width - count : 0, '0');
    while (count > 0)
        text += digits[--count];
}

} // namespace

std::string FileTimeToPhotoName(const FILETIME& lastWriteTime) {
    SYSTEMTIME universal = {};
    SYSTEMTIME local = {};
    // The offset in force at the photo's moment, summer time included, so that
    // a name does not change with the season the program runs in.
    if (!FileTimeToSystemTime(&lastWriteTime, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return {};
    std::string name = "IMG_";
    AppendNumber(name, local.wYear, 4);
    AppendNumber(name, local.wMonth, 2);
    AppendNumber(name, local.wDay, 2);
    name += '_';
    AppendNumber(name, local.wHour, 2);
    AppendNumber(name, local.wMinute, 2);
    AppendNumber(name, local.wSecond, 2);
    name += ".jpg";
    return name;
}

namespace {

const std::string kExtension = ".jpg";

// The number of `name` among the names of `stem`: 0 for the plain name, n for
// "_n" written as this program writes it, -1 for any other name.
int NumberOfName(const std::string& stem, const std::string& name) {
    if (name.size() < stem.size() + kExtension.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
        return -1;
    std::size_t digitsEnd = name.size() - kExtension.size();
    if (digitsEnd == stem.size()) return 0;
    std::size_t digitsBegin = stem.size() + 1;
    if (name[stem.size()] != '_' || digitsBegin == digitsEnd || name[digitsBegin] == '0' ||
        digitsEnd - digitsBegin > 10)
        return -1;
    long long number = 0;
    for (std::size_t i = digitsBegin; i < digitsEnd; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number <= INT_MAX ? static_cast<int>(number) : -1;
}

int LowestCandidate(const StemNumbers& known) {
    return known.freed.empty() ? known.next : known.freed.top();
}

void MarkLowestCandidateTaken(StemNumbers& known) {
    if (known.freed.empty())
        ++known.next;
    else
        known.freed.pop();
}

// The spelling of the names this program makes: upper case before the
// extension, ".jpg" in lower case.
std::string InOwnSpelling(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() >= kExtension.size())
        name.replace(name.size() - kExtension.size(), kExtension.size(), kExtension);
    return name;
}

// The run has renamed an entry away from `name`: if that is a name the run
// knows as taken, it is free again. A folder that ignores letter case gives a
// number to "img_..._1.JPG" as well, so any spelling is recognised.
void ForgetTakenName(const std::string& name, TakenNames& takenNames) {
    if (takenNames.empty() || name.size() <= kExtension.size()) return;
    const std::string spelled = InOwnSpelling(name);
    std::string stem = spelled.substr(0, spelled.size() - kExtension.size());
    auto known = takenNames.find(stem);
    if (known == takenNames.end()) {
        std::size_t numberSeparator = stem.rfind('_');
        if (numberSeparator == std::string::npos) return;
        stem.resize(numberSeparator);
        known = takenNames.find(stem);
        if (known == takenNames.end()) return;
    }
    int number = NumberOfName(stem, spelled);
    if (number >= 0 && number < known->second.next) known->second.freed.push(number);
}

bool IsNameTaken(const char* destination) {
    DWORD error = GetLastError();
    // Windows also answers "access denied" for some taken names.
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
           (error == ERROR_ACCESS_DENIED &&
            GetFileAttributesA(destination) != INVALID_FILE_ATTRIBUTES);
}

} // namespace

RenameResult RenamePhoto(const std::string& folder, const std::string& photoName,
                         std::string& currentName, TakenNames& takenNames) {
    const std::string stem = photoName.substr(0, photoName.size() - kExtension.size());
    const std::string source = folder + currentName;
    const int ownNumber = NumberOfName(stem, currentName);
    StemNumbers* known = nullptr;
    if (!takenNames.empty()) {
        auto found = takenNames.find(stem);
        if (found != takenNames.end()) known = &found->second;
    }

    for (;;) {
        int number = known != nullptr ? LowestCandidate(*known) : 0;
        // Every lower name is taken: probing from the plain name would stop
        // at the entry's own name before any free one.
        if (ownNumber >= 0 && ownNumber <= number) {
            if (known != nullptr && ownNumber == number) MarkLowestCandidateTaken(*known);
            return RenameResult::KeptOwnName;
        }

        const std::string destination =
            number == 0 ? folder + photoName
                        : folder + stem + '_' + std::to_string(number) + kExtension;
        if (destination.size() >= MAX_PATH) return RenameResult::Failed;

        if (MoveFileA(source.c_str(), destination.c_str())) {
            if (known != nullptr) MarkLowestCandidateTaken(*known);
            std::string newName = destination.substr(folder.size());
            // A change of letter case only: the entry keeps its number.
            if (InOwnSpelling(currentName) != newName) ForgetTakenName(currentName, takenNames);
            currentName = std::move(newName);
            return RenameResult::Renamed;
        }
        if (!IsNameTaken(destination.c_str()) || number == INT_MAX) return RenameResult::Failed;
        if (known == nullptr) known = &takenNames[stem];
        MarkLowestCandidateTaken(*known);
    }
}
