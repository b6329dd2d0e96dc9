// The run's plan: which photo gets which number of its second, decided from
// the whole listing, and the renames that carry it out.
#pragma once

#include "naming.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The listed names one after another in blocks that never move, so that a
// name costs its characters and no heap block of its own.
class NameStore {
  public:
    std::uint32_t Add(NameView name);
    const NameChar* At(std::uint32_t at) const {
        return blocks_[at / kBlockSize].get() + at % kBlockSize;
    }

  private:
    static constexpr std::uint32_t kBlockSize = 64 * 1024; // characters, more than any name
    std::vector<std::unique_ptr<NameChar[]>> blocks_;
    std::uint32_t used_ = kBlockSize;
};

// A listed photo that does not bear the name of its own second in this
// program's spelling yet.
struct Photo {
    std::int64_t ticks = 0; // last-write time in file-time ticks: the order of shots
    LocalSecond second = 0; // the second it is named after
    std::uint32_t listedName = 0;
    // The number of the name of its own second that it bears in another
    // spelling ("img_..._2.JPG"), which it keeps where no other entry holds
    // it; -1 where it bears none.
    int ownNumber = -1;
    std::uint8_t nanoseconds = 0; // within its tick, where the medium keeps them
};

// One entry named "*.jpg" as the folder lists it.
struct ListedEntry {
    NameView name;
    std::optional<LocalSecond> second; // of its last-write time; none where no name says it
    std::int64_t ticks = 0;            // its last-write time in file-time ticks
    std::uint8_t nanoseconds = 0;      // within its tick, where the medium keeps them
    bool isLink = false;               // a link to another place, which is no photo
    bool isEmptyFile = false;
};

// Makes one rename of the entry `currentName` to `name`, and tells what came of it.
using RenameStep = std::function<RenameResult(const NameChar* currentName, PhotoName name)>;
// Hears of a photo that keeps its name because every name it tried was found
// taken meanwhile.
using GiveUpStep = std::function<void(const NameChar* currentName)>;

// What a run found and did, for its report.
struct Tally {
    int renamed = 0;
    int notRenamed = 0; // could not be renamed
    int unnamable = 0;  // photos whose time no name can say
    int emptyKept = 0;  // empty files named as this program names, after another second
};

// The folder's photos, sorted as they are listed, and their naming.
//
// A photo that bears the name of its own second in this program's spelling
// keeps it, always: it only holds its number. An entry keeps its name, and
// with a name of ours its number, where it is no photo (a link), where its
// time cannot be named, or where it is an empty file named as this program
// names after another second: a phone's copy that failed, whose name holds
// the true time, or a reservation a stopped run made and never marked. Every
// other entry is a photo to name, an empty one and a folder too.
class PhotoPlan {
  public:
    // False where the entry's time can be said by no name: it keeps its name,
    // counted as unnamable.
    bool Add(const ListedEntry& entry);
    // An entry that keeps its name unreported: a reservation too fresh to
    // judge, or one another run changed since the listing.
    void HoldNumberOf(NameView name);
    bool HasPhotosToName() const { return !photos_.empty(); }

    // Gives every photo to name a name of its second, second by second. A
    // photo keeps the number it bears of its own second in another spelling
    // (the earliest shot where two bear one); the others take, in the order
    // they were shot (time, then name ignoring letter case), the lowest
    // numbers that no entry bears as listed (the names photos leave in this
    // run included) and no photo keeps. A name in another spelling holds its
    // number only where the folder `ignoresCase`. A number found taken
    // meanwhile (by another program, or an entry the listing did not show)
    // sends the photo to the next free one, a bounded number of times.
    void NamePhotos(bool ignoresCase, const RenameStep& rename, const GiveUpStep& gaveUp);
    const Tally& Counts() const { return tally_; }

  private:
    void AddBorneName(NameView name, PhotoName photoName);

    std::deque<Photo> photos_;
    NameStore names_;
    // The names of ours the listing shows, each packed into 8 bytes
    // (HeldNumber), in blocks that never move: most of a second run's memory.
    std::deque<std::uint64_t> borne_;          // in this program's spelling
    std::deque<std::uint64_t> borneOtherwise_; // in another spelling
    Tally tally_;
};
