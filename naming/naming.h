// The name a photo should bear, and the rename that gives it without ever
// replacing another entry.
#pragma once

#include "platform/platform.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

// Whether an entry is a photo to name: its name ends in ".jpg" in any letter
// case (the Windows search also matches 8.3 short names, so "scan.jpgx" can
// come back from "*.jpg"), and does not begin with "._", as the companion
// files do that macOS writes beside each file on a card (its metadata, not a
// picture).
bool IsPhotoName(NameView name);

// One name of ours: "IMG_<date>_<time>.jpg" for number 0, "..._<n>.jpg" for n.
struct PhotoName {
    LocalSecond second;
    int number;
    auto operator<=>(const PhotoName&) const = default;
};

// "IMG_" + a five-digit year, month, day + "_" + hour, minute, second + "_" +
// the largest number + ".jpg": no name this program makes is longer.
constexpr std::size_t kLongestPhotoName = 35;

// The local second of a photo's last-write time (LocalSecondOf). None where
// no name can say it: the first day of 1601 (a time never set, and still 1600
// west of UTC), and a local year before 1601 or past 30827, which Windows'
// calendar calls do not take.
std::optional<LocalSecond> FileTimeToLocalSecond(FileTime lastWriteTime, const VolumeClock& clock);

// Writes `name` and a closing zero into `out`, which holds kLongestPhotoName +
// 1 characters, and gives its length.
std::size_t WritePhotoName(NameChar* out, PhotoName name);

// "IMG_yyyymmdd_hhmmss.jpg" in the local time in force at that moment (a
// volume that keeps moments); empty when the moment cannot be named.
NameString FileTimeToPhotoName(FileTime lastWriteTime);

// The name of ours that `name` is, in any letter case, as this program writes
// names, of a date and time that exist. None for any other name. A folder
// that ignores case (Windows, camera cards) finds "img_..._2.JPG" as number 2.
std::optional<PhotoName> ReadPhotoName(NameView name);
// Whether a photo name is spelled as this program writes it ("IMG_", ".jpg").
bool HasOwnSpelling(NameView name);
// Orders names as the ASCII letters compare ignoring case, then exactly:
// negative, 0 or positive.
int CompareNames(NameView a, NameView b);

// Unchanged: a change of letter case alone, on a medium that cannot make
// one (an NTFS disk mounted to ignore case lists every name in lower case).
// Gone: the entry is no longer there, as where another run on the folder
// named it meanwhile: that run's rename, and no failure of this one.
enum class RenameResult { Renamed, Taken, Failed, Unchanged, Gone };

// Renames the entry `currentName` of `folder` to `name`, never replacing
// another entry: Taken where an entry holds that name, Gone where the entry
// is no longer there, Failed for any other cause, which `failure` then says.
// A change of letter case alone is a rename where the medium makes it, else
// Unchanged.
RenameResult RenamePhoto(const NameString& folder, const NameChar* currentName, PhotoName name,
                         const Medium& medium, MoveOutcome& failure);
