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

// A photo of kStamp among taken names of its second: the name it ends under,
// and whether that was a rename. Every taken name keeps its file.
struct CollisionCase {
    std::vector<std::string> taken;
    std::string expected;
    std::string photo = "DSC_0001.JPG";
    RenameResult result = RenameResult::Renamed;
    friend void PrintTo(const CollisionCase& c, std::ostream* out) {
        *out << c.photo << " -> " << c.expected;
    }
};

class RenamePhotoCollisionTest : public RenamePhotoTest,
                                 public testing::WithParamInterface<CollisionCase> {};

TEST_P(RenamePhotoCollisionTest, TakesTheFirstFreeNameAndReplacesNothing) {
    const CollisionCase& c = GetParam();
    for (const auto& name : c.taken)
        Make(name);
    Make(c.photo);

    EXPECT_EQ(Rename(c.photo), c.result);
    EXPECT_EQ(newName, c.expected);

    EXPECT_EQ(ReadFile(folder.path() / c.expected), c.photo);
    if (c.result == RenameResult::Renamed) {
        EXPECT_FALSE(fs::exists(folder.path() / c.photo));
    }
    for (const auto& name : c.taken)
        EXPECT_EQ(ReadFile(folder.path() / name), name);
}

const std::string kPlain = "IMG_20240716_093012.jpg";
std::string Number(int number) {
    return Numbered("IMG_20240716_093012", number);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, RenamePhotoCollisionTest,
    testing::Values(CollisionCase{{}, kPlain}, CollisionCase{{kPlain}, Number(1)},
                    CollisionCase{{kPlain, Number(1)}, Number(2)},
                    // Gaps are filled.
                    CollisionCase{{kPlain, Number(2)}, Number(1)},
                    CollisionCase{{kPlain, Number(1), Number(3)}, Number(2)},
                    // A numbered name comes first: the photo keeps it.
                    CollisionCase{{kPlain}, Number(1), Number(1), RenameResult::KeptOwnName},
                    // A lower number is free: the photo moves down to it.
                    CollisionCase{{kPlain}, Number(1), Number(2)},
                    // "_01" is no number this program gives: renamed.
                    CollisionCase{{kPlain}, Number(1), "IMG_20240716_093012_01.jpg"}),
    // By the photo and the names taken: "DSC_0001_TakenPlain_1_3".
    [](const testing::TestParamInfo<CollisionCase>& row) {
        std::string name = row.param.photo.substr(0, row.param.photo.find('.'));
        name += row.param.taken.empty() ? "_TakenNone" : "_Taken";
        for (const std::string& taken : row.param.taken) {
            const std::string stem = taken.substr(0, taken.find('.'));
            name += stem.size() == 19 ? "Plain" : stem.substr(19);
        }
        return name;
    });

// Removed by another program after the listing: no name is taken for it, and
// no number is counted as taken, which would send it through every number.
TEST_F(RenamePhotoTest, AnEntryThatIsGoneFailsOnce) {
    Make("vanished.jpg");
    fs::remove(folder.path() / "vanished.jpg");
    EXPECT_EQ(Rename("vanished.jpg"), RenameResult::Failed);
    EXPECT_TRUE(Listing(folder.path()).empty());
    EXPECT_TRUE(takenNames.empty());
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
