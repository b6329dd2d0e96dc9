// The run: every photo of the current folder gets the name of its time stamp,
// and one message reports how many were renamed.
#include "app/run.h"
#include "app/texts.h"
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

// A reservation a stopped run left goes once old (a preview only judges it
// so). One too fresh to judge (most likely another run's at work on the
// folder this moment), or changed since the listing, holds its number: no
// photo, and no failure of this run. Any other entry is a photo like the
// rest.
void EndStaleReservations(const NameString& folder, const VolumeClock& clock, const Medium& medium,
                          bool dryRun, Listing& listing) {
    for (const ListedFile& file : listing.reservations) {
        switch (dryRun ? JudgeStaleReservation(folder, file, medium)
                       : RemoveStaleReservation(folder, file, medium)) {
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

// The text for `count`, with its decimal digits for "%d", written without
// the C library's formatting, which would make the Windows program a fifth
// larger.
std::string Line(const Text& text, long long count = 1) {
    std::string line = Localized(text, count);
    std::string digits;
    do
        digits.insert(digits.begin(), static_cast<char>('0' + count % 10));
    while ((count /= 10) > 0);
    if (const std::size_t at = line.find("%d"); at != std::string::npos)
        line.replace(at, 2, digits);
    return line;
}

} // namespace

int RenamePhotosOfCurrentFolder(const RunOptions& options) {
    const NameString folder = CurrentFolderPrefix();
    const VolumeClock clock = LearnVolumeClock(folder);

    // Another run in this folder would give the names that this one is
    // giving to other photos: runs take turns. A preview, which writes
    // nothing, takes no turn.
    const FolderLock lock = options.dryRun ? FolderLock{} : LockCurrentFolder(folder);
    if (lock.state == FolderLock::Busy) {
        ShowReport(Line(kBusyText));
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
        EndStaleReservations(folder, clock, medium, options.dryRun, listing);
        const auto rename = [&](const NameChar* currentName, PhotoName name) {
            MoveOutcome refusal = MoveResult::Unknown;
            const RenameResult result = RenamePhoto(folder, currentName, name, medium, refusal);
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

    std::string message = Line(options.dryRun ? kWouldRenameText : kRenamedText, tally.renamed);
    const auto addLine = [&message](const Text& text, long long count) {
        if (count == 0) return;
        message += '\n';
        message += Line(text, count);
    };
    addLine(kNotRenamedText, tally.notRenamed);
    addLine(kUnnamableText, tally.unnamable);
    addLine(kEmptyKeptText, tally.emptyKept);
    addLine(kUnreadableText, listing.unreadable ? 1 : 0);
    const int status = tally.notRenamed + tally.unnamable > 0 || listing.unreadable ? 1 : 0;
    // A message that never reached the user is no success.
    if (!ShowReport(message) || !renamesShown) return 1;
    return status;
}
