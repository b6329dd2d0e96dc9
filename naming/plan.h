// The run's plan: every photo's final name, decided from the whole listing,
// then carried out in an order in which no rename waits for a name that
// another photo still bears.
#pragma once

#include "naming.h"

#include <cstdint>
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
// and so holds a number: 40 bytes, for folders of 100,000 photos.
//
// A photo keeps its name (stamp 0), or is to move to the name of (stamp,
// number). A pass carrying out the plan moves it once the photos bearing that
// name have moved (waitingFor counts them); then it bears that name
// (renamed). Where it cannot move (failed) it keeps the name it bears, and
// counts as bearing its planned one for the rest of the run.
struct Photo {
    std::int64_t ticks = 0;       // last-write time in FILETIME ticks: the order of shots
    PhotoStamp stamp = 0;         // the second it is named after; 0: it keeps its name
    PhotoStamp heldStamp = 0;     // the second of the name it bears now; 0: none of ours
    std::uint32_t listedName = 0; // in the run's NameStore
    int heldNumber = 0;           // the number of the name it bears now
    int number = -1;              // the number planned for it
    std::uint8_t nanoseconds = 0; // within its tick, where the medium keeps them: shot order
    std::uint8_t waitingFor = 0;  // photos still bearing a spelling of its planned name
    bool renamed = false;         // it bears a name this run gave it (heldStamp, heldNumber)
    bool failed = false;          // it could not move; it keeps the name it bears
};
static_assert(sizeof(Photo) == 40, "a listed photo costs 40 bytes");

// A name of ours that no photo of the plan bears but that holds its number:
// found taken (another program wrote it meanwhile), or planned for a photo
// that could not move.
struct HeldName {
    PhotoStamp stamp;
    int number;
};

// A photo that bears the plain name of its second in this program's spelling
// already: nearly every photo of a folder renamed before. Kept apart in 16
// bytes, as only a second with other photos needs it in the plan.
struct SettledPhoto {
    std::int64_t ticks;
    PhotoStamp stamp;
};

// Adds to `photos` the settled ones whose second any of them is named after.
void AddSettledPhotos(std::vector<Photo>& photos, const std::vector<SettledPhoto>& settled,
                      NameStore& names);

// Decides each photo's number among the names of its second. A photo that
// bears a name of its own second keeps its number, the earliest shot where
// two claim one; the others of that second take the lowest numbers no kept
// photo, no other entry and no held name holds, in the order they were shot
// (time, then name ignoring letter case); then numbers left free below kept
// photos are filled by the highest-numbered ones, one move each. Sorts
// `photos`; `held` is sorted.
void PlanPhotoNames(std::vector<Photo>& photos, const NameStore& names,
                    std::vector<HeldName> held = {});

// Gives every photo its planned name, each renamed at most once (a ring of
// photos bearing each other's names costs one move more). A planned name
// that an entry not listed holds sends the photo to a free number of its
// second above every known one. Where names were found taken or a photo
// could not move, the rest is planned and moved once more around them: a
// photo that could not move keeps its planned number free, and one waiting
// for the name it bears stays where it is, reported. Gives how many photos
// could not be renamed.
int CarryOutPlan(const TString& folder, std::vector<Photo>& photos, const NameStore& names);
