// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "naming/naming.h"
#include "naming/plan.h"
#include "platform/platform.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool IsEmptyFile(const WIN32_FIND_DATA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.nFileSizeHigh == 0 &&
           found.nFileSizeLow == 0;
}

ListedEntry EntryOf(const WIN32_FIND_DATA& found, const VolumeClock& clock) {
    return {.name = found.cFileName,
            .second = FileTimeToLocalSecond(found.ftLastWriteTime, clock),
            .ticks = static_cast<std::int64_t>(
                (std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                found.ftLastWriteTime.dwLowDateTime),
            .nanoseconds = NanosecondsWithinTick(found),
            .isLink = IsLink(found),
            .isEmptyFile = IsEmptyFile(found)};
}

// What the listing found: the photos, and the entries that may be
// reservations a stopped run left (Linux), judged once the medium is known.
struct Listing {
    PhotoPlan plan;
    std::vector<WIN32_FIND_DATA> reservations;
    bool unreadable = false;
};

Listing ListPhotos(const TString& folder, const VolumeClock& clock) {
    Listing listing;
    WIN32_FIND_DATA found = {};
    HANDLE search = FindFirstFile((folder + TEXT("*.jpg")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        listing.unreadable = GetLastError() != ERROR_FILE_NOT_FOUND;
        return listing;
    }
    do {
        if (!IsPhotoName(found.cFileName)) continue;
        if (MayBeReservation(found) && ReadPhotoName(found.cFileName))
            listing.reservations.push_back(found);
        else
            listing.plan.Add(EntryOf(found, clock));
    } while (FindNextFile(search, &found));
    listing.unreadable = GetLastError() != ERROR_NO_MORE_FILES;
    FindClose(search);
    return listing;
}

// A reservation a stopped run left goes once old; one too fresh to judge
// keeps its name, reported; any other entry is a photo like the rest.
void EndStaleReservations(const TString& folder, const VolumeClock& clock, const Medium& medium,
                          Listing& listing) {
    for (const WIN32_FIND_DATA& found : listing.reservations) {
        switch (RemoveStaleReservation(folder, found, medium)) {
        case Leftover::Removed:
            break;
        case Leftover::Kept:
            listing.plan.Hold(found.cFileName);
            break;
        case Leftover::None:
            listing.plan.Add(EntryOf(found, clock));
            break;
        }
    }
}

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
    // A card pulled mid-run fails the calls on it, with no "no disk" box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // The program works on the folder it is started in. A folder or files
    // dropped onto it arrive as arguments: the user meant another folder, so
    // nothing is renamed. (On Linux the start-up refuses arguments itself.)
    if (commandLine != nullptr && commandLine[0] != '\0') {
        MessageBoxW(nullptr, L"本程序不接受参数，请将它放在照片所在的文件夹中双击运行", L"", MB_OK);
        return 2;
    }

    const TString folder = CurrentFolderPrefix();
    const VolumeClock clock = CurrentVolumeClock(folder);

    // Another run in this folder would give the names that this one is
    // giving to other photos: runs take turns.
    HANDLE lock = LockCurrentFolder();

    // List first, then decide every photo's name from the whole listing, so
    // that the numbers of one second follow the order of the shots, not the
    // order in which the file system lists the folder.
    Listing listing = ListPhotos(folder, clock);
    if (listing.plan.HasPhotosToName() || !listing.reservations.empty()) {
        const Medium medium = LearnMedium(folder);
        EndStaleReservations(folder, clock, medium, listing);
        listing.plan.NamePhotos(medium.ignoresCase, [&](const TCHAR* currentName, PhotoName name) {
            return RenamePhoto(folder, currentName, name, medium);
        });
    }
    UnlockFolder(lock);
    const Tally& tally = listing.plan.Counts();

    std::wstring message = L"处理完毕，共重命名了 " + Decimal(tally.renamed) + L" 张照片";
    if (tally.notRenamed > 0)
        message += L"\n另有 " + Decimal(tally.notRenamed) + L" 张照片无法重命名";
    if (tally.unnamable > 0)
        message += L"\n另有 " + Decimal(tally.unnamable) + L" 张照片的时间无法用作名字";
    if (tally.emptyKept > 0)
        message += L"\n另有 " + Decimal(tally.emptyKept) + L" 个空文件保留原名";
    if (listing.unreadable) message += L"\n无法读取当前文件夹";
    const int status = tally.notRenamed + tally.unnamable > 0 || listing.unreadable ? 1 : 0;
    // A message that never reached the user is no success.
    if (MessageBoxW(nullptr, message.c_str(), L"", MB_OK) == 0) return 1;
    return status;
}
