// The plain model of a run, for the tests that check the program's numbering.
#include "model.h"

#include <algorithm>
#include <regex>
#include <tuple>

namespace {

struct Photo {
    std::string listedName;
    std::int64_t seconds;
    long nanoseconds;
    std::string second; // its plain name: the photos of one second share it
    std::string name;   // where the run puts it
};

// The plain name of the second that `name` names in any letter case, and its
// number; an empty second for any other name.
std::pair<std::string, int> HeldName(const std::string& name) {
    static const std::regex pattern(
        "IMG_([0-9]{8}|[1-9][0-9]{8})_([0-9]{6})(_([1-9][0-9]{0,8}))?\\.JPG", std::regex::icase);
    std::smatch parts;
    if (!std::regex_match(name, parts, pattern)) return {"", 0};
    return {"IMG_" + parts[1].str() + "_" + parts[2].str() + ".jpg",
            parts[4].matched ? std::stoi(parts[4].str()) : 0};
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

bool ShotBefore(const Photo& a, const Photo& b) {
    return std::make_tuple(a.seconds, a.nanoseconds, Lower(a.listedName), a.listedName) <
           std::make_tuple(b.seconds, b.nanoseconds, Lower(b.listedName), b.listedName);
}

bool IsPhoto(const std::string& name) {
    static const std::regex pattern(".*\\.jpg", std::regex::icase);
    return std::regex_match(name, pattern) && !name.starts_with("._");
}

std::string NameOf(const std::string& plainName, int number) {
    return number == 0 ? plainName : Numbered(plainName.substr(0, plainName.size() - 4), number);
}

} // namespace

Prediction PredictRun(const fs::path& folder) {
    Prediction prediction;
    std::vector<Photo> photos;
    std::map<std::string, std::set<int>> keptByOthers; // by entries that cannot be named
    for (const ListedEntry& entry : ListInSearchOrder(folder)) {
        prediction.names.insert(entry.name);
        if (!IsPhoto(entry.name)) continue;
        if (PhotoNameOf(entry.seconds).empty()) {
            const auto [second, number] = HeldName(entry.name);
            if (!second.empty()) keptByOthers[second].insert(number);
            continue;
        }
        photos.push_back(
            {entry.name, entry.seconds, entry.nanoseconds, PhotoNameOf(entry.seconds), entry.name});
    }
    std::sort(photos.begin(), photos.end(), ShotBefore);

    // By local second: the hour repeated when summer time ends gives two
    // moments one name.
    std::map<std::string, std::vector<Photo*>> photosOfSecond;
    for (Photo& photo : photos)
        photosOfSecond[photo.second].push_back(&photo);
    for (auto& [second, ofSecond] : photosOfSecond) {
        std::set<int> taken = keptByOthers[second];
        std::map<int, Photo*> kept;
        std::vector<Photo*> others;
        for (Photo* photo : ofSecond) {
            const auto [held, number] = HeldName(photo->listedName);
            if (held == second && taken.insert(number).second)
                kept[number] = photo;
            else
                others.push_back(photo);
        }
        int number = 0;
        for (Photo* photo : others) {
            while (taken.count(number) != 0)
                ++number;
            taken.insert(number);
            photo->name = NameOf(second, number);
        }
        while (!kept.empty()) {
            while (taken.count(number) != 0)
                ++number;
            auto highest = std::prev(kept.end());
            if (highest->first < number) break;
            taken.erase(highest->first);
            taken.insert(number);
            kept[number] = highest->second;
            kept.erase(highest);
        }
        for (const auto& [keptNumber, photo] : kept)
            photo->name = NameOf(second, keptNumber);
    }

    for (const Photo& photo : photos)
        if (photo.name != photo.listedName) {
            prediction.names.erase(photo.listedName);
            prediction.moves[photo.listedName] = photo.name;
            ++prediction.renamed;
        }
    for (const auto& [listed, name] : prediction.moves)
        prediction.names.insert(name);
    return prediction;
}
