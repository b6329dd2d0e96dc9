// The plan of a run: which photo gets which number, and the order in which
// the renames are made.
#include "plan.h"

#include <algorithm>
#include <climits>
#include <tuple>
#include <unordered_map>

std::uint32_t NameStore::Add(TStringView name) {
    const auto size = static_cast<std::uint32_t>(name.size() + 1);
    if (used_ + size > kBlockSize) {
        blocks_.push_back(std::make_unique<TCHAR[]>(kBlockSize));
        used_ = 0;
    }
    const auto at = static_cast<std::uint32_t>(blocks_.size() - 1) * kBlockSize + used_;
    *std::copy(name.begin(), name.end(), blocks_.back().get() + used_) = 0;
    used_ += size;
    return at;
}

Photo ListedPhoto(std::int64_t ticks, PhotoStamp stamp, PhotoStamp heldStamp, int heldNumber,
                  std::uint32_t listedName, unsigned nanoseconds) {
    const std::int64_t offset = stamp == 0 ? 0 : StampToSeconds(stamp) - ticks / kTicksOfSecond;
    Photo photo = {.ticks = ticks,
                   .listedName = listedName,
                   .heldNumber = heldNumber,
                   .nanoseconds = nanoseconds & 0x7f,
                   .toName = stamp != 0,
                   .bearsOurs = heldStamp != 0,
                   .ofItsSecond = heldStamp != 0 && heldStamp == stamp};
    // It fits: FileTimeToPhotoStamp names no second further than
    // kLargestLocalOffset from the moment.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    photo.localOffset = static_cast<std::int32_t>(offset);
#pragma GCC diagnostic pop
    return photo;
}

namespace {

// The local second a photo is named after, as seconds from 1601.
std::int64_t LocalSecond(const Photo& photo) {
    return photo.ticks / kTicksOfSecond + photo.localOffset;
}

} // namespace

PhotoStamp StampOf(const Photo& photo) {
    return photo.toName ? SecondsToStamp(LocalSecond(photo)) : 0;
}

PhotoStamp HeldStampOf(const Photo& photo, const NameStore& names) {
    if (!photo.bearsOurs) return 0;
    if (photo.ofItsSecond) return SecondsToStamp(LocalSecond(photo));
    PhotoStamp stamp = 0;
    int number = 0;
    return ReadPhotoName(names.At(photo.listedName), stamp, number) ? stamp : 0;
}

namespace {

// Entries that keep their names first; then each second's photos in the
// order they were shot.
void SortForPlan(Photos& photos, const NameStore& names) {
    std::sort(photos.begin(), photos.end(), [&names](const Photo& a, const Photo& b) {
        if (a.toName != b.toName) return a.toName < b.toName;
        if (!a.toName) return false;
        if (LocalSecond(a) != LocalSecond(b)) return LocalSecond(a) < LocalSecond(b);
        if (a.ticks != b.ticks) return a.ticks < b.ticks;
        if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
        return CompareNames(names.At(a.listedName), names.At(b.listedName)) < 0;
    });
}

bool ByName(const HeldName& a, const HeldName& b) {
    return std::tie(a.stamp, a.number) < std::tie(b.stamp, b.number);
}

// A number of one second, and who holds it: a photo of that second, or an
// entry that keeps its name.
struct Claim {
    int number;
    std::uint32_t photo;
};
constexpr std::uint32_t kKeepsItsName = UINT32_MAX;

// Plans the photos [begin, end) of one second, in shot order, around the
// names [heldBegin, heldEnd) of it that entries keeping their names bear or
// that are held.
void PlanSecond(Photos& photos, std::uint32_t begin, std::uint32_t end, const HeldName* heldBegin,
                const HeldName* heldEnd, std::vector<Claim>& claims) {
    claims.clear();
    for (const HeldName* name = heldBegin; name != heldEnd; ++name)
        claims.push_back({name->number, kKeepsItsName});
    for (std::uint32_t i = begin; i < end; ++i) {
        Photo& photo = photos[i];
        photo.number = -1;
        if (photo.bearsOurs && photo.ofItsSecond) claims.push_back({photo.heldNumber, i});
    }
    // The first claim of a number holds it: an entry that keeps its name,
    // else the photo shot first.
    std::stable_sort(claims.begin(), claims.end(),
                     [](const Claim& a, const Claim& b) { return a.number < b.number; });
    auto held = claims.begin();
    for (const Claim& claim : claims) {
        if (held != claims.begin() && std::prev(held)->number == claim.number) continue;
        *held++ = claim;
        if (claim.photo != kKeepsItsName) photos[claim.photo].number = claim.number;
    }
    claims.erase(held, claims.end());

    // The other photos take the lowest free numbers, in shot order.
    int free = 0;
    std::size_t next = 0; // the lowest claim not below `free`
    auto skipHeld = [&](std::size_t top) {
        while (next < top && claims[next].number == free) {
            ++free;
            ++next;
        }
    };
    for (std::uint32_t i = begin; i < end; ++i) {
        if (photos[i].number >= 0) continue;
        skipHeld(claims.size());
        photos[i].number = free++;
    }
    // Numbers still free below kept photos go to the highest-numbered ones.
    for (std::size_t top = claims.size();;) {
        skipHeld(top);
        while (top > next && claims[top - 1].photo == kKeepsItsName)
            --top;
        if (top == next) break;
        photos[claims[--top].photo].number = free++;
    }
}

} // namespace

