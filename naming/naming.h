// The name a photo should bear, and the rename that gives it without ever
// replacing another entry.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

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

// "IMG_" + a five-digit year, month, day + "_" + hour, minute, second + "_" +
// the largest number + ".jpg": no name this program makes is longer.
constexpr std::size_t kLongestPhotoName = 35;

// How a volume keeps last-write times. Most keep the moment (UTC); FAT keeps
// the reading of the writer's clock, which the system turns into a moment
// with the offset in force when it reads it, not at the photo's moment.
enum class VolumeClock { Universal, Local };
// How the volume of the current folder keeps them.
VolumeClock CurrentVolumeClock();

// The stamp of a photo's last-write time: on a Universal volume in the local
// time in force at that moment, summer time included; on a Local volume the
// clock reading the volume keeps, undoing the system's own conversion.
PhotoStamp FileTimeToPhotoStamp(const FILETIME& lastWriteTime,
                                VolumeClock clock = VolumeClock::Universal);

// The name of a photo of `stamp` with `number`: "IMG_yyyymmdd_hhmmss.jpg" for
// 0, "IMG_yyyymmdd_hhmmss_n.jpg" for n. Writes it and a closing zero into
// `name`, which holds kLongestPhotoName + 1 characters, and gives its length.
std::size_t WritePhotoName(TCHAR* name, PhotoStamp stamp, int number);

// "IMG_yyyymmdd_hhmmss.jpg" in the local time in force at that moment; empty
// when the moment cannot be converted.
TString FileTimeToPhotoName(const FILETIME& lastWriteTime);

// The number of `name` among the names of `stamp`, in any letter case: 0 for
// the plain name, n for "_n", -1 for any other name. A folder that ignores
// case (Windows, camera cards) finds "img_..._2.JPG" as number 2.
int NumberOfName(PhotoStamp stamp, TStringView name);
// Whether a photo name is spelled as this program writes it ("IMG_", ".jpg").
bool HasOwnSpelling(TStringView name);

// What the run knows of the names of one second, numbered 0 for the plain
// name and n for "_n": every number below `next` is taken, except the freed
// ones. A folder of photos from one second then costs one probe per photo
// instead of one per lower number.
class SecondNumbers {
  public:
    // The lowest number not known to be taken.
    int Lowest() const { return freed_.empty() ? next_ : freed_.top(); }
    // The lowest number is taken now.
    void TakeLowest();
    // A number known to be taken is free again.
    void Free(int number);
    bool HasFreed() const { return !freed_.empty(); }

  private:
    int next_ = 0;
    std::priority_queue<int, std::vector<int>, std::greater<int>> freed_;
};
using TakenNames = std::unordered_map<PhotoStamp, SecondNumbers>;

enum class RenameResult { Renamed, KeptOwnName, Failed };

// Renames the entry `currentName` of `folder` to the name of `stamp` with the
// lowest number not known to be taken that is free ("IMG_..._1.jpg", "_2",
// ...). `number` is that of the entry's present name among the names of
// `stamp`, or -1; an entry whose own number comes first keeps it, in this
// program's spelling (a change of letter case only counts as a rename). Sets
// `number` to that of the name the entry then bears. A failure other than a
// taken name ends the attempts.
RenameResult RenamePhoto(const TString& folder, PhotoStamp stamp, const TCHAR* currentName,
                         int& number, TakenNames& takenNames);
