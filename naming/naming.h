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
bool IsPhotoName(TStringView name);

// A local date and time to the second, as seconds from the start of 1601 on
// the local calendar: all that a photo's name says.
using LocalSecond = std::int64_t;

// One name of ours: "IMG_<date>_<time>.jpg" for number 0, "..._<n>.jpg" for n.
struct PhotoName {
    LocalSecond second;
    int number;
    auto operator<=>(const PhotoName&) const = default;
};

// FILETIME counts 100-nanosecond ticks.
constexpr std::int64_t kTicksOfSecond = 10'000'000;

// "IMG_" + a five-digit year, month, day + "_" + hour, minute, second + "_" +
// the largest number + ".jpg": no name this program makes is longer.
constexpr std::size_t kLongestPhotoName = 35;

// How a volume keeps last-write times. Most keep the moment (UTC); FAT keeps
// the reading of the writer's clock, which the system turns into a moment
// as it reads it (`fat`), with an offset not of the photo's moment.
struct VolumeClock {
    enum Kind { Universal, Local } kind = Universal;
    FatClock fat;
};
// How the volume of the current folder keeps them: the volume the folder
// itself lies on, a card mounted into a folder of a drive included. `folder`
// is the current folder's prefix (CurrentFolderPrefix).
VolumeClock CurrentVolumeClock(const TString& folder);

// The local second of a photo's last-write time: on a Universal volume in the
// local time in force at that moment, summer time included; on a Local volume
// the clock reading the volume keeps, undoing the system's own conversion.
// None where no name can say it: the first day of 1601 (a time never set, and
// still 1600 west of UTC), and a local year past what the calendar calls take.
std::optional<LocalSecond> FileTimeToLocalSecond(const FILETIME& lastWriteTime,
                                                 const VolumeClock& clock = {});

// Writes `name` and a closing zero into `out`, which holds kLongestPhotoName +
// 1 characters, and gives its length.
std::size_t WritePhotoName(TCHAR* out, PhotoName name);

// "IMG_yyyymmdd_hhmmss.jpg" in the local time in force at that moment; empty
// when the moment cannot be named.
TString FileTimeToPhotoName(const FILETIME& lastWriteTime);

// The name of ours that `name` is, in any letter case, as this program writes
// names, of a date and time that exist. None for any other name. A folder
// that ignores case (Windows, camera cards) finds "img_..._2.JPG" as number 2.
std::optional<PhotoName> ReadPhotoName(TStringView name);
// Whether a photo name is spelled as this program writes it ("IMG_", ".jpg").
bool HasOwnSpelling(TStringView name);
// Orders names as the ASCII letters compare ignoring case, then exactly:
// negative, 0 or positive.
int CompareNames(TStringView a, TStringView b);

// Unchanged: a change of letter case alone, on a medium that cannot make
// one (an NTFS disk mounted to ignore case lists every name in lower case).
enum class RenameResult { Renamed, Taken, Failed, Unchanged };

// Renames the entry `currentName` of `folder` to `name`, never replacing
// another entry: Taken where an entry holds that name, Failed for any other
// cause, which `failure` (where given) then says. A change of letter case
// alone is a rename where the medium makes it, else Unchanged.
RenameResult RenamePhoto(const TString& folder, const TCHAR* currentName, PhotoName name,
                         const Medium& medium, MoveResult* failure = nullptr);
