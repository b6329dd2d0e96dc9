// The name a photo should bear, and the rename that gives it without ever
// replacing another entry.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

// "IMG_" + a five-digit year, month, day + "_" + hour, minute, second + "_" +
// the largest number + ".jpg": no name this program makes is longer.
constexpr std::size_t kLongestPhotoName = 35;

// "IMG_yyyymmdd_hhmmss.jpg" in the local time in force at that moment;
// empty when the moment cannot be converted.
std::string FileTimeToPhotoName(const FILETIME& lastWriteTime);

// What the run has learnt of the names of one stem ("IMG_yyyymmdd_hhmmss"),
// numbered 0 for the plain name and n for "_n": every number below `next` is
// taken, except those in `freed`. This lets a folder of photos from one
// second cost one probe per photo instead of one per lower number.
struct StemNumbers {
    int next = 0;
    std::priority_queue<int, std::vector<int>, std::greater<int>> freed;
};
using TakenNames = std::unordered_map<std::string, StemNumbers>;

enum class RenameResult { Renamed, KeptOwnName, Failed };

// Renames folder + currentName to photoName, or to the first numbered variant
// of it that is free ("IMG_..._1.jpg", "_2", ...), and sets currentName to the
// new name. An entry whose own name comes first keeps it. A failure other than
// a taken name ends the attempts.
RenameResult RenamePhoto(const std::string& folder, const std::string& photoName,
                         std::string& currentName, TakenNames& takenNames);
