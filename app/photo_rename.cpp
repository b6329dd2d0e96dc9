// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "naming/naming.h"
#include "platform/platform.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <string>

namespace {

struct Photo {
    std::string name;
    FILETIME lastWriteTime;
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
    if (folder.size() + kLongestPhotoName >= MAX_PATH) folder.clear();
    const std::string pattern = folder + "*.jpg";

    // List first, rename after: a search still open while entries are renamed
    // may deliver them again under their new names.
    std::deque<Photo> toRename; // grows without copying: folders may hold 100,000 photos
    int renamed = 0;
    int notRenamed = 0;
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!HasPhotoExtension(found.cFileName)) continue;
            std::string photoName = FileTimeToPhotoName(found.ftLastWriteTime);
            if (photoName.empty())
                ++notRenamed;
            else if (photoName != found.cFileName)
                toRename.push_back({found.cFileName, found.ftLastWriteTime});
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }

    TakenNames takenNames;
    for (const Photo& photo : toRename) {
        switch (
            RenamePhoto(folder, FileTimeToPhotoName(photo.lastWriteTime), photo.name, takenNames)) {
        case RenameResult::Renamed:
            ++renamed;
            break;
        case RenameResult::KeptOwnName:
            break;
        case RenameResult::Failed:
            ++notRenamed;
            break;
        }
    }

    std::wstring message = L"处理完毕，共重命名了 " + std::to_wstring(renamed) + L" 张照片";
    if (notRenamed > 0) message += L"\n另有 " + std::to_wstring(notRenamed) + L" 张照片无法重命名";
    MessageBoxW(nullptr, message.c_str(), L"", MB_OK);
    return notRenamed > 0 ? 1 : 0;
}
