// One photo's rename: the first free name of its second, its own numbered
// name kept, nothing replaced.
#include "naming/naming.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

const PhotoStamp kStamp = 20240716093012;
const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);

class RenamePhotoTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    void Make(const std::string& name) { MakePhoto(folder.path() / name, kSecond); }
    // Renames `currentName` to a name of kStamp and sets newName to the name it then bears.
    RenameResult Rename(const std::string& currentName, PhotoStamp stamp = kStamp) {
        const TString current = NativeName(currentName);
        int number = NumberOfName(stamp, current);
        RenameResult result = RenamePhoto(prefix, stamp, current.c_str(), number, takenNames);
        TCHAR name[kLongestPhotoName + 1];
        newName =
            number < 0 ? currentName : Utf8(TString(name, WritePhotoName(name, stamp, number)));
        return result;
    }

    TempFolder folder;
    TString prefix = folder.path().native() + kPathSeparator;
    TakenNames takenNames;
    std::string newName;
};

struct CollisionCase {
    std::vector<std::string> taken;
    std::string expected;
    friend void PrintTo(const CollisionCase& c, std::ostream* out) { *out << c.expected; }
};

class RenamePhotoCollisionTest : public RenamePhotoTest,
                                 public testing::WithParamInterface<CollisionCase> {};

TEST_P(RenamePhotoCollisionTest, TakesTheFirstFreeNameAndReplacesNothing) {
    for (const auto& name : GetParam().taken)
        Make(name);
    Make("DSC_0001.JPG");

    EXPECT_EQ(Rename("DSC_0001.JPG"), RenameResult::Renamed);
    EXPECT_EQ(newName, GetParam().expected);

    EXPECT_EQ(ReadFile(folder.path() / GetParam().expected), "DSC_0001.JPG");
    EXPECT_FALSE(fs::exists(folder.path() / "DSC_0001.JPG"));
    for (const auto& name : GetParam().taken)
        EXPECT_EQ(ReadFile(folder.path() / name), name);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, RenamePhotoCollisionTest,
    testing::Values(CollisionCase{{}, "IMG_20240716_093012.jpg"},
                    CollisionCase{{"IMG_20240716_093012.jpg"}, "IMG_20240716_093012_1.jpg"},
                    CollisionCase{{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"},
                                  "IMG_20240716_093012_2.jpg"},
                    // Gaps are filled.
                    CollisionCase{{"IMG_20240716_093012.jpg", "IMG_20240716_093012_2.jpg"},
                                  "IMG_20240716_093012_1.jpg"},
                    CollisionCase{{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg",
                                   "IMG_20240716_093012_3.jpg"},
                                  "IMG_20240716_093012_2.jpg"}),
    // By the names taken: "TakenPlain_1_3" for the plain name, _1 and _3.
    [](const testing::TestParamInfo<CollisionCase>& row) {
        std::string name = row.param.taken.empty() ? "TakenNone" : "Taken";
        for (const std::string& taken : row.param.taken) {
            const std::string stem = taken.substr(0, taken.find('.'));
            name += stem.size() == 19 ? "Plain" : stem.substr(19);
        }
        return name;
    });

TEST_F(RenamePhotoTest, KeepsItsOwnNumberedNameWhenItComesFirst) {
    Make("IMG_20240716_093012.jpg");
    Make("IMG_20240716_093012_1.jpg");
    EXPECT_EQ(Rename("IMG_20240716_093012_1.jpg"), RenameResult::KeptOwnName);
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240716_093012_1.jpg"), "IMG_20240716_093012_1.jpg");
}

TEST_F(RenamePhotoTest, MovesDownToAFreeLowerNumber) {
    Make("IMG_20240716_093012.jpg");
    Make("IMG_20240716_093012_2.jpg");
    EXPECT_EQ(Rename("IMG_20240716_093012_2.jpg"), RenameResult::Renamed);
    EXPECT_EQ(Listing(folder.path()),
              (std::vector<std::string>{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}));
}

// Removed by another program after the listing: no name is taken for it, and
// no number is counted as taken, which would send it through every number.
TEST_F(RenamePhotoTest, AnEntryThatIsGoneFailsOnce) {
    Make("vanished.jpg");
    fs::remove(folder.path() / "vanished.jpg");
    EXPECT_EQ(Rename("vanished.jpg"), RenameResult::Failed);
    EXPECT_TRUE(Listing(folder.path()).empty());
    EXPECT_TRUE(takenNames.empty());
}

TEST_F(RenamePhotoTest, ANumberedNameIsOnlyThisProgramsSpelling) {
    // "_01" and "_1x" are not numbers this program gives, so they are renamed.
    Make("IMG_20240716_093012.jpg");
    Make("IMG_20240716_093012_01.jpg");
    EXPECT_EQ(Rename("IMG_20240716_093012_01.jpg"), RenameResult::Renamed);
    EXPECT_TRUE(fs::exists(folder.path() / "IMG_20240716_093012_1.jpg"));
}

} // namespace

namespace {

// On a folder that ignores letter case "img_..._1.JPG" holds number 1, so the
// run must see that number freed when the entry moves away.
TEST_F(RenamePhotoTest, ANumberedNameInAnyLetterCaseFreesItsNumberWhenItMoves) {
    Make("IMG_20240716_093012.jpg");
    Make("IMG_20240716_093012_2.jpg");
    MakePhoto(folder.path() / "img_20240716_093012_1.JPG", UnixSeconds(2023, 5, 6, 7, 8, 9));
    for (int number = 0; number <= 2; ++number) // as the run found them
        takenNames[kStamp].TakeLowest();

    ASSERT_EQ(Rename("img_20240716_093012_1.JPG", 20230506070809), RenameResult::Renamed);
    EXPECT_EQ(newName, "IMG_20230506_070809.jpg");

    EXPECT_EQ(Rename("IMG_20240716_093012_2.jpg"), RenameResult::Renamed);
    EXPECT_EQ(newName, "IMG_20240716_093012_1.jpg");
}

} // namespace
