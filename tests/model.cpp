// The plain model of a run, for the tests that check the program's numbering.
#include "model.h"

#include <algorithm>
#include <map>
#include <regex>

namespace {

struct Photo {
    std::string listedName;
    std::int64_t seconds;
    std::string name;
    int number; // of `name` among the names of its moment, or -1
};

// The number `name` reads as among the names of that moment in any letter
// case, or -1.
int NumberInAnyCase(std::int64_t seconds, const std::string& name) {
    static const std::regex pattern(
        "IMG_([0-9]{8}|[1-9][0-9]{8})_([0-9]{6})(_([1-9][0-9]{0,8}))?\\.JPG", std::regex::icase);
    std::smatch parts;
    if (!std::regex_match(name, parts, pattern)) return -1;
    const std::string plain = PhotoNameOf(seconds);
    if (plain.empty() ||
        plain.compare(4, plain.size() - 8, parts[1].str() + "_" + parts[2].str()) != 0)
        return -1;
    return parts[4].matched ? std::stoi(parts[4].str()) : 0;
}

bool IsPhoto(const std::string& name) {
    static const std::regex pattern(".*\\.jpg", std::regex::icase);
    return std::regex_match(name, pattern) && !name.starts_with("._");
}

} // namespace

Prediction PredictRun(const fs::path& folder) {
    Prediction prediction;
    std::vector<Photo> photos;
    for (const ListedEntry& entry : ListInSearchOrder(folder)) {
        prediction.names.insert(entry.name);
        if (!IsPhoto(entry.name) || PhotoNameOf(entry.seconds).empty()) continue;
        const int number = NumberInAnyCase(entry.seconds, entry.name);
        if (entry.name != PhotoNameOf(entry.seconds))
            photos.push_back({entry.name, entry.seconds, entry.name, number});
    }

    for (Photo& photo : photos) {
        const int own = photo.number;
        for (int number = 0;; ++number) {
            const std::string candidate = PhotoNameOf(photo.seconds, number);
            if (number == own && candidate == photo.name) break;
            if (prediction.names.count(candidate) != 0) continue;
            prediction.names.erase(photo.name);
            prediction.names.insert(candidate);
            photo.name = candidate;
            photo.number = number;
            break;
        }
    }

    // By local second: the hour repeated when summer time ends gives two
    // moments one name.
    std::map<std::string, std::vector<Photo*>> photosOfSecond;
    for (Photo& photo : photos)
        if (photo.number > 0) photosOfSecond[PhotoNameOf(photo.seconds)].push_back(&photo);
    for (auto& [plain, ofSecond] : photosOfSecond) {
        for (int free = 0;; ++free) {
            Photo* highest = *std::max_element(
                ofSecond.begin(), ofSecond.end(),
                [](const Photo* a, const Photo* b) { return a->number < b->number; });
            if (free >= highest->number) break;
            const std::string candidate = PhotoNameOf(highest->seconds, free);
            if (prediction.names.count(candidate) != 0) continue;
            prediction.names.erase(highest->name);
            prediction.names.insert(candidate);
            highest->name = candidate;
            highest->number = free;
        }
    }

    for (const Photo& photo : photos)
        prediction.renamed += photo.name != photo.listedName;
    return prediction;
}