void AddSettledPhotos(Photos& photos, const SettledPhotos& settled, const VolumeClock& clock,
                      NameStore& names) {
    if (photos.empty() || settled.empty()) return;
    std::vector<PhotoStamp> seconds;
    for (const Photo& photo : photos)
        if (photo.toName) seconds.push_back(StampOf(photo));
    std::sort(seconds.begin(), seconds.end());
    for (const std::int64_t ticks : settled) {
        const FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        const PhotoStamp stamp = FileTimeToPhotoStamp(time, clock);
        if (!std::binary_search(seconds.begin(), seconds.end(), stamp)) continue;
        TCHAR name[kLongestPhotoName + 1];
        photos.push_back(
            ListedPhoto(ticks, stamp, stamp, 0, names.Add({name, WritePhotoName(name, stamp, 0)})));
    }
}

void PlanPhotoNames(Photos& photos, const NameStore& names, std::vector<HeldName> held) {
    SortForPlan(photos, names);
    const auto keepers = static_cast<std::uint32_t>(
        std::partition_point(photos.begin(), photos.end(),
                             [](const Photo& photo) { return !photo.toName; }) -
        photos.begin());
    // The names of ours that entries keeping their names bear are held.
    for (std::uint32_t i = 0; i < keepers; ++i)
        if (photos[i].bearsOurs)
            held.push_back({HeldStampOf(photos[i], names), photos[i].heldNumber});
    std::sort(held.begin(), held.end(), ByName);
    std::vector<Claim> claims;
    for (std::uint32_t begin = keepers, end; begin < photos.size(); begin = end) {
        const std::int64_t second = LocalSecond(photos[begin]);
        end = begin + 1;
        while (end < photos.size() && LocalSecond(photos[end]) == second)
            ++end;
        const HeldName* heldBegin = held.data();
        const HeldName* heldEnd = heldBegin;
        if (!held.empty())
            std::tie(heldBegin, heldEnd) = std::equal_range(
                held.data(), held.data() + held.size(), HeldName{StampOf(photos[begin]), 0},
                [](const HeldName& a, const HeldName& b) { return a.stamp < b.stamp; });
        PlanSecond(photos, begin, end, heldBegin, heldEnd, claims);
    }
}

namespace {

// A name of ours, and the photo that bears it or is to bear it; for a photo
// waiting for it, how many photos still bear a spelling of it.
struct NameOf {
    PhotoStamp stamp;
    int number;
    std::uint32_t photo;
    int waitingFor = 0;
    bool operator<(const NameOf& other) const {
        return std::tie(stamp, number) < std::tie(other.stamp, other.number);
    }
};

bool NeedsMove(const Photo& photo, const NameStore& names) {
    if (!photo.toName || photo.failed) return false;
    if (!photo.bearsOurs || !photo.ofItsSecond || photo.heldNumber != photo.number) return true;
    // Its own name in other letter case: only the spelling changes.
    return !photo.renamed && !HasOwnSpelling(names.At(photo.listedName));
}

// How many names a photo tries above its second's known numbers before it is
// reported: a medium that answers "taken" for every name must not keep the
// run going.
constexpr int kSpareTries = 64;

// One pass over the plan. A photo moves once its planned name is free of the
// photos that bear it; where only rings are left, one photo of a ring steps
// aside to a spare number of its second first. A photo that cannot move is
// stuck, and so is every photo waiting for the name it bears. Record alone
// changes a photo's name and state; Release counts down who waits.
class PlanPass {
  public:
    PlanPass(const TString& folder, Photos& photos, const NameStore& names,
             const std::vector<HeldName>& held, bool ignoresCase)
        : folder_(folder), photos_(photos), names_(names), held_(held), ignoresCase_(ignoresCase) {}

