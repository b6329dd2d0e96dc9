// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "naming/naming.h"
#include "naming/plan.h"
#include "platform/platform.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// `count` in decimal, without the C library's formatting, which would make
// the Windows program a fifth larger.
std::wstring Decimal(long long count) {
    std::wstring digits;
    do
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + count % 10));
    while ((count /= 10) > 0);
    return digits;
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

    const TString folder = CurrentFolderPrefix();
    const TString pattern = folder + TEXT("*.jpg");
    const VolumeClock clock = CurrentVolumeClock(folder);

    // Another run in this folder would rename by names that this one is
    // giving to other photos: runs take turns.
    HANDLE lock = LockCurrentFolder();

    // List first, then decide every photo's name from the whole listing, so
    // that the numbers of one second follow the order of the shots, not the
    // order in which the file system lists the folder.
    std::vector<Photo> photos;
    std::vector<SettledPhoto> settled;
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
            PhotoStamp stamp = FileTimeToPhotoStamp(found.ftLastWriteTime, clock);
            PhotoStamp heldStamp = 0;
            int heldNumber = 0;
            if (!ReadPhotoName(name, heldStamp, heldNumber)) heldStamp = 0;
            // A photo whose time cannot be named keeps its name, and holds
            // it if it is one of ours.
            if (stamp == 0) ++notRenamed;
            // An empty file holds no photo (a copy that failed): it keeps its
            // name, uncounted.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                found.nFileSizeHigh == 0 && found.nFileSizeLow == 0)
                stamp = 0;
            if (stamp == 0 && heldStamp == 0) continue;
            const std::int64_t ticks = static_cast<std::int64_t>(
                (std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                found.ftLastWriteTime.dwLowDateTime);
            if (heldStamp == stamp && heldNumber == 0 && HasOwnSpelling(name))
                settled.push_back({ticks, stamp});
            else
                photos.push_back(
                    {ticks, stamp, heldStamp, names.Add(name), heldNumber, -1, 0, false, false});
        } while (FindNextFile(search, &found));
        folderUnreadable = GetLastError() != ERROR_NO_MORE_FILES;
        FindClose(search);
    }

    AddSettledPhotos(photos, settled, names);
    PlanPhotoNames(photos, names);
    notRenamed += CarryOutPlan(folder, photos, names);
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
