// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "naming/naming.h"
#include "naming/plan.h"
#include "platform/platform.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A name of a file that the folder lists under several names (Linux only).
struct LinkedName {
    std::uint64_t file;  // LinkedFileKey
    std::uint32_t name;  // in the run's NameStore
    std::uint32_t photo; // in the listing's photos; kSettled for a settled one
    bool ofItsOwnSecond; // a name in this program's spelling of the file's own second
};
constexpr std::uint32_t kSettled = UINT32_MAX;

// What the listing found.
struct Listing {
    Photos photos;
    SettledPhotos settled;
    NameStore names;
    std::vector<LinkedName> linked;
    int notRenamed = 0;
    int emptyKept = 0; // empty files named as this program names
    bool unreadable = false;
};

bool IsEmptyFile(const WIN32_FIND_DATA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.nFileSizeHigh == 0 &&
           found.nFileSizeLow == 0;
}

// Lists the photos of the folder, with their seconds and the names of ours
// they bear. An entry keeps its name, and with a name of ours its number,
// where its time cannot be named, or where it is what a stopped run left
// (a reservation too fresh to judge; both are reported), or where it is an
// empty file named as this program names: a phone's copy that failed, whose
// name holds the true time, or a reservation just made. Every other entry is
// a photo, an empty one too.
Listing ListPhotos(const TString& folder, const VolumeClock& clock) {
    Listing listing;
    WIN32_FIND_DATA found = {};
    HANDLE search = FindFirstFile((folder + TEXT("*.jpg")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        listing.unreadable = GetLastError() != ERROR_FILE_NOT_FOUND;
        return listing;
    }
    do {
        const TStringView name = found.cFileName;
        if (!IsPhotoName(name)) continue;
        PhotoStamp stamp = FileTimeToPhotoStamp(found.ftLastWriteTime, clock);
        PhotoStamp heldStamp = 0;
        int heldNumber = 0;
        if (!ReadPhotoName(name, heldStamp, heldNumber)) heldStamp = 0;
        bool emptyOfOurs = false;
        if (heldStamp != 0) {
            const Leftover reservation = EndReservation(folder, found);
            if (reservation == Leftover::Removed) continue;
            if (reservation == Leftover::Kept) stamp = 0;
            emptyOfOurs = stamp != 0 && IsEmptyFile(found);
        }
        if (emptyOfOurs) {
            stamp = 0;
            ++listing.emptyKept;
        } else if (stamp == 0) {
            ++listing.notRenamed;
            if (heldStamp == 0) continue;
        }

        const std::int64_t ticks =
            static_cast<std::int64_t>((std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                      found.ftLastWriteTime.dwLowDateTime);
        const bool ofItsOwnSecond = stamp != 0 && heldStamp == stamp && HasOwnSpelling(name);
        const bool settled = ofItsOwnSecond && heldNumber == 0;
        const std::uint64_t file = LinkedFileKey(found);
        // A settled photo's name is written from its second, unless the
        // name is needed to end a cut move.
        const std::uint32_t listedName = settled && file == 0 ? 0 : listing.names.Add(name);
        if (file != 0)
            listing.linked.push_back(
                {file, listedName,
                 settled ? kSettled : static_cast<std::uint32_t>(listing.photos.size()),
                 ofItsOwnSecond});
        if (settled)
            listing.settled.push_back(ticks);
        else
            listing.photos.push_back(ListedPhoto(ticks, stamp, heldStamp, heldNumber, listedName,
                                                 NanosecondsWithinTick(found)));
    } while (FindNextFile(search, &found));
    listing.unreadable = GetLastError() != ERROR_NO_MORE_FILES;
    FindClose(search);
    return listing;
}

// A move by link then removal cut between its steps (Linux) leaves a photo
// under an old name and a name of its own second: the old name goes, or,
// where the move may still be under way, stays, reported. Two names that are
// both of the file's own second, or neither, are two entries, as on Windows.
void EndCutMoves(const TString& folder, Listing& listing) {
    std::vector<LinkedName>& linked = listing.linked;
    std::sort(linked.begin(), linked.end(),
              [](const LinkedName& a, const LinkedName& b) { return a.file < b.file; });
    std::vector<bool> gone(listing.photos.size());
    for (auto begin = linked.begin(), end = begin; begin != linked.end(); begin = end) {
        end = std::find_if(begin, linked.end(),
                           [begin](const LinkedName& name) { return name.file != begin->file; });
        const auto own =
            std::find_if(begin, end, [](const LinkedName& n) { return n.ofItsOwnSecond; });
        if (own == end) continue;
        for (auto old = begin; old != end; ++old) {
            if (old->ofItsOwnSecond) continue;
            Photo& photo = listing.photos[old->photo];
            switch (EndCutMove(folder, listing.names.At(old->name), listing.names.At(own->name))) {
            case Leftover::Removed:
                gone[old->photo] = true;
                break;
            case Leftover::Kept:
                ++listing.notRenamed;
                if (!photo.bearsOurs) gone[old->photo] = true;
                photo.toName = false;
                break;
            case Leftover::None:
                break;
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < listing.photos.size(); ++i)
        if (!gone[i]) listing.photos[kept++] = listing.photos[i];
    listing.photos.resize(kept);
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
    ForgetFolderMedium();
    const VolumeClock clock = CurrentVolumeClock(folder);

    // Another run in this folder would rename by names that this one is
    // giving to other photos: runs take turns.
    HANDLE lock = LockCurrentFolder();

    // List first, then decide every photo's name from the whole listing, so
    // that the numbers of one second follow the order of the shots, not the
    // order in which the file system lists the folder.
    Listing listing = ListPhotos(folder, clock);
    if (!listing.linked.empty()) EndCutMoves(folder, listing);
    AddSettledPhotos(listing.photos, listing.settled, clock, listing.names);
    PlanPhotoNames(listing.photos, listing.names);
    const int notRenamed = listing.notRenamed + CarryOutPlan(folder, listing.photos, listing.names);
    UnlockFolder(lock);

    const auto renamed = std::count_if(listing.photos.begin(), listing.photos.end(),
                                       [](const Photo& photo) { return photo.renamed; });
    std::wstring message = L"处理完毕，共重命名了 " + Decimal(renamed) + L" 张照片";
    if (notRenamed > 0) message += L"\n另有 " + Decimal(notRenamed) + L" 张照片无法重命名";
    if (listing.emptyKept > 0)
        message += L"\n另有 " + Decimal(listing.emptyKept) + L" 个空文件保留原名";
    if (listing.unreadable) message += L"\n无法读取当前文件夹";
    const int status = notRenamed > 0 || listing.unreadable ? 1 : 0;
    // A message that never reached the user is no success.
    if (MessageBoxW(nullptr, message.c_str(), L"", MB_OK) == 0) return 1;
    return status;
}
