// Randomized folders, run in this process through the system-call seam and
// checked against the plain model: nothing lost, every photo named, the
// count right, no photo moved more than once.
#include "model.h"
#include "rename_counter.h"
#include "support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

using Names = std::vector<std::string>;

// The offsets here are not all whole hours: Kathmandu is at +5:45, and Lord Howe's summer time
// shifts by half an hour.
const char* const kZones[] = {"UTC",           "Asia/Shanghai",       "America/New_York",
                              "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kathmandu"};

// Each character takes one draw, digits and the dot too, so a name's length also decides what
// later draws give. toupper needs the unsigned char, as a negative char is outside its range.
std::string WithCase(std::string name, std::mt19937& random) {
    for (char& c : name)
        if (random() % 2 == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Stamps from 1970 to 2100, many of them shared, some at summer-time changes.
std::int64_t RandomStamp(std::mt19937& random, const std::vector<std::int64_t>& shared) {
    // Cases 2 and 3 both reach the default, so about half the stamps come from the shared ones,
    // which must not be empty.
    switch (random() % 4) {
    case 0:
        // New York's clocks go forward at 07:00 UTC that day; the draw gives 06:59:58 to 07:00:01.
        return UnixSeconds(2024, 3, 10, 7, 0, 0) - 2 + static_cast<int>(random() % 4);
    case 1:
        return UnixSeconds(1970, 1, 1, 0, 0, 0) +
               static_cast<std::int64_t>(random() % 4'102'444'800ULL); // up to 2100
    default:
        return shared[random() % shared.size()];
    }
}

// A number from 0 to bound - 1.
int Below(std::mt19937& random, int bound) {
    // The bound must be above 0: zero would divide by zero, and a negative one would become a huge
    // unsigned number.
    return static_cast<int>(random() % static_cast<unsigned>(bound));
}

void MakeRandomFolder(const fs::path& folder, std::mt19937& random) {
    std::vector<std::int64_t> shared;
    // One to three seconds for up to 25 entries to collide on. Days stop at 28, which every month
    // has.
    for (int i = 0, n = 1 + Below(random, 3); i < n; ++i)
        shared.push_back(UnixSeconds(1970 + Below(random, 131), 1 + Below(random, 12),
                                     1 + Below(random, 28), Below(random, 24), Below(random, 60),
                                     Below(random, 60)));
    const int entries = 1 + Below(random, 25);
    for (int i = 0; i < entries; ++i) {
        std::int64_t stamp = RandomStamp(random, shared);
        std::string derived = PhotoNameOf(stamp);
        std::string stem = derived.substr(0, derived.size() - 4);
        std::string other = PhotoNameOf(RandomStamp(random, shared));
        std::string name;
        switch (random() % 11) {
        case 0:
            name = WithCase("dsc_" + std::to_string(random() % 50) + ".jpg", random);
            break;
        case 1:
            name = derived;
            break;
        case 2:
            name = other;
            break;
        case 3:
            // Numbered names of its own second, some in other letter case.
            name = stem + "_" + std::to_string(1 + random() % 4) + (random() % 3 ? ".jpg" : ".JPG");
            break;
        case 4:
            // Dropping "IMG" and ".jpg", 7 characters, leaves the middle: IMG_20240716_093012.jpg
            // becomes img_20240716_093012.JPG.
            name = "img" + derived.substr(3, derived.size() - 7) + ".JPG";
            break;
        case 5:
            name = std::string("x") + std::to_string(random() % 3) + ".jpg";
            break;
        case 6:
            name = std::string("X") + std::to_string(random() % 3) + ".jpg";
            break;
        case 7:
            // 251 + 4 = 255 bytes, the longest name common Linux file systems take, so no suffix
            // could be added to it.
            name = std::string(251, 'n') + ".jpg";
            break;
        case 8:
            name = std::string("\xff\xfe") + std::to_string(random() % 9) + ".jpg";
            break;
        case 9: {
            const char* others[] = {".jpeg", ".png", ".jpgx", ".jpg.bak"};
            name = "other" + std::to_string(random() % 9) + others[random() % 4];
            break;
        }
        default:
            name = "cam" + std::to_string(random() % 100) + ".jpg";
            break;
        }
        fs::path path = folder / name;
        // A repeated name is skipped, so the folder may hold fewer entries. The status is the
        // link's own: followed, a dangling link would seem absent, and the write below would
        // create its target.
        if (fs::exists(fs::symlink_status(path))) continue;
        switch (random() % 8) {
        case 0:
            fs::create_directory(path);
            break;
        case 1:
            fs::create_symlink("target-" + std::to_string(i), path);
            break;
        default:
            // The content records the first name, which shows later whether a file was overwritten
            // or swapped. The stream closes at the end of this statement, before the stamp is set,
            // so no later write replaces it.
            std::ofstream(path) << name;
            break;
        }
        // Random nanoseconds give photos that share a second an order other than that of their
        // names.
        SetWriteTime(path, stamp, static_cast<long>(random() % 1'000'000'000));
    }
}

std::string Describe(const fs::path& folder, std::uint32_t seed) {
    std::ostringstream text;
    text << "seed " << seed << ", TZ " << std::getenv("TZ") << ", folder:";
    for (const std::string& name : Listing(folder))
        text << "\n  " << name;
    return text.str();
}

TEST(RandomFolders, NothingIsLostAndEveryPhotoIsNamed) {
    RenameCounter renames;
    const std::uint32_t firstSeed = EnvironmentNumber("PHOTO_RENAME_SEED", 20261213);
    const int folders = EnvironmentNumber("PHOTO_RENAME_RANDOM_FOLDERS", 300);
    for (int round = 0; round < folders; ++round) {
        // Each round has its own generator, so it does not depend on the rounds before it; round 7
        // from 20261213 uses 20261220.
        const std::uint32_t seed = firstSeed + round;
        std::mt19937 random(seed);
        // Set before the folder is made, so that derived names, prediction and run share one zone.
        SetTimeZone(kZones[random() % std::size(kZones)]);
        TempFolder folder;
        MakeRandomFolder(folder.path(), random);
        const std::string before = Describe(folder.path(), seed);
        const auto filesBefore = FilesOf(folder.path());
        // Predicted from the folder as it stands, so this must come before the run.
        const Prediction expected = PredictRun(folder.path());
        renames.Clear();

        RunResult result = RunInFolder(folder.path());

        const auto filesAfter = FilesOf(folder.path());
        // Equal counts, with each inode found among the earlier ones, mean the same set of files.
        // A single name for each rules out a hard link left behind.
        ASSERT_EQ(filesAfter.size(), filesBefore.size()) << before;
        int changed = 0;
        for (const auto& [inode, file] : filesAfter) {
            ASSERT_EQ(filesBefore.count(inode), 1u) << before;
            ASSERT_EQ(file.content, filesBefore.at(inode).content) << before;
            ASSERT_EQ(file.names.size(), 1u) << before;
            const std::string& name = file.names.front();
            const std::string& oldName = filesBefore.at(inode).names.front();
            changed += name != oldName;
            // The last four characters, or all of a shorter name, as the subtraction would
            // otherwise wrap. "other3.jpgx" gives "jpgx" and "other3.jpg.bak" gives ".bak", so
            // both must keep their names.
            std::string extension =
                oldName.substr(oldName.size() - std::min<std::size_t>(4, oldName.size()));
            for (char& c : extension)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (extension != ".jpg") {
                ASSERT_EQ(name, oldName) << before;
            }
        }
        ASSERT_EQ(result.output, Message(changed)) << before;
        // Exactly one move for each file counted, so none passed through a temporary name.
        for (const auto& [inode, count] : renames.ByFile())
            ASSERT_EQ(count, 1) << filesAfter.at(inode).names.front() << "\n" << before;
        ASSERT_EQ(result.status, 0) << before;
        Names after = Listing(folder.path());
        ASSERT_EQ(std::set<std::string>(after.begin(), after.end()), expected.names) << before;
        // A second run must find nothing left to rename, which shows that the names given are
        // final.
        RunResult again = RunInFolder(folder.path());
        ASSERT_EQ(again.output, Message(0)) << Describe(folder.path(), seed);
        ASSERT_EQ(Listing(folder.path()), after) << before;
    }
    SetTimeZone("UTC");
}

} // namespace
