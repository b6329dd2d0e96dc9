// The plan of a run: which photo gets which number, and the renames.
#include "plan.h"

#include <algorithm>

std::uint32_t NameStore::Add(NameView name) {
    const auto size = static_cast<std::uint32_t>(name.size() + 1);
    if (used_ + size > kBlockSize) {
        blocks_.push_back(std::make_unique<NameChar[]>(kBlockSize));
        used_ = 0;
    }
    const auto at = static_cast<std::uint32_t>(blocks_.size() - 1) * kBlockSize + used_;
    *std::copy(name.begin(), name.end(), blocks_.back().get() + used_) = 0;
    used_ += size;
    return at;
}

namespace {

// How many names a photo tries after its planned one was found taken before
// it is reported: a medium that answers "taken" for every name must not keep
// the run going.
constexpr int kSpareTries = 64;

// The numbers of one second in use: the ones entries bear, sorted, and the
// ones given out since, which are always the lowest free ones.
class NumbersOfSecond {
  public:
    explicit NumbersOfSecond(std::vector<int> borne) : borne_(std::move(borne)) {}

    bool IsBorne(int number) const {
        return std::binary_search(borne_.begin(), borne_.end(), number);
    }
    void Keep(int number) {
        borne_.insert(std::upper_bound(borne_.begin(), borne_.end(), number), number);
    }
    int TakeLowestFree() {
        for (;; ++free_) {
            while (next_ < borne_.size() && borne_[next_] < free_)
                ++next_;
            if (next_ == borne_.size() || borne_[next_] != free_) return free_++;
        }
    }

  private:
    std::vector<int> borne_;
    std::size_t next_ = 0; // the first borne number not below free_
    int free_ = 0;
};

// A number of a second in one integer that orders as the pair does: the
// second above, the number in the low bits. Only seconds a photo can be
// named after (1601 to 30827) are kept, the others hold no number any photo
// could take; a number past the bits stands for the highest, which no run
// reaches.
constexpr int kNumberBits = 24;
constexpr std::uint64_t kHighestNumber = (std::uint64_t{1} << kNumberBits) - 1;
std::optional<std::uint64_t> HeldNumber(PhotoName name) {
    if (name.second < 0 || name.second >= std::int64_t{1} << (64 - kNumberBits))
        return std::nullopt;
    return static_cast<std::uint64_t>(name.second) << kNumberBits |
           std::min(static_cast<std::uint64_t>(name.number), kHighestNumber);
}

bool ShotBefore(const Photo& a, const Photo& b, const NameStore& names) {
    if (a.second != b.second) return a.second < b.second;
    if (a.ticks != b.ticks) return a.ticks < b.ticks;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return CompareNames(names.At(a.listedName), names.At(b.listedName)) < 0;
}

// What came of a photo to name.
enum class PhotoState {
    Renamed,    // it bears the name this run gave it
    Unchanged,  // it bears its name in the only spelling the folder shows
    Stuck,      // it could not be renamed, and keeps the name it bears
    Gone,       // it is no longer there: another run's, or removed
    OutOfNames, // every name it tried was found taken
};

// Renames one photo to `number` of its second, or, where that is found taken,
// to the next free numbers.
PhotoState NamePhoto(const Photo& photo, int number, NumbersOfSecond& numbers,
                     const NameStore& names, const RenameStep& rename) {
    for (int tries = 0; tries <= kSpareTries; ++tries) {
        switch (rename(names.At(photo.listedName), {photo.second, number})) {
        case RenameResult::Renamed:
            return PhotoState::Renamed;
        case RenameResult::Unchanged:
            return PhotoState::Unchanged;
        case RenameResult::Failed:
            return PhotoState::Stuck;
        case RenameResult::Gone:
            return PhotoState::Gone;
        case RenameResult::Taken:
            number = numbers.TakeLowestFree();
            break;
        }
    }
    return PhotoState::OutOfNames;
}

} // namespace

