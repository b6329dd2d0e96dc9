// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "naming/naming.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>

namespace {

// The time, not the derived name, is kept: making the name again costs less
// than holding one more string for each of 100,000 photos.
struct Photo {
    std::string name;
    FILETIME lastWriteTime;
    bool renamed;
    bool failed;
};

// The search also matches 8.3 short names, so "scan.jpgx" can come back from
// "*.jpg"; only the entry's own name counts.
bool HasPhotoExtension(const char* name) {
    std::size_t length = std::strlen(name);
    return length >= 4 && name[length - 4] == '.' &&
           std::tolower(static_cast<unsigned char>(name[length - 3])) == 'j' &&
           std::tolower(static_cast<unsigned char>(name[length - 2])) == 'p' &&
           std::tolower(static_cast<unsigned char>(name[length - 1])) == 'g';
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char directory[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, directory);
    std::string folder = directory;
    if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
    // Paths are built in MAX_PATH buffers; where the folder leaves no room for
    // the longest name, names relative to the current folder are used instead.
    // So too where the folder's name holds a character that the ANSI code page
    // lacks: Windows gives '?' for it, which no real folder name holds.
    if (folder.size() + kLongestPhotoName >= MAX_PATH || folder.find('?') != std::string::npos)
        folder.clear();
    const std::string pattern = folder + "*.jpg";

    // Another run in this folder would rename by names that this one is
    // giving to other photos: runs take turns.
    HANDLE lock = LockCurrentFolder();

    // List first, rename after: a search still open while entries are renamed
    // may deliver them again under their new names.
    std::deque<Photo> toRename; // grows without copying: folders may hold 100,000 photos
    int notRenamed = 0;
    bool folderUnreadable = false;
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        folderUnreadable = GetLastError() != ERROR_FILE_NOT_FOUND;
    } else {
        do {
            if (!HasPhotoExtension(found.cFileName)) continue;
            std::string photoName = FileTimeToPhotoName(found.ftLastWriteTime);
            if (photoName.empty())
                ++notRenamed;
            else if (photoName != found.cFileName)
                toRename.push_back({found.cFileName, found.ftLastWriteTime, false, false});
        } while (FindNextFileA(search, &found));
        folderUnreadable = GetLastError() != ERROR_NO_MORE_FILES;
        FindClose(search);
    }

    TakenNames takenNames;
    for (Photo& photo : toRename) {
        switch (
            RenamePhoto(folder, FileTimeToPhotoName(photo.lastWriteTime), photo.name, takenNames)) {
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

    // A photo that left a numbered name late in the run can leave another
    // above a free lower number. Move such photos down until none can move,
    // so that a second run renames nothing.
    bool moved = std::any_of(takenNames.begin(), takenNames.end(),
                             [](const auto& stem) { return !stem.second.freed.empty(); });
    while (moved) {
        moved = false;
        for (Photo& photo : toRename) {
            std::string photoName = FileTimeToPhotoName(photo.lastWriteTime);
            if (!photo.failed && photo.name != photoName &&
                RenamePhoto(folder, photoName, photo.name, takenNames) == RenameResult::Renamed)
                moved = photo.renamed = true;
        }
    }
    UnlockFolder(lock);
    int renamed = static_cast<int>(std::count_if(toRename.begin(), toRename.end(),
                                                 [](const Photo& photo) { return photo.renamed; }));

    std::wstring message = L"处理完毕，共重命名了 " + std::to_wstring(renamed) + L" 张照片";
    if (notRenamed > 0) message += L"\n另有 " + std::to_wstring(notRenamed) + L" 张照片无法重命名";
    if (folderUnreadable) message += L"\n无法读取当前文件夹";
    const int status = notRenamed > 0 || folderUnreadable ? 1 : 0;
    // A message that never reached the user is no success.
    if (MessageBoxW(nullptr, message.c_str(), L"", MB_OK) == 0) return 1;
    return status;
}
