// The plan of a run: which photo gets which number, and the order in which
// the renames are made.
#include "plan.h"

#include <algorithm>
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

namespace {

// Entries that keep their names first, by the name they bear; then each
// second's photos in the order they were shot.
void SortForPlan(std::vector<Photo>& photos, const NameStore& names) {
    std::sort(photos.begin(), photos.end(), [&names](const Photo& a, const Photo& b) {
        if (a.stamp != b.stamp) return a.stamp < b.stamp;
        if (a.stamp == 0)
            return std::tie(a.heldStamp, a.heldNumber) < std::tie(b.heldStamp, b.heldNumber);
        if (a.ticks != b.ticks) return a.ticks < b.ticks;
        return CompareNames(names.At(a.listedName), names.At(b.listedName)) < 0;
    });
}

// A number of one second, and who holds it: a photo of that second, or an
// entry that keeps its name.
struct Claim {
    int number;
    std::uint32_t photo;
};
constexpr std::uint32_t kKeepsItsName = UINT32_MAX;

// Plans the photos [begin, end) of one second, in shot order, around the
// entries [keepersBegin, keepersEnd) that keep names of it.
void PlanSecond(std::vector<Photo>& photos, std::uint32_t begin, std::uint32_t end,
                const Photo* keepersBegin, const Photo* keepersEnd, std::vector<Claim>& claims) {
    const PhotoStamp second = photos[begin].stamp;
    claims.clear();
    for (const Photo* keeper = keepersBegin; keeper != keepersEnd; ++keeper)
        claims.push_back({keeper->heldNumber, kKeepsItsName});
    for (std::uint32_t i = begin; i < end; ++i) {
        photos[i].number = -1;
        if (photos[i].heldStamp == second) claims.push_back({photos[i].heldNumber, i});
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

void AddSettledPhotos(std::vector<Photo>& photos, const std::vector<SettledPhoto>& settled,
                      NameStore& names) {
    if (photos.empty() || settled.empty()) return;
    std::vector<PhotoStamp> seconds;
    for (const Photo& photo : photos)
        if (photo.stamp != 0) seconds.push_back(photo.stamp);
    std::sort(seconds.begin(), seconds.end());
    for (const SettledPhoto& photo : settled) {
        if (!std::binary_search(seconds.begin(), seconds.end(), photo.stamp)) continue;
        TCHAR name[kLongestPhotoName + 1];
        const std::uint32_t listedName = names.Add({name, WritePhotoName(name, photo.stamp, 0)});
        photos.push_back(
            {photo.ticks, photo.stamp, photo.stamp, listedName, 0, -1, 0, false, false});
    }
}

void PlanPhotoNames(std::vector<Photo>& photos, const NameStore& names) {
    SortForPlan(photos, names);
    const auto keepers = static_cast<std::uint32_t>(
        std::partition_point(photos.begin(), photos.end(),
                             [](const Photo& photo) { return photo.stamp == 0; }) -
        photos.begin());
    const Photo* const allKeepersEnd = photos.data() + keepers;
    std::vector<Claim> claims;
    for (std::uint32_t begin = keepers, end; begin < photos.size(); begin = end) {
        end = begin + 1;
        while (end < photos.size() && photos[end].stamp == photos[begin].stamp)
            ++end;
        // The entries that keep names of this second.
        const PhotoStamp second = photos[begin].stamp;
        const Photo* keepersBegin = std::lower_bound(
            static_cast<const Photo*>(photos.data()), allKeepersEnd, second,
            [](const Photo& keeper, PhotoStamp stamp) { return keeper.heldStamp < stamp; });
        const Photo* keepersEnd = std::upper_bound(
            keepersBegin, allKeepersEnd, second,
            [](PhotoStamp stamp, const Photo& keeper) { return stamp < keeper.heldStamp; });
        PlanSecond(photos, begin, end, keepersBegin, keepersEnd, claims);
    }
}

namespace {

// A name of ours, and the photo that bears it or is to bear it.
struct NameOf {
    PhotoStamp stamp;
    int number;
    std::uint32_t photo;
    bool operator<(const NameOf& other) const {
        return std::tie(stamp, number) < std::tie(other.stamp, other.number);
    }
};

bool NeedsMove(const Photo& photo, const NameStore& names) {
    if (photo.stamp == 0 || photo.failed) return false;
    if (photo.heldStamp != photo.stamp || photo.heldNumber != photo.number) return true;
    // Its own name in other letter case: only the spelling changes.
    return !photo.renamed && !HasOwnSpelling(names.At(photo.listedName));
}

// One pass over the plan. Photos are moved once their planned names are free
// of the photos that bear them now; names found taken are added to `taken`
// as entries that keep them. Gives whether the folder now matches the plan.
class PlanPass {
  public:
    PlanPass(const TString& folder, std::vector<Photo>& photos, const NameStore& names,
             std::vector<Photo>& taken)
        : folder_(folder), photos_(photos), names_(names), taken_(taken) {}

    bool Run() {
        std::vector<std::uint32_t> ready;
        for (std::uint32_t i = 0; i < photos_.size(); ++i) {
            if (!NeedsMove(photos_[i], names_)) continue;
            ready.push_back(i);
            if (photos_[i].heldStamp != 0)
                bearers_.push_back({photos_[i].heldStamp, photos_[i].heldNumber, i});
        }
        std::sort(bearers_.begin(), bearers_.end());
        // A photo waits for the others that bear its planned name.
        std::size_t unblocked = 0;
        for (std::uint32_t i : ready) {
            Photo& photo = photos_[i];
            const auto [first, last] = std::equal_range(bearers_.begin(), bearers_.end(),
                                                        NameOf{photo.stamp, photo.number, i});
            photo.waitingFor = static_cast<std::uint8_t>(std::count_if(
                first, last, [i](const NameOf& bearer) { return bearer.photo != i; }));
            if (photo.waitingFor == 0)
                ready[unblocked++] = i;
            else
                waiting_.push_back({photo.stamp, photo.number, i});
        }
        ready.resize(unblocked);
        std::sort(waiting_.begin(), waiting_.end());

        for (std::size_t next = 0, nextWaiting = 0;;) {
            if (next < ready.size()) {
                Photo& photo = photos_[ready[next++]];
                const NameOf left{photo.heldStamp, photo.heldNumber, 0};
                MoveToPlannedName(photo);
                Release(left, ready);
                continue;
            }
            // Only rings are left, each photo bearing the name the next one
            // waits for: one steps aside to a spare name of its second.
            while (nextWaiting < waiting_.size() &&
                   photos_[waiting_[nextWaiting].photo].waitingFor == 0)
                ++nextWaiting;
            if (nextWaiting == waiting_.size()) break;
            Photo& aside = photos_[waiting_[nextWaiting].photo];
            const NameOf left{aside.heldStamp, aside.heldNumber, 0};
            if (!MoveToSpareName(aside)) aside.waitingFor = 0;
            Release(left, ready);
        }
        return clean_;
    }

  private:
    // The photo that waits for `left` to be free waits for one photo less.
    void Release(const NameOf& left, std::vector<std::uint32_t>& ready) {
        if (left.stamp == 0) return;
        const auto waiter = std::lower_bound(waiting_.begin(), waiting_.end(), left);
        if (waiter == waiting_.end() || waiter->stamp != left.stamp ||
            waiter->number != left.number)
            return;
        Photo& photo = photos_[waiter->photo];
        if (photo.waitingFor > 0 && --photo.waitingFor == 0) ready.push_back(waiter->photo);
    }

    void MoveToPlannedName(Photo& photo) {
        switch (Rename(photo, photo.number)) {
        case RenameResult::Renamed:
            return;
        case RenameResult::Taken:
            // Another program's entry, or a photo that could not move away.
            if (MoveToSpareName(photo)) photo.number = photo.heldNumber;
            return;
        case RenameResult::Failed:
        case RenameResult::Unchanged:
            return;
        }
    }

    // Moves the photo to the first free number above every number its second
    // is known to hold.
    bool MoveToSpareName(Photo& photo) {
        auto [spare, first] = spareNumbers_.try_emplace(photo.stamp, 0);
        if (first) spare->second = HighestKnownNumber(photo.stamp) + 1;
        for (;;) {
            switch (Rename(photo, spare->second++)) {
            case RenameResult::Renamed:
            case RenameResult::Unchanged: // never: a spare name is another name
                return true;
            case RenameResult::Taken:
                continue;
            case RenameResult::Failed:
                return false;
            }
        }
    }

    int HighestKnownNumber(PhotoStamp second) const {
        int highest = -1;
        for (const Photo& photo : photos_) { // rare: only where a name was found taken, or a ring
            if (photo.stamp == second) highest = std::max(highest, photo.number);
            if (photo.heldStamp == second) highest = std::max(highest, photo.heldNumber);
        }
        for (const Photo& entry : taken_)
            if (entry.heldStamp == second) highest = std::max(highest, entry.heldNumber);
        for (const NameOf& bearer : bearers_) // as listed, before any moved
            if (bearer.stamp == second) highest = std::max(highest, bearer.number);
        return highest;
    }

    RenameResult Rename(Photo& photo, int number) {
        TCHAR renamed[kLongestPhotoName + 1];
        const TCHAR* current = names_.At(photo.listedName);
        if (photo.renamed) {
            WritePhotoName(renamed, photo.heldStamp, photo.heldNumber);
            current = renamed;
        }
        const RenameResult result = RenamePhoto(folder_, current, photo.stamp, number);
        switch (result) {
        case RenameResult::Renamed:
            photo.renamed = true;
            photo.heldStamp = photo.stamp;
            photo.heldNumber = number;
            break;
        case RenameResult::Taken:
            clean_ = false;
            taken_.push_back({0, 0, photo.stamp, 0, number, 0, 0, false, false});
            break;
        case RenameResult::Failed:
            clean_ = false;
            photo.failed = true;
            break;
        case RenameResult::Unchanged:
            // It bears the planned name in the only spelling the folder
            // shows; nothing changed, so it is not counted.
            photo.heldStamp = photo.stamp;
            photo.heldNumber = number;
            break;
        }
        return result;
    }

    const TString& folder_;
    std::vector<Photo>& photos_;
    const NameStore& names_;
    std::vector<Photo>& taken_;
    std::vector<NameOf> bearers_; // movers bearing names of ours, by name
    std::vector<NameOf> waiting_; // movers whose planned names others bear, by that name
    std::unordered_map<PhotoStamp, int> spareNumbers_;
    bool clean_ = true;
};

} // namespace

int CarryOutPlan(const TString& folder, std::vector<Photo>& photos, const NameStore& names) {
    if (std::none_of(photos.begin(), photos.end(),
                     [&names](const Photo& photo) { return NeedsMove(photo, names); }))
        return 0;
    LearnRenameWay(folder);
    std::vector<Photo> taken;
    if (!PlanPass(folder, photos, names, taken).Run()) {
        // What could not move and the names found taken keep their numbers:
        // plan the rest around them once more.
        for (Photo& photo : photos)
            if (photo.failed) photo.stamp = 0;
        photos.insert(photos.end(), taken.begin(), taken.end());
        taken.clear();
        PlanPhotoNames(photos, names);
        PlanPass(folder, photos, names, taken).Run();
    }
    return static_cast<int>(std::count_if(photos.begin(), photos.end(),
                                          [](const Photo& photo) { return photo.failed; }));
}
