// The plan of a run: which photo gets which number, and the renames.
#include "plan.h"

#include <algorithm>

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

bool ShotBefore(const Photo& a, const Photo& b, const NameStore& names) {
    if (a.second != b.second) return a.second < b.second;
    if (a.ticks != b.ticks) return a.ticks < b.ticks;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return CompareNames(names.At(a.listedName), names.At(b.listedName)) < 0;
}

// Renames one photo to `number` of its second, or, where that is found taken,
// to the next free numbers; records what came of it.
void NamePhoto(Photo& photo, int number, NumbersOfSecond& numbers, const NameStore& names,
               const RenameStep& rename) {
    for (int tries = 0; tries <= kSpareTries; ++tries) {
        switch (rename(names.At(photo.listedName), {photo.second, number})) {
        case RenameResult::Renamed:
            photo.state = PhotoState::Renamed;
            return;
        case RenameResult::Unchanged:
            photo.state = PhotoState::Unchanged;
            return;
        case RenameResult::Failed:
            photo.state = PhotoState::Stuck;
            return;
        case RenameResult::Taken:
            number = numbers.TakeLowestFree();
            break;
        }
    }
    photo.state = PhotoState::Stuck;
}

} // namespace

void PhotoPlan::AddBorneName(TStringView name, PhotoName photoName) {
    (HasOwnSpelling(name) ? borne_ : borneOtherwise_).push_back(photoName);
}

void PhotoPlan::Add(const ListedEntry& entry) {
    const std::optional<PhotoName> bears = ReadPhotoName(entry.name);
    const std::optional<LocalSecond> second = entry.isLink ? std::nullopt : entry.second;
    const bool ofItsOwnSecond = bears && second && bears->second == *second;
    if (entry.isLink || !second || (bears && entry.isEmptyFile) ||
        (ofItsOwnSecond && HasOwnSpelling(entry.name))) {
        if (bears) AddBorneName(entry.name, *bears);
        if (entry.isLink) return;
        if (!second)
            ++tally_.unnamable;
        else if (bears && entry.isEmptyFile)
            ++tally_.emptyKept;
        return;
    }
    // The name of its own second that a photo bears in another spelling is
    // the one it claims, not one that keeps it from it.
    if (bears && !ofItsOwnSecond) AddBorneName(entry.name, *bears);
    photos_.push_back({.ticks = entry.ticks,
                       .second = *second,
                       .listedName = names_.Add(entry.name),
                       .ownNumber = ofItsOwnSecond ? bears->number : -1,
                       .nanoseconds = entry.nanoseconds});
}

void PhotoPlan::Hold(TStringView name) {
    ++tally_.notRenamed;
    if (const std::optional<PhotoName> bears = ReadPhotoName(name)) AddBorneName(name, *bears);
}

void PhotoPlan::NamePhotos(bool ignoresCase, const RenameStep& rename) {
    std::vector<PhotoName> taken = std::move(borne_);
    if (ignoresCase) taken.insert(taken.end(), borneOtherwise_.begin(), borneOtherwise_.end());
    std::sort(photos_.begin(), photos_.end(),
              [this](const Photo& a, const Photo& b) { return ShotBefore(a, b, names_); });
    std::sort(taken.begin(), taken.end());
    auto takenOfSecond = taken.begin();
    for (auto begin = photos_.begin(), end = begin; begin != photos_.end(); begin = end) {
        const LocalSecond second = begin->second;
        end = std::find_if(begin, photos_.end(),
                           [second](const Photo& photo) { return photo.second != second; });
        std::vector<int> borne;
        takenOfSecond = std::lower_bound(takenOfSecond, taken.end(), PhotoName{second, 0});
        for (; takenOfSecond != taken.end() && takenOfSecond->second == second; ++takenOfSecond)
            borne.push_back(takenOfSecond->number);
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
            NamePhoto(*photo, photo->ownNumber >= 0 ? photo->ownNumber : numbers.TakeLowestFree(),
                      numbers, names_, rename);
            if (photo->state == PhotoState::Renamed) ++tally_.renamed;
            if (photo->state == PhotoState::Stuck) ++tally_.notRenamed;
        }
    }
}
