// One photo's rename, and the plan that decides which photo gets which number.
#include "naming/naming.h"
#include "naming/plan.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

const PhotoStamp kStamp = 20240716093012;
const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);
const std::string kStem = "IMG_20240716_093012";
const std::string kPlain = kStem + ".jpg";
std::string Number(int number) {
    return Numbered(kStem, number);
}

// A photo of kStamp renamed to one number among names that are taken: the
// result, and the name it then bears. Every taken name keeps its entry.
struct RenameCase {
    const char* label;
    std::vector<std::string> taken;
    std::string photo;
    int number;
    RenameResult result;
    std::string endsAs;
    friend void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.label; }
};

class RenamePhotoTest : public testing::TestWithParam<RenameCase> {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    TempFolder folder;
    TString prefix = folder.path().native() + kPathSeparator;
};

TEST_P(RenamePhotoTest, TakesTheNameOnlyWhereItIsFree) {
    const RenameCase& c = GetParam();
    for (const auto& name : c.taken)
        if (name.ends_with("/"))
            fs::create_directory(folder.path() / name.substr(0, name.size() - 1));
        else
            MakePhoto(folder.path() / name, kSecond);
    MakePhoto(folder.path() / c.photo, kSecond);

    EXPECT_EQ(RenamePhoto(prefix, NativeName(c.photo).c_str(), kStamp, c.number), c.result);

    EXPECT_EQ(ReadFile(folder.path() / c.endsAs), c.photo);
    for (const auto& name : c.taken) {
        if (!name.ends_with("/")) {
            EXPECT_EQ(ReadFile(folder.path() / name), name);
        }
    }
    EXPECT_EQ(Listing(folder.path()).size(), c.taken.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenamePhotoTest,
    testing::Values(
        RenameCase{"Free", {}, "DSC_0001.JPG", 0, RenameResult::Renamed, kPlain},
        RenameCase{"Numbered", {kPlain}, "DSC_0001.JPG", 3, RenameResult::Renamed, Number(3)},
        RenameCase{
            "TakenByAPhoto", {kPlain}, "DSC_0001.JPG", 0, RenameResult::Taken, "DSC_0001.JPG"},
        RenameCase{"TakenByAFolder",
                   {Number(2) + "/"},
                   "DSC_0001.JPG",
                   2,
                   RenameResult::Taken,
                   "DSC_0001.JPG"},
        // Its own name in other letter case: only the spelling changes.
        RenameCase{"ItsOwnNameInOtherCase",
                   {},
                   "img_20240716_093012_1.JPG",
                   1,
                   RenameResult::Renamed,
                   Number(1)}),
    [](const testing::TestParamInfo<RenameCase>& row) { return std::string(row.param.label); });

// Removed by another program after the listing: the rename fails, and no
// name is taken for it.
TEST(RenamePhoto, AnEntryThatIsGoneFails) {
    TempFolder folder;
    const TString prefix = folder.path().native() + kPathSeparator;
    EXPECT_EQ(RenamePhoto(prefix, NativeName("vanished.jpg").c_str(), kStamp, 0),
              RenameResult::Failed);
    EXPECT_TRUE(Listing(folder.path()).empty());
}

// A listed entry for the plan: its name, its second, and its time within it.
struct Listed {
    std::string name;
    PhotoStamp stamp;       // 0: its time cannot be named
    std::int64_t ticks = 0; // after the second's start, in 100 ns
};

// Each listed name and the name the plan gives it.
std::map<std::string, std::string> Plan(std::vector<Listed> listing) {
    NameStore names;
    Photos photos;
    for (const Listed& entry : listing) {
        const TString name = NativeName(entry.name);
        PhotoStamp heldStamp = 0;
        int heldNumber = 0;
        if (!ReadPhotoName(name, heldStamp, heldNumber)) heldStamp = 0;
        // Local time as UTC: the ticks of the second's start, and a tail.
        const std::int64_t ticks = entry.stamp == 0
                                       ? entry.ticks
                                       : StampToSeconds(entry.stamp) * kTicksOfSecond + entry.ticks;
        photos.push_back(ListedPhoto(ticks, entry.stamp, heldStamp, heldNumber, names.Add(name)));
    }
    PlanPhotoNames(photos, names);
    std::map<std::string, std::string> planned;
    for (const Photo& photo : photos) {
        const std::string listed = Utf8(fs::path(TString(names.At(photo.listedName))));
        if (!photo.toName) {
            planned[listed] = listed;
            continue;
        }
        TCHAR name[kLongestPhotoName + 1];
        planned[listed] =
            Utf8(fs::path(TString(name, WritePhotoName(name, StampOf(photo), photo.number))));
    }
    return planned;
}

struct PlanCase {
    const char* label;
    std::vector<Listed> listing;
    std::map<std::string, std::string> expected;
    friend void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.label; }
};

class PlanTest : public testing::TestWithParam<PlanCase> {};

