// The run: every photo of the current folder gets the name of its time stamp,
// and one message box reports how many were renamed.
#include "app/run.h"
#include "naming/naming.h"
#include "naming/plan.h"
#include "platform/platform.h"

#include <string>
#include <vector>

namespace {

ListedEntry EntryOf(const FolderEntry& found, const VolumeClock& clock) {
    return {.name = found.name,
            .second =
                found.lastWrite ? FileTimeToLocalSecond(*found.lastWrite, clock) : std::nullopt,
            .ticks = found.lastWrite ? found.lastWrite->ticks : 0,
            .nanoseconds = found.nanoseconds,
            .isLink = found.isLink,
            .isEmptyFile = !found.isDirectory && found.size == 0};
}

// What the listing found: the photos, and the entries that may be
// reservations a stopped run left (Linux), judged once the medium is known.
struct Listing {
    PhotoPlan plan;
    std::vector<ListedFile> reservations;
    bool unreadable = false;
};

Listing ListPhotos(const NameString& folder, const VolumeClock& clock) {
    Listing listing;
    SystemError failure = 0;
    listing.unreadable = !ListJpegEntries(
        folder,
        [&](const FolderEntry& found) {
            if (!IsPhotoName(found.name)) return;
            if (MayBeReservation(found) && ReadPhotoName(found.name))
                listing.reservations.push_back(
                    {NameString(found.name), found.lastWrite, found.size});
            else if (!listing.plan.Add(EntryOf(found, clock)))
                ReportNotRenamed(found.name, NotRenamed::TimeUnnamable);
        },
        failure);
    if (listing.unreadable) ReportUnreadableFolder(failure);
    return listing;
}

// An entry that may be a reservation a stopped run left, which a preview
// does not judge: it keeps its name, reported.
void HoldReservation(const ListedFile& file, Listing& listing) {
    listing.plan.Hold(file.name);
    ReportNotRenamed(file.name, NotRenamed::MayBeAReservation);
}

// A reservation a stopped run left goes once old. One too fresh to judge
// (most likely another run's at work on the folder this moment), or changed
// since the listing, holds its number: no photo, and no failure of this
// run. Any other entry is a photo like the rest.
void EndStaleReservations(const NameString& folder, const VolumeClock& clock, const Medium& medium,
                          Listing& listing) {
    for (const ListedFile& file : listing.reservations) {
        switch (RemoveStaleReservation(folder, file, medium)) {
        case Leftover::Removed:
            break;
        case Leftover::Kept:
        case Leftover::Changed:
            listing.plan.HoldNumberOf(file.name);
            break;
        case Leftover::None:
            if (!listing.plan.Add(EntryOf(
                    {.name = file.name, .lastWrite = file.lastWrite, .size = file.size}, clock)))
                ReportNotRenamed(file.name, NotRenamed::TimeUnnamable);
            break;
        }
    }
}

// A preview judges no reservation: that needs the medium's clock, which only
// a probe reads.
void HoldReservations(Listing& listing) {
    for (const ListedFile& file : listing.reservations)
        HoldReservation(file, listing);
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

int PROGRAM_ENTRY WinMain(ProgramInstance, ProgramInstance, char* commandLine, int) {
    FailCallsOnMissingMedia();
    // The program works on the folder it is started in. A folder or files
    // dropped onto it arrive as arguments: the user meant another folder, so
    // nothing is renamed. (On Linux the start-up reads its arguments itself.)
    if (commandLine != nullptr && commandLine[0] != '\0') {
        ShowReport(L"本程序不接受参数，请将它放在照片所在的文件夹中双击运行");
        return 2;
    }
    // Started inside a zip, it would rename the temporary folder's photos.
    if (StartedInsideAZip()) {
        ShowReport(L"请先将本程序从压缩包中复制到照片所在的文件夹中，再双击运行");
        return 2;
    }
    return RenamePhotosOfCurrentFolder({});
}

int RenamePhotosOfCurrentFolder(const RunOptions& options) {
    const NameString folder = CurrentFolderPrefix();
    const VolumeClock clock = LearnVolumeClock(folder);

    // Another run in this folder would give the names that this one is
    // giving to other photos: runs take turns. A preview, which writes
    // nothing, takes no turn.
    const FolderLock lock = options.dryRun ? FolderLock{} : LockCurrentFolder(folder);
    if (lock.state == FolderLock::Busy) {
        ShowReport(L"当前文件夹正由本程序的另一次运行处理，本次未作改动，请稍后再试");
        return 1;
    }

    // List first, then decide every photo's name from the whole listing, so
    // that the numbers of one second follow the order of the shots, not the
    // order in which the file system lists the folder.
    Listing listing = ListPhotos(folder, clock);
    bool renamesShown = true;
    if (listing.plan.HasPhotosToName() || !listing.reservations.empty()) {
        const Medium medium = options.dryRun ? LookAtMedium(folder) : LearnMedium(folder);
        const auto show = [&renamesShown](const NameChar* currentName, PhotoName name) {
            NameChar newName[kLongestPhotoName + 1];
            renamesShown &= ShowRename(currentName, {newName, WritePhotoName(newName, name)});
        };
        if (options.dryRun)
            HoldReservations(listing);
        else
            EndStaleReservations(folder, clock, medium, listing);
        const auto rename = [&](const NameChar* currentName, PhotoName name) {
            MoveOutcome refusal = MoveResult::Unknown;
            const RenameResult result = RenamePhoto(folder, currentName, name, medium, &refusal);
            if (result == RenameResult::Failed)
                ReportNotRenamed(currentName, NotRenamed::Refused, refusal);
            if (result == RenameResult::Renamed && options.verbose) show(currentName, name);
            return result;
        };
        const auto preview = [&](const NameChar* currentName, PhotoName name) {
            show(currentName, name);
            return RenameResult::Renamed;
        };
        listing.plan.NamePhotos(medium.ignoresCase,
                                options.dryRun ? RenameStep(preview) : RenameStep(rename),
                                [](const NameChar* currentName) {
                                    ReportNotRenamed(currentName, NotRenamed::EveryNameTaken);
                                });
    }
    UnlockFolder(folder, lock);
    const Tally& tally = listing.plan.Counts();

    std::wstring message =
        options.dryRun
            ? L"预演完毕，将重命名 " + Decimal(tally.renamed) + L" 张照片，文件夹未作改动"
            : L"处理完毕，共重命名了 " + Decimal(tally.renamed) + L" 张照片";
    if (tally.notRenamed > 0)
        message += L"\n另有 " + Decimal(tally.notRenamed) + L" 张照片无法重命名";
    if (tally.unnamable > 0)
        message += L"\n另有 " + Decimal(tally.unnamable) + L" 张照片的时间无法用作名字";
    if (tally.emptyKept > 0)
        message += L"\n另有 " + Decimal(tally.emptyKept) + L" 个空文件保留原名";
    if (listing.unreadable) message += L"\n无法读取当前文件夹";
    const int status = tally.notRenamed + tally.unnamable > 0 || listing.unreadable ? 1 : 0;
    // A message that never reached the user is no success.
    if (!ShowReport(message) || !renamesShown) return 1;
    return status;
}
