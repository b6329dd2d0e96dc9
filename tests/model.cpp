// The plain model of a run, for the tests that check the program's numbering.
#include "model.h"

#include "naming/naming.h"

#include <map>

namespace {

std::string PhotoName(PhotoStamp stamp, int number) {
    char name[kLongestPhotoName + 1];
    return {name, WritePhotoName(name, stamp, number)};
}

} // namespace

Prediction PredictRun(const fs::path& folder) {
    Prediction prediction;
    for (const std::string& name : Listing(folder))
        prediction.names.insert(name);

    struct Photo {
        std::string listedName;
        PhotoStamp stamp;
        std::string name;
        int number; // of `name` among the names of `stamp`, or -1
    };
    std::vector<Photo> photos;
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA((folder / "*.jpg").string().c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const PhotoStamp stamp = FileTimeToPhotoStamp(found.ftLastWriteTime);
            const int number = NumberOfName(stamp, found.cFileName);
            if (HasPhotoExtension(found.cFileName) && stamp != 0 && number != 0)
                photos.push_back({found.cFileName, stamp, found.cFileName, number});
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }

    for (Photo& photo : photos) {
        for (int number = 0; number != photo.number; ++number) {
            const std::string candidate = PhotoName(photo.stamp, number);
            if (prediction.names.count(candidate) != 0) continue;
            prediction.names.erase(photo.name);
            prediction.names.insert(candidate);
            photo.name = candidate;
            photo.number = number;
            break;
        }
    }

    std::map<PhotoStamp, std::vector<Photo*>> photosOfSecond;
    for (Photo& photo : photos)
        if (photo.number > 0) photosOfSecond[photo.stamp].push_back(&photo);
    for (auto& [stamp, ofSecond] : photosOfSecond) {
        for (int free = 0;; ++free) {
            Photo* highest = *std::max_element(
                ofSecond.begin(), ofSecond.end(),
                [](const Photo* a, const Photo* b) { return a->number < b->number; });
            if (free >= highest->number) break;
            const std::string candidate = PhotoName(stamp, free);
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
