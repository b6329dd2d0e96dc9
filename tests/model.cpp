#include "model.h"

#include "naming/naming.h"

#include <cctype>
#include <utility>

bool EndsInJpg(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

Prediction PredictRun(const fs::path& folder) {
    Prediction prediction;
    for (const std::string& name : Listing(folder))
        prediction.names.insert(name);

    std::vector<std::pair<std::string, std::string>> photos; // name, photo name
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA((folder / "*.jpg").string().c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!EndsInJpg(found.cFileName)) continue;
            std::string photoName = FileTimeToPhotoName(found.ftLastWriteTime);
            if (photoName.empty())
                ++prediction.notRenamed;
            else if (photoName != found.cFileName)
                photos.emplace_back(found.cFileName, photoName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }

    // Runs in the same order until one renames nothing.
    std::vector<std::string> names;
    for (const auto& photo : photos)
        names.push_back(photo.first);
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const std::string& photoName = photos[i].second;
            const std::string stem = photoName.substr(0, photoName.size() - 4);
            for (int number = 0;; ++number) {
                std::string candidate =
                    number == 0 ? photoName : stem + "_" + std::to_string(number) + ".jpg";
                if (candidate == names[i]) break;
                if (prediction.names.count(candidate) != 0) continue;
                prediction.names.erase(names[i]);
                prediction.names.insert(candidate);
                names[i] = candidate;
                moved = true;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < photos.size(); ++i)
        prediction.renamed += names[i] != photos[i].first;
    return prediction;
}
