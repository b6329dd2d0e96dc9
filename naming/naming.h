// The name a photo should bear, and the rename that gives it without ever
// replacing another entry.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

// Whether an entry is a photo to name: its name ends in ".jpg" in any letter
// case (the Windows search also matches 8.3 short names, so "scan.jpgx" can
// come back from "*.jpg"), and does not begin with "._", as the companion
// files do that macOS writes beside each file on a card (its metadata, not a
// picture).
bool IsPhotoName(TStringView name);

// The local date and time of a photo's moment as one decimal number,
// yyyymmddhhmmss: all that its name says. 0 when the moment cannot be
// converted, which no date gives.
using PhotoStamp = std::uint64_t;

// FILETIME counts 100-nanosecond ticks.
constexpr std::int64_t kTicksOfSecond = 10'000'000;

// A stamp as the count of seconds from the start of 1601 that it names (as
// FILETIME counts from then), and back.
std::int64_t StampToSeconds(PhotoStamp stamp);
PhotoStamp SecondsToStamp(std::int64_t seconds);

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

// The stamp of a photo's last-write time: on a Universal volume in the local
// time in force at that moment, summer time included; on a Local volume the
// clock reading the volume keeps, undoing the system's own conversion. 0
// where the local time lies further than kLargestLocalOffset from the moment:
// that is no clock's.
constexpr std::int64_t kLargestLocalOffset = (1 << 19) - 1; // seconds: six days
PhotoStamp FileTimeToPhotoStamp(const FILETIME& lastWriteTime, const VolumeClock& clock = {});

// The name of a photo of `stamp` with `number`: "IMG_yyyymmdd_hhmmss.jpg" for
// 0, "IMG_yyyymmdd_hhmmss_n.jpg" for n. Writes it and a closing zero into
// `name`, which holds kLongestPhotoName + 1 characters, and gives its length.
std::size_t WritePhotoName(TCHAR* name, PhotoStamp stamp, int number);

// "IMG_yyyymmdd_hhmmss.jpg" in the local time in force at that moment; empty
// when the moment cannot be converted.
TString FileTimeToPhotoName(const FILETIME& lastWriteTime);

// The stamp and number that `name` names, in any letter case, as this
// program writes names: "IMG_<date>_<time>.jpg" is number 0, "..._<n>.jpg"
// number n. False for any other name. A folder that ignores case (Windows,
// camera cards) finds "img_..._2.JPG" as number 2.
bool ReadPhotoName(TStringView name, PhotoStamp& stamp, int& number);
// Whether a photo name is spelled as this program writes it ("IMG_", ".jpg").
bool HasOwnSpelling(TStringView name);
// Orders names as the ASCII letters compare ignoring case, then exactly:
// negative, 0 or positive.
int CompareNames(TStringView a, TStringView b);

// Unchanged: a change of letter case alone, on a medium that cannot make
// one (an NTFS disk mounted to ignore case lists every name in lower case).
enum class RenameResult { Renamed, Taken, Failed, Unchanged };

// Renames the entry `currentName` of `folder` to the name of `stamp` with
// `number`, never replacing another entry: Taken where an entry holds that
// name, Failed for any other cause. A change of letter case alone is a
// rename where the medium makes it, else Unchanged.
RenameResult RenamePhoto(const TString& folder, const TCHAR* currentName, PhotoStamp stamp,
                         int number);