void PhotoPlan::AddBorneName(NameView name, PhotoName photoName) {
    if (const std::optional<std::uint64_t> held = HeldNumber(photoName))
        (HasOwnSpelling(name) ? borne_ : borneOtherwise_).push_back(*held);
}

bool PhotoPlan::Add(const ListedEntry& entry) {
    const std::optional<PhotoName> bears = ReadPhotoName(entry.name);
    // An empty file under a name of ours of another second is a copy that
    // failed or a reservation a run left: the name may hold the true time.
    const bool keepsItsName = entry.isLink || !entry.second ||
                              (bears && entry.isEmptyFile && bears->second != *entry.second);
    const bool ofItsOwnSecond = !keepsItsName && bears && bears->second == *entry.second;
    const bool named = ofItsOwnSecond && HasOwnSpelling(entry.name);
    // Every name of ours holds its number, but the one of its own second that
    // a photo bears in another spelling: that number is the one it claims.
    if (bears && (!ofItsOwnSecond || named)) AddBorneName(entry.name, *bears);
    if (keepsItsName) {
        if (!entry.isLink) ++(entry.second ? tally_.emptyKept : tally_.unnamable);
        return entry.isLink || entry.second.has_value();
    }
    if (named) return true;
    photos_.push_back({.ticks = entry.ticks,
                       .second = *entry.second,
                       .listedName = names_.Add(entry.name),
                       .ownNumber = ofItsOwnSecond ? bears->number : -1,
                       .nanoseconds = entry.nanoseconds});
    return true;
}

void PhotoPlan::HoldNumberOf(NameView name) {
    if (const std::optional<PhotoName> bears = ReadPhotoName(name)) AddBorneName(name, *bears);
}

void PhotoPlan::NamePhotos(bool ignoresCase, const RenameStep& rename, const GiveUpStep& gaveUp) {
    std::deque<std::uint64_t> taken = std::move(borne_);
    if (ignoresCase) taken.insert(taken.end(), borneOtherwise_.begin(), borneOtherwise_.end());
    std::sort(photos_.begin(), photos_.end(),
              [this](const Photo& a, const Photo& b) { return ShotBefore(a, b, names_); });
    std::sort(taken.begin(), taken.end());
    auto takenOfSecond = taken.begin();
    for (auto begin = photos_.begin(), end = begin; begin != photos_.end(); begin = end) {
        const LocalSecond second = begin->second;
        end = std::find_if(begin, photos_.end(),
                           [second](const Photo& photo) { return photo.second != second; });
        const std::uint64_t first = *HeldNumber({second, 0});
        std::vector<int> borne;
        takenOfSecond = std::lower_bound(takenOfSecond, taken.end(), first);
        for (; takenOfSecond != taken.end() && *takenOfSecond - first <= kHighestNumber;
             ++takenOfSecond)
            borne.push_back(static_cast<int>(*takenOfSecond - first));
        NumbersOfSecond numbers(std::move(borne));

        // A number of its own second that a photo bears in another spelling
        // stays its own, unless an entry bears it in this program's spelling
        // or a photo shot earlier keeps it.
        for (auto photo = begin; photo != end; ++photo) {
            if (photo->ownNumber < 0) continue;
            if (numbers.IsBorne(photo->ownNumber))
                photo->ownNumber = -1;
            else
                numbers.Keep(photo->ownNumber);
        }
        for (auto photo = begin; photo != end; ++photo) {
            const int number = photo->ownNumber >= 0 ? photo->ownNumber : numbers.TakeLowestFree();
            switch (NamePhoto(*photo, number, numbers, names_, rename)) {
            case PhotoState::Renamed:
                ++tally_.renamed;
                break;
            case PhotoState::Unchanged:
            case PhotoState::Gone:
                break;
            case PhotoState::OutOfNames:
                gaveUp(names_.At(photo->listedName));
                [[fallthrough]];
            case PhotoState::Stuck:
                ++tally_.notRenamed;
                break;
            }
        }
    }
}
