// The plain model of a run, for the tests that check the program's numbering.
#include "model.h"

#include <algorithm>
#include <chrono>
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

bool OwnSpelling(const std::string& name) {
    return name.starts_with("IMG_") && name.ends_with(".jpg");
}

} // namespace

std::pair<std::string, int> HeldName(const std::string& name) {
    static const std::regex pattern(
        "IMG_([0-9]{8}|[1-9][0-9]{8})_([0-9]{6})(_([1-9][0-9]{0,9}))?\\.JPG", std::regex::icase);
    std::smatch parts;
    if (!std::regex_match(name, parts, pattern)) return {"", 0};
    // A day from 1601 (file times begin there) to 32767 (the calendar's
    // last year) and a time of day that exist.
    const int date = std::stoi(parts[1].str()), time = std::stoi(parts[2].str());
    if (date < 1601'01'01 || date / 10'000 > 32767) return {"", 0};
    const std::chrono::year_month_day day{
        std::chrono::year(date / 10'000),
        std::chrono::month(static_cast<unsigned>(date / 100 % 100)),
        std::chrono::day(static_cast<unsigned>(date % 100))};
    if (!day.ok() || time / 10'000 > 23 || time / 100 % 100 > 59 || time % 100 > 59) return {"", 0};
    // A number an int holds.
    const long long number = parts[4].matched ? std::stoll(parts[4].str()) : 0;
    if (number > 2'147'483'647) return {"", 0};
    return {"IMG_" + parts[1].str() + "_" + parts[2].str() + ".jpg", static_cast<int>(number)};
}

Prediction PredictRun(const fs::path& folder, bool ignoresCase) {
    Prediction prediction;
    std::vector<Photo> photos;
    std::map<std::string, std::set<int>> borne; // numbers no photo may take, by second
    const auto bear = [&](const std::string& name) {
        const auto [second, number] = HeldName(name);
        if (!second.empty() && (ignoresCase || OwnSpelling(name))) borne[second].insert(number);
    };
    for (const EntryInFolder& entry : ListInSearchOrder(folder)) {
        prediction.names.insert(entry.name);
        if (!IsPhoto(entry.name)) continue;
        const std::string second = entry.isLink ? "" : PhotoNameOf(entry.seconds);
        const auto [held, number] = HeldName(entry.name);
        if (second.empty() || held != second) {
            bear(entry.name);
            if (second.empty()) continue;
        } else if (OwnSpelling(entry.name)) {
            borne[second].insert(number);
            continue;
        }
        photos.push_back({entry.name, entry.seconds, entry.nanoseconds, second, entry.name});
    }
    std::sort(photos.begin(), photos.end(), ShotBefore);

    // By local second: the hour repeated when summer time ends gives two
    // moments one name. A photo that bears its own number in another
    // spelling keeps it where it is free; the rest take the lowest free ones.
    std::map<std::string, std::vector<Photo*>> photosOfSecond;
    for (Photo& photo : photos)
        photosOfSecond[photo.second].push_back(&photo);
    for (auto& [second, ofSecond] : photosOfSecond) {
        std::set<int>& used = borne[second];
        std::vector<Photo*> others;
        for (Photo* photo : ofSecond) {
            const auto [held, number] = HeldName(photo->listedName);
            if (held == second && used.insert(number).second)
                photo->name = NameOf(second, number);
            else
                others.push_back(photo);
        }
        int number = 0;
        for (Photo* photo : others) {
            while (used.count(number) != 0)
                ++number;
            used.insert(number);
            photo->name = NameOf(second, number);
        }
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