    // Whether the folder now matches the plan.
    bool Run() {
        const auto photoCount = static_cast<std::uint32_t>(photos_.size());
        for (std::uint32_t i = 0; i < photoCount; ++i)
            if (NeedsMove(photos_[i], names_) && Blocks(photos_[i]))
                bearers_.push_back(BorneName(i));
        std::sort(bearers_.begin(), bearers_.end());
        if (!bearers_.empty()) {
            for (std::uint32_t i = 0; i < photoCount; ++i) {
                if (!NeedsMove(photos_[i], names_)) continue;
                const NameOf planned = PlannedName(i);
                const auto [first, last] =
                    std::equal_range(bearers_.begin(), bearers_.end(), planned);
                const auto waitingFor = std::count_if(
                    first, last, [i](const NameOf& bearer) { return bearer.photo != i; });
                if (waitingFor > 0)
                    waiting_.push_back(
                        {planned.stamp, planned.number, i, static_cast<int>(waitingFor)});
            }
            std::sort(waiting_.begin(), waiting_.end());
        }

        // The photos whose planned names are free, then the ones freed by them.
        for (std::uint32_t i = 0; i < photoCount; ++i) {
            if (!NeedsMove(photos_[i], names_)) continue;
            if (!waiting_.empty()) {
                const NameOf* waiter = WaiterFor(PlannedName(i));
                if (waiter != nullptr && waiter->photo == i) continue;
            }
            Move(i);
            MoveReady();
        }
        for (std::size_t next = 0;;) {
            // Only rings are left, each photo bearing the name the next one
            // waits for: one steps aside to a spare name of its second.
            while (next < waiting_.size() &&
                   (waiting_[next].waitingFor == 0 || photos_[waiting_[next].photo].failed))
                ++next;
            if (next == waiting_.size()) break;
            StepAside(waiting_[next].photo);
            MoveReady();
        }
        return clean_;
    }

    const std::vector<HeldName>& FoundTaken() const { return taken_; }

  private:
    // Whether the name a photo bears keeps another from taking its planned
    // name: a name of ours, and, where the folder keeps letter case, in this
    // program's spelling (another spelling is another name there).
    bool Blocks(const Photo& photo) const {
        return photo.bearsOurs &&
               (ignoresCase_ || photo.renamed || HasOwnSpelling(names_.At(photo.listedName)));
    }
    NameOf BorneName(std::uint32_t i) const {
        return {HeldStampOf(photos_[i], names_), photos_[i].heldNumber, i};
    }
    NameOf PlannedName(std::uint32_t i) const {
        return {StampOf(photos_[i]), photos_[i].number, i};
    }

    void MoveReady() {
        while (!ready_.empty()) {
            const std::uint32_t i = ready_.back();
            ready_.pop_back();
            Move(i);
        }
    }

    void Move(std::uint32_t i) {
        Photo& photo = photos_[i];
        if (photo.failed) return;
        const bool blocked = Blocks(photo);
        const NameOf left = BorneName(i);
        switch (Record(i, photo.number, Rename(photo, photo.number))) {
        case RenameResult::Renamed:
            break;
        case RenameResult::Taken: // another program's entry, or a photo that could not move
            if (!MoveToSpareName(i)) return;
            break;
        case RenameResult::Failed:
        case RenameResult::Unchanged:
            return;
        }
        if (blocked) Release(left);
    }

    void StepAside(std::uint32_t i) {
        const bool blocked = Blocks(photos_[i]);
        const NameOf left = BorneName(i);
        if (MoveToSpareName(i) && blocked) Release(left);
    }

    // Moves the photo to a free number of its second; false where it could not.
    bool MoveToSpareName(std::uint32_t i) {
        for (int tries = 0; tries < kSpareTries; ++tries) {
            const int number = SpareNumber(StampOf(photos_[i]));
            switch (Record(i, number, Rename(photos_[i], number))) {
            case RenameResult::Renamed:
            case RenameResult::Unchanged: // never: a spare name is another name
                return true;
            case RenameResult::Taken:
                continue;
            case RenameResult::Failed:
                return false;
            }
        }
        Record(i, -1, RenameResult::Failed);
        return false;
    }

    // The next number of `second` that no entry is known to hold and no photo
    // is planned for: above them all, or, where the largest number is held,
    // in a gap below.
    int SpareNumber(PhotoStamp second) {
        auto [spare, first] = spares_.try_emplace(second);
        std::vector<int>& known = spare->second.known;
        if (first) {
            for (const Photo& photo : photos_) { // rare: a name found taken, or a ring
                if (StampOf(photo) == second) known.push_back(photo.number);
                if (HeldStampOf(photo, names_) == second) known.push_back(photo.heldNumber);
            }
            for (const std::vector<HeldName>* names :
                 {&held_, static_cast<const std::vector<HeldName>*>(&taken_)})
                for (const HeldName& name : *names)
                    if (name.stamp == second) known.push_back(name.number);
            for (const NameOf& bearer : bearers_) // as listed, before any moved
                if (bearer.stamp == second) known.push_back(bearer.number);
            std::sort(known.begin(), known.end());
            spare->second.next = known.empty() ? 1 : std::int64_t{known.back()} + 1;
        }
        std::int64_t& next = spare->second.next;
        for (;; ++next) {
            if (next > INT_MAX) next = 1;
            if (!std::binary_search(known.begin(), known.end(), static_cast<int>(next)))
                return static_cast<int>(next++);
        }
    }