// The same plan whatever order the folder lists its entries in.
TEST_P(PlanTest, GivesEachPhotoItsNumberInAnyListingOrder) {
    std::vector<Listed> listing = GetParam().listing;
    for (std::size_t turn = 0; turn < listing.size(); ++turn) {
        EXPECT_EQ(Plan(listing), GetParam().expected) << "listed from " << listing.front().name;
        std::rotate(listing.begin(), listing.begin() + 1, listing.end());
    }
    std::reverse(listing.begin(), listing.end());
    EXPECT_EQ(Plan(listing), GetParam().expected) << "listed in reverse";
}

const PhotoStamp kEdited = 20240801100000;

INSTANTIATE_TEST_SUITE_P(
    Seconds, PlanTest,
    testing::Values(
        PlanCase{"ABurstInShotOrder",
                 {{"DSC_0014.JPG", kStamp, 9'000'000},
                  {"DSC_0012.JPG", kStamp, 3'000'000},
                  {"DSC_0011.JPG", kStamp, 0},
                  {"DSC_0013.JPG", kStamp, 6'000'000}},
                 {{"DSC_0011.JPG", kPlain},
                  {"DSC_0012.JPG", Number(1)},
                  {"DSC_0013.JPG", Number(2)},
                  {"DSC_0014.JPG", Number(3)}}},
        // FAT keeps two seconds: the names decide, letter case aside.
        PlanCase{
            "EqualTimesByNameIgnoringCase",
            {{"DSC_0003.JPG", kStamp}, {"dsc_0002.jpg", kStamp}, {"DSC_0001.JPG", kStamp}},
            {{"DSC_0001.JPG", kPlain}, {"dsc_0002.jpg", Number(1)}, {"DSC_0003.JPG", Number(2)}}},
        // An edited photo leaves for its new second; the highest number
        // takes its place, and nothing else moves.
        PlanCase{"AnEditedPhotoFreesOneNumber",
                 {{kPlain, kStamp},
                  {Number(1), kStamp},
                  {Number(2), kEdited},
                  {Number(3), kStamp},
                  {Number(4), kStamp},
                  {Number(5), kStamp}},
                 {{kPlain, kPlain},
                  {Number(1), Number(1)},
                  {Number(2), "IMG_20240801_100000.jpg"},
                  {Number(3), Number(3)},
                  {Number(4), Number(4)},
                  {Number(5), Number(2)}}},
        // A new photo takes the freed number before any kept photo moves.
        PlanCase{"ANewPhotoFillsAFreedNumber",
                 {{kPlain, kStamp},
                  {Number(1), kEdited},
                  {Number(2), kStamp},
                  {"DSC_0009.JPG", kStamp, 5}},
                 {{kPlain, kPlain},
                  {Number(1), "IMG_20240801_100000.jpg"},
                  {Number(2), Number(2)},
                  {"DSC_0009.JPG", Number(1)}}},
        // Two spellings of one name, on a folder that keeps case: the earlier
        // shot keeps the number in this program's spelling.
        PlanCase{"TwoClaimsOfOneNumber",
                 {{kPlain, kStamp, 5'000'000}, {"IMG_20240716_093012.JPG", kStamp, 1'000'000}},
                 {{"IMG_20240716_093012.JPG", kPlain}, {kPlain, Number(1)}}},
        PlanCase{"ANumberInOtherCaseIsKept",
                 {{"DSC_0001.JPG", kStamp}, {"img_20240716_093012_1.JPG", kStamp, 9}},
                 {{"DSC_0001.JPG", kPlain}, {"img_20240716_093012_1.JPG", Number(1)}}},
        // The first claim of a number holds it: an entry that keeps its
        // name before any photo, here one in other letter case.
        PlanCase{"AnEntryThatKeepsItsNameHoldsAClaimedNumber",
                 {{Number(1), 0}, {"IMG_20240716_093012_1.JPG", kStamp}},
                 {{Number(1), Number(1)}, {"IMG_20240716_093012_1.JPG", kPlain}}},
        // An entry whose time cannot be named holds its name.
        PlanCase{"AnEntryThatKeepsItsNameHoldsItsNumber",
                 {{Number(1), 0}, {"a.jpg", kStamp}, {"b.jpg", kStamp, 1}},
                 {{Number(1), Number(1)}, {"a.jpg", kPlain}, {"b.jpg", Number(2)}}},
        PlanCase{"GapsFilledFromTheTop",
                 {{kPlain, kStamp}, {Number(3), kStamp}, {Number(7), kStamp}},
                 {{kPlain, kPlain}, {Number(3), Number(2)}, {Number(7), Number(1)}}},
        // Each bears the name the other is to take.
        PlanCase{"CrossedNames",
                 {{"IMG_20240801_100000.jpg", kStamp}, {kPlain, kEdited}},
                 {{"IMG_20240801_100000.jpg", kPlain}, {kPlain, "IMG_20240801_100000.jpg"}}}),
    [](const testing::TestParamInfo<PlanCase>& row) { return std::string(row.param.label); });

} // namespace
