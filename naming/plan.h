// The run's plan: every photo's final name, decided from the whole listing,
// then carried out in an order in which no rename waits for a name that
// another photo still bears.
#pragma once

#include "naming.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The listed names one after another in blocks that never move, so that a
// name costs its characters and no heap block of its own.
class NameStore {
  public:
    std::uint32_t Add(TStringView name);
    const TCHAR* At(std::uint32_t at) const {
        return blocks_[at / kBlockSize].get() + at % kBlockSize;
    }

  private:
    static constexpr std::uint32_t kBlockSize = 64 * 1024; // characters, more than any name
    std::vector<std::unique_ptr<TCHAR[]>> blocks_;
    std::uint32_t used_ = kBlockSize;
};

// One listed entry that is to be named, or that bears a name of this program
// and so holds a number: 24 bytes, for folders of 100,000 photos.
//
// The second a photo is named after is not kept: it is the second of its
// ticks moved by its local offset (so the sort compares integers, and a
// record stays small). A photo keeps its name (not toName), or is to move to
// the name of (its second, number). A pass carrying out the plan moves it
// once the photos bearing that name have moved; then it bears that name
// (renamed). Where it cannot move (failed) it keeps the name it bears, and
// counts as bearing its planned one for the rest of the run.
struct Photo {
    std::int64_t ticks = 0;       // last-write time in FILETIME ticks: the order of shots
    std::uint32_t listedName = 0; // in the run's NameStore
    int number = -1;              // the number planned for it
    int heldNumber = 0;           // the number of the name of ours it bears
    // The local second it is named after minus the UTC second of its ticks.
    std::int32_t localOffset : 20 = 0;
    std::uint32_t nanoseconds : 7 = 0; // within its tick, where the medium keeps them
    std::uint32_t toName : 1 = 0;      // it is to bear a name of its second; else keeps its name
    std::uint32_t bearsOurs : 1 = 0;   // it bears a name of ours (heldNumber)...
    std::uint32_t ofItsSecond : 1 = 0; // ...of its own second; else of the second its name reads
    std::uint32_t renamed : 1 = 0;     // it bears a name this run gave it
    std::uint32_t failed : 1 = 0;      // it could not move; it keeps the name it bears
};
static_assert(sizeof(Photo) == 24, "a listed photo costs 24 bytes");

// The plan's record of a listed entry: `stamp` is the second its `ticks` are
// named after (0: it keeps its name), `heldStamp` and `heldNumber` the name
// of ours it bears (heldStamp 0: none). `stamp` is as FileTimeToPhotoStamp
// gives it, within kLargestLocalOffset of the ticks.
Photo ListedPhoto(std::int64_t ticks, PhotoStamp stamp, PhotoStamp heldStamp, int heldNumber,
                  std::uint32_t listedName, unsigned nanoseconds = 0);
// The second a photo is named after; 0 where it keeps its name.
PhotoStamp StampOf(const Photo& photo);
// The second of the name of ours a photo bears; 0 where it bears none.
PhotoStamp HeldStampOf(const Photo& photo, const NameStore& names);

// The records of a listing, in blocks that never move, so that a growing
// listing never holds two copies of itself.
using Photos = std::deque<Photo>;

// A name of ours that holds its number though no photo is to move from it or
// to it: borne by an entry that keeps its name, found taken (another program
// wrote it meanwhile), or planned for a photo that could not move.
struct HeldName {
    PhotoStamp stamp;
    int number;
};

// The photos that bear the plain name of their second in this program's
// spelling already: nearly every photo of a folder renamed before. Only a
// second with other photos needs them in the plan, so each is kept apart by
// its time alone (FILETIME ticks), 8 bytes, and its second is worked out
// again where that is needed.
using SettledPhotos = std::deque<std::int64_t>;

// Adds to `photos` the settled ones whose second any of them is named after;
// `clock` is the one they were listed by.
void AddSettledPhotos(Photos& photos, const SettledPhotos& settled, const VolumeClock& clock,
                      NameStore& names);

// Decides each photo's number among the names of its second. A photo that
// bears a name of its own second keeps its number, the earliest shot where
// two claim one; the others of that second take the lowest numbers no kept
// photo, no other entry and no held name holds, in the order they were shot
// (time, then name ignoring letter case); then numbers left free below kept
// photos are filled by the highest-numbered ones, one move each. Sorts
// `photos`; `held` is sorted.
void PlanPhotoNames(Photos& photos, const NameStore& names, std::vector<HeldName> held = {});

// Gives every photo its planned name, each renamed at most once (a ring of
// photos bearing each other's names costs one move more). A planned name
// that an entry not listed holds sends the photo to a free number of its
// second above every known one. Where names were found taken or a photo
// could not move, the rest is planned and moved once more around them: a
// photo that could not move keeps its planned number free, and one waiting
// for the name it bears stays where it is, reported. Gives how many photos
// could not be renamed.
int CarryOutPlan(const TString& folder, Photos& photos, const NameStore& names);