    // The photo that waits for the name `name`, if any.
    NameOf* WaiterFor(const NameOf& name) {
        const auto waiter = std::lower_bound(waiting_.begin(), waiting_.end(), name);
        return waiter != waiting_.end() && waiter->stamp == name.stamp &&
                       waiter->number == name.number
                   ? &*waiter
                   : nullptr;
    }

    // The photo that waits for `left`, which is free now, waits for one photo
    // less.
    void Release(const NameOf& left) {
        NameOf* waiter = WaiterFor(left);
        if (waiter == nullptr || waiter->waitingFor == 0) return;
        if (--waiter->waitingFor == 0) ready_.push_back(waiter->photo);
    }

    RenameResult Rename(const Photo& photo, int number) const {
        TCHAR renamed[kLongestPhotoName + 1];
        const TCHAR* current = names_.At(photo.listedName);
        if (photo.renamed) {
            WritePhotoName(renamed, HeldStampOf(photo, names_), photo.heldNumber);
            current = renamed;
        }
        return RenamePhoto(folder_, current, StampOf(photo), number);
    }

    // What a rename of photo `i` to `number` left: the only place where a
    // photo's name and state change.
    RenameResult Record(std::uint32_t i, int number, RenameResult result) {
        Photo& photo = photos_[i];
        switch (result) {
        case RenameResult::Renamed:
            photo.renamed = true;
            photo.bearsOurs = photo.ofItsSecond = true;
            photo.heldNumber = number;
            break;
        case RenameResult::Unchanged:
            // It bears the planned name in the only spelling the folder
            // shows; nothing changed, so it is not counted.
            photo.bearsOurs = photo.ofItsSecond = true;
            photo.heldNumber = number;
            break;
        case RenameResult::Taken:
            clean_ = false;
            taken_.push_back({StampOf(photo), number});
            break;
        case RenameResult::Failed:
            // Stuck where it is, and so is whoever waits for the name it
            // bears: it stays, reported, and moves once, next run.
            clean_ = false;
            for (std::uint32_t stuck = i;;) {
                photos_[stuck].failed = true;
                if (!Blocks(photos_[stuck])) break;
                const NameOf* waiter = WaiterFor(BorneName(stuck));
                if (waiter == nullptr || photos_[waiter->photo].failed) break;
                stuck = waiter->photo;
            }
            break;
        }
        return result;
    }

    struct Spare {
        std::vector<int> known; // sorted
        std::int64_t next = 0;
    };

    const TString& folder_;
    Photos& photos_;
    const NameStore& names_;
    const std::vector<HeldName>& held_;
    const bool ignoresCase_;
    std::vector<NameOf> bearers_;      // movers bearing names of ours, by name
    std::vector<NameOf> waiting_;      // movers whose planned names others bear, by that name
    std::vector<std::uint32_t> ready_; // waiters whose planned names were freed
    std::vector<HeldName> taken_;      // names found taken
    std::unordered_map<PhotoStamp, Spare> spares_;
    bool clean_ = true;
};

} // namespace

int CarryOutPlan(const TString& folder, Photos& photos, const NameStore& names) {
    if (std::none_of(photos.begin(), photos.end(),
                     [&names](const Photo& photo) { return NeedsMove(photo, names); }))
        return 0;
    LearnRenameWay(folder);
    const bool ignoresCase = FolderIgnoresCase(folder);
    const std::vector<HeldName> noneHeld;
    PlanPass first(folder, photos, names, noneHeld, ignoresCase);
    if (!first.Run()) {
        // Plan the rest once more around the names found taken and the
        // photos that could not move: each keeps the name it bears, and its
        // planned number stays held.
        std::vector<HeldName> held = first.FoundTaken();
        for (Photo& photo : photos) {
            if (!photo.failed || !photo.toName) continue;
            held.push_back({StampOf(photo), photo.number});
            photo.toName = false;
        }
        PlanPhotoNames(photos, names, held);
        PlanPass(folder, photos, names, held, ignoresCase).Run();
    }
    return static_cast<int>(std::count_if(photos.begin(), photos.end(),
                                          [](const Photo& photo) { return photo.failed; }));
}
