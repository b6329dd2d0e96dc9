// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "naming/naming.h"
#include "platform/platform.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One listed photo, 24 bytes: folders may hold 100,000 of them.
struct Photo {
    const TCHAR* listedName; // in the run's NameStore
    PhotoStamp stamp;
    int number; // of its present name among the names of its second; -1 while
                // it bears its listed name and that is none of them
    bool renamed;
    bool failed;
};

// The listed names one after another in blocks that never move, so that a
// name costs its characters and no heap block of its own.
class NameStore {
  public:
    const TCHAR* Add(TStringView name) {
        const std::size_t size = name.size() + 1;
        if (used_ + size > kBlockSize) {
            blocks_.push_back(std::make_unique<TCHAR[]>(std::max(size, kBlockSize)));
            used_ = 0;
        }
        TCHAR* stored = blocks_.back().get() + used_;
        *std::copy(name.begin(), name.end(), stored) = 0;
        used_ += size;
        return stored;
    }

  private:
    static constexpr std::size_t kBlockSize = 64 * 1024; // characters
    std::vector<std::unique_ptr<TCHAR[]>> blocks_;
    std::size_t used_ = kBlockSize;
};

// `count` in decimal, without the C library's formatting, which would make
// the Windows program a fifth larger.
std::wstring Decimal(long long count) {
    std::wstring digits;
    do
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + count % 10));
    while ((count /= 10) > 0);
    return digits;
}

// The name the photo bears now, written into `name` (kLongestPhotoName + 1
// characters) when it is one of its second's.
const TCHAR* PresentName(const Photo& photo, TCHAR* name) {
    if (photo.number < 0) return photo.listedName;
    WritePhotoName(name, photo.stamp, photo.number);
    return name;
}

// Numbers freed late in the run (a stale numbered name that moved away after
// the photos of its second were numbered) leave free names below photos that
// took higher ones. Each freed number, lowest first, goes to the photo of that
// second holding the highest number: k freed numbers cost k renames, and it
// ends when no photo stands above a free number, so a second run renames
// nothing. A photo that cannot move is reported.
int SettleFreedNumbers(const TString& folder, std::deque<Photo>& photos, TakenNames& takenNames) {
    std::unordered_map<PhotoStamp, std::vector<Photo*>> photosOfSecond;
    for (const auto& [stamp, numbers] : takenNames)
        if (numbers.HasFreed()) photosOfSecond[stamp];
    if (photosOfSecond.empty()) return 0;
    for (Photo& photo : photos) {
        auto second = photosOfSecond.find(photo.stamp);
        if (second != photosOfSecond.end() && photo.number > 0 && !photo.failed)
            second->second.push_back(&photo);
    }

    int notMoved = 0;
    for (auto& [stamp, highestFirst] : photosOfSecond) {
        std::sort(highestFirst.begin(), highestFirst.end(),
                  [](const Photo* a, const Photo* b) { return a->number > b->number; });
        const SecondNumbers& numbers = takenNames.at(stamp);
        for (Photo* photo : highestFirst) {
            if (!numbers.HasFreed() || numbers.Lowest() >= photo->number) break;
            TCHAR name[kLongestPhotoName + 1];
            switch (
                RenamePhoto(folder, stamp, PresentName(*photo, name), photo->number, takenNames)) {
            case RenameResult::Renamed:
                photo->renamed = true;
                break;
            case RenameResult::KeptOwnName:
                break;
            case RenameResult::Failed:
                ++notMoved;
                break;
            }
        }
    }
    return notMoved;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    // The program works on the folder it is started in. A folder or files
    // dropped onto it arrive as arguments: the user meant another folder, so
    // nothing is renamed. (On Linux the start-up refuses arguments itself.)
    if (commandLine != nullptr && commandLine[0] != '\0') {
        MessageBoxW(nullptr, L"本程序不接受参数，请将它放在照片所在的文件夹中双击运行", L"", MB_OK);
        return 2;
    }

    TString folder;
    if (!kRenamesRelativeToCurrentFolder) {
        TCHAR directory[MAX_PATH] = {};
        if (GetCurrentDirectory(MAX_PATH, directory) < MAX_PATH) folder = directory;
        if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
        // Paths are built in MAX_PATH buffers; where the folder leaves no room
        // for the longest name, names relative to the current folder are used
        // instead.
        if (folder.size() + kLongestPhotoName >= MAX_PATH) folder.clear();
    }
    const TString pattern = folder + TEXT("*.jpg");
    const VolumeClock clock = CurrentVolumeClock();

    // Another run in this folder would rename by names that this one is
    // giving to other photos: runs take turns.
    HANDLE lock = LockCurrentFolder();

    // List first, rename after: a search still open while entries are renamed
    // may deliver them again under their new names.
    std::deque<Photo> photos; // grows without copying
    NameStore names;
    int notRenamed = 0;
    bool folderUnreadable = false;
    WIN32_FIND_DATA found = {};
    HANDLE search = FindFirstFile(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        folderUnreadable = GetLastError() != ERROR_FILE_NOT_FOUND;
    } else {
        do {
            const TStringView name = found.cFileName;
            if (!IsPhotoName(name)) continue;
            const PhotoStamp stamp = FileTimeToPhotoStamp(found.ftLastWriteTime, clock);
            if (stamp == 0) {
                ++notRenamed;
                continue;
            }
            const int number = NumberOfName(stamp, name);
            if (number != 0 || !HasOwnSpelling(name)) // not its plain name yet
                photos.push_back({names.Add(name), stamp, number, false, false});
        } while (FindNextFile(search, &found));
        folderUnreadable = GetLastError() != ERROR_NO_MORE_FILES;
        FindClose(search);
    }

    TakenNames takenNames;
    for (Photo& photo : photos) {
        switch (RenamePhoto(folder, photo.stamp, photo.listedName, photo.number, takenNames)) {
        case RenameResult::Renamed:
            photo.renamed = true;
            break;
        case RenameResult::KeptOwnName:
            break;
        case RenameResult::Failed:
            photo.failed = true;
            ++notRenamed;
            break;
        }
    }
    notRenamed += SettleFreedNumbers(folder, photos, takenNames);
    UnlockFolder(lock);

    const auto renamed = std::count_if(photos.begin(), photos.end(),
                                       [](const Photo& photo) { return photo.renamed; });
    std::wstring message = L"处理完毕，共重命名了 " + Decimal(renamed) + L" 张照片";
    if (notRenamed > 0) message += L"\n另有 " + Decimal(notRenamed) + L" 张照片无法重命名";
    if (folderUnreadable) message += L"\n无法读取当前文件夹";
    const int status = notRenamed > 0 || folderUnreadable ? 1 : 0;
    // A message that never reached the user is no success.
    if (MessageBoxW(nullptr, message.c_str(), L"", MB_OK) == 0) return 1;
    return status;
}
