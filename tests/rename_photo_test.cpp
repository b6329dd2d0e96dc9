// One photo's rename, and the plan that decides which photo gets which number.
#include "naming/naming.h"
#include "naming/plan.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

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

// The second the tests' photos are of, and one name of it.
LocalSecond SecondOf(const std::string& name) {
    return ReadPhotoName(NativeName(name))->second;
}
const LocalSecond kStamp = SecondOf("IMG_20240716_093012.jpg");
const LocalSecond kEdited = SecondOf("IMG_20240801_100000.jpg");

class RenamePhotoTest : public testing::TestWithParam<RenameCase> {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    TempFolder folder;
    InsideFolder inside{folder.path()};
    const NameString& prefix = inside.prefix;
    Medium medium = LearnMedium(prefix);
};

TEST_P(RenamePhotoTest, TakesTheNameOnlyWhereItIsFree) {
    const RenameCase& c = GetParam();
    for (const auto& name : c.taken)
        if (name.ends_with("/"))
            fs::create_directory(folder.path() / name.substr(0, name.size() - 1));
        else
            MakePhoto(folder.path() / name, kSecond);
    MakePhoto(folder.path() / c.photo, kSecond);

    MoveOutcome failure = MoveResult::Done;
    EXPECT_EQ(RenamePhoto(prefix, NativeName(c.photo).c_str(), {kStamp, c.number}, medium, failure),
              c.result);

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

// Removed or named by another run after the listing: the rename says so,
// and no name is taken for it.
TEST(RenamePhoto, AnEntryThatIsGoneIsGone) {
    TempFolder folder;
    const InsideFolder inside(folder.path());
    MoveOutcome failure = MoveResult::Done;
    EXPECT_EQ(RenamePhoto(inside.prefix, NativeName("vanished.jpg").c_str(), {kStamp, 0},
                          LearnMedium(inside.prefix), failure),
              RenameResult::Gone);
    EXPECT_TRUE(Listing(folder.path()).empty());
}

// A listed entry for the plan: its name, its second, and its time within it.
struct Listed {
    std::string name;
    std::optional<LocalSecond> second; // none: its time cannot be named
    std::int64_t ticks = 0;            // after the second's start, in 100 ns
    bool isEmptyFile = false;
    bool isLink = false;
};

// A folder the plan names, as a medium that answers every rename: each listed
// name that changes and the name it gets, in the order the renames are made.
struct Renames {
    std::vector<std::pair<std::string, std::string>> made;
    Tally tally;
};
Renames Plan(const std::vector<Listed>& listing, bool ignoresCase = false,
             const std::set<std::string>& takenMeanwhile = {},
             const std::set<std::string>& refused = {}) {
    PhotoPlan plan;
    std::vector<NameString> names;
    for (const Listed& entry : listing)
        names.push_back(NativeName(entry.name));
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const Listed& entry = listing[i];
        // Local time as UTC: the ticks of the second's start, and a tail.
        plan.Add({.name = names[i],
                  .second = entry.second,
                  .ticks = entry.second.value_or(0) * kTicksOfSecond + entry.ticks,
                  .isLink = entry.isLink,
                  .isEmptyFile = entry.isEmptyFile});
    }
    Renames renames;
    plan.NamePhotos(
        ignoresCase,
        [&](const NameChar* current, PhotoName name) {
            NameChar written[kLongestPhotoName + 1];
            const std::string to =
                Utf8(fs::path(NameString(written, WritePhotoName(written, name))));
            const std::string from = Utf8(fs::path(NameString(current)));
            if (takenMeanwhile.count(to) != 0) return RenameResult::Taken;
            if (refused.count(from) != 0) return RenameResult::Failed;
            renames.made.emplace_back(from, to);
            return RenameResult::Renamed;
        },
        [](const NameChar*) {});
    renames.tally = plan.Counts();
    return renames;
}

std::map<std::string, std::string> AsMap(const Renames& renames) {
    return {renames.made.begin(), renames.made.end()};
}

struct PlanCase {
    const char* label;
    std::vector<Listed> listing;
    std::map<std::string, std::string> renames; // every listed name not here keeps its name
    bool ignoresCase = false;
    friend void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.label; }
};

class PlanTest : public testing::TestWithParam<PlanCase> {};

// The same renames whatever order the folder lists its entries in.
TEST_P(PlanTest, GivesEachPhotoItsNumberInAnyListingOrder) {
    const PlanCase& c = GetParam();
    std::vector<Listed> listing = c.listing;
    for (std::size_t turn = 0; turn < listing.size(); ++turn) {
        EXPECT_EQ(AsMap(Plan(listing, c.ignoresCase)), c.renames)
            << "listed from " << listing.front().name;
        std::rotate(listing.begin(), listing.begin() + 1, listing.end());
    }
    std::reverse(listing.begin(), listing.end());
    EXPECT_EQ(AsMap(Plan(listing, c.ignoresCase)), c.renames) << "listed in reverse";
}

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
        // Shots deleted from a burst leave their gaps: the rest keep their names.
        PlanCase{"ACulledBurstKeepsItsNames",
                 {{kPlain, kStamp}, {Number(2), kStamp}, {Number(3), kStamp}, {Number(7), kStamp}},
                 {}},
        // An edited photo leaves for its new second; nothing else moves.
        PlanCase{"AnEditedPhotoCostsOneRename",
                 {{kPlain, kStamp}, {Number(1), kStamp}, {Number(2), kEdited}, {Number(3), kStamp}},
                 {{Number(2), "IMG_20240801_100000.jpg"}}},
        // A new photo takes the lowest number no entry bears.
        PlanCase{"ANewPhotoTakesTheLowestFreeNumber",
                 {{kPlain, kStamp}, {Number(2), kStamp}, {"DSC_0009.JPG", kStamp, 5}},
                 {{"DSC_0009.JPG", Number(1)}}},
        // A name a photo leaves in this run is not given out again until a
        // later run.
        PlanCase{"ANameLeftInTheRunStaysFree",
                 {{kPlain, kEdited}, {"DSC_0009.JPG", kStamp}},
                 {{kPlain, "IMG_20240801_100000.jpg"}, {"DSC_0009.JPG", Number(1)}}},
        // Each bears the name the other is to take: neither waits for the other.
        PlanCase{"CrossedNames",
                 {{"IMG_20240801_100000.jpg", kStamp}, {kPlain, kEdited}},
                 {{"IMG_20240801_100000.jpg", Number(1)}, {kPlain, "IMG_20240801_100000_1.jpg"}}},
        // Two spellings of one name, on a folder that keeps case: the one in
        // this program's spelling keeps it, though shot later.
        PlanCase{"TwoClaimsOfOneNumberTheNamedPhotoKeepsIt",
                 {{kPlain, kStamp, 5'000'000}, {"IMG_20240716_093012.JPG", kStamp, 1'000'000}},
                 {{"IMG_20240716_093012.JPG", Number(1)}}},
        // Two other spellings: the earlier shot keeps the number.
        PlanCase{"TwoClaimsInOtherSpellingsTheEarlierShotKeepsIt",
                 {{"IMG_20240716_093012.JPG", kStamp, 5'000'000},
                  {"img_20240716_093012.jpg", kStamp, 1'000'000}},
                 {{"img_20240716_093012.jpg", kPlain}, {"IMG_20240716_093012.JPG", Number(1)}}},
        PlanCase{"ANumberInOtherCaseIsKept",
                 {{"DSC_0001.JPG", kStamp}, {"img_20240716_093012_1.JPG", kStamp, 9}},
                 {{"DSC_0001.JPG", kPlain}, {"img_20240716_093012_1.JPG", Number(1)}}},
        // An entry whose time cannot be named holds its name and its number.
        PlanCase{"AnEntryThatKeepsItsNameHoldsItsNumber",
                 {{Number(1), std::nullopt}, {"a.jpg", kStamp}, {"b.jpg", kStamp, 1}},
                 {{"a.jpg", kPlain}, {"b.jpg", Number(2)}}},
        // In another spelling it holds the number only where the folder
        // ignores case, where it is the same name.
        PlanCase{"AnotherSpellingHoldsNothingWhereTheFolderKeepsCase",
                 {{"img_20240716_093012.JPG", std::nullopt}, {"a.jpg", kStamp}},
                 {{"a.jpg", kPlain}}},
        PlanCase{"AnotherSpellingHoldsItsNumberWhereTheFolderIgnoresCase",
                 {{"img_20240716_093012.JPG", std::nullopt}, {"a.jpg", kStamp}},
                 {{"a.jpg", Number(1)}},
                 true},
        // Empty files named as ours keep their names and numbers; links are
        // no photos, and their names are taken too.
        PlanCase{"EmptyFilesOfOursAndLinksKeepTheirNames",
                 {{kPlain, kStamp, 0, true},
                  {Number(1), kEdited, 0, false, true},
                  {"cover.jpg", kStamp, 0, false, true},
                  {"a.jpg", kStamp}},
                 {{"a.jpg", Number(2)}}}),
    [](const testing::TestParamInfo<PlanCase>& row) { return std::string(row.param.label); });

// The renames follow the seconds, and the shots within each.
TEST(Plan, RenamesInTheOrderOfTheShots) {
    const Renames renames = Plan(
        {{"b.jpg", kEdited}, {"c.jpg", kStamp, 5}, {"a.jpg", kStamp, 1}, {kPlain, kEdited, 2}});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.jpg", Number(1)},
        {"c.jpg", Number(2)},
        {"b.jpg", "IMG_20240801_100000.jpg"},
        {kPlain, "IMG_20240801_100000_1.jpg"}};
    EXPECT_EQ(renames.made, expected);
    EXPECT_EQ(renames.tally.renamed, 4);
}

// A name found taken meanwhile sends the photo to the next free number, and
// the photos after it on; one that cannot move keeps its name, reported,
// and nobody else takes its planned number.
TEST(Plan, ANameTakenMeanwhileOrARefusedPhotoMovesNoOtherPhotoTwice) {
    const Renames taken =
        Plan({{"a.jpg", kStamp}, {"b.jpg", kStamp, 1}, {Number(2), kStamp}}, false, {kPlain});
    EXPECT_EQ(AsMap(taken),
              (std::map<std::string, std::string>{{"a.jpg", Number(1)}, {"b.jpg", Number(3)}}));
    const Renames refused = Plan({{"a.jpg", kStamp}, {"b.jpg", kStamp, 1}}, false, {}, {"a.jpg"});
    EXPECT_EQ(AsMap(refused), (std::map<std::string, std::string>{{"b.jpg", Number(1)}}));
    EXPECT_EQ(refused.tally.notRenamed, 1);
    EXPECT_EQ(refused.tally.renamed, 1);
}

// On a folder that ignores case, every spelling of a name of ours holds its
// number, however many bear one: the photos take the numbers after them.
TEST(Plan, ManySpellingsOfFewNumbersHoldThemAll) {
    std::vector<Listed> listing = {{"a.jpg", kStamp}, {"b.jpg", kStamp, 1}};
    for (int number = 0; number < 3; ++number)
        for (int spelling = 0; spelling < 64; ++spelling) {
            std::string name = number == 0 ? kPlain : Number(number);
            const std::size_t letters[] = {
                0, 1, 2, name.size() - 3, name.size() - 2, name.size() - 1};
            for (int bit = 0; bit < 6; ++bit)
                if ((spelling >> bit & 1) != 0)
                    name[letters[bit]] = static_cast<char>(std::tolower(name[letters[bit]]));
            listing.push_back({name, std::nullopt});
        }
    EXPECT_EQ(AsMap(Plan(listing, true)),
              (std::map<std::string, std::string>{{"a.jpg", Number(3)}, {"b.jpg", Number(4)}}));
}

// A medium that answers "taken" for every name ends each photo's tries.
TEST(Plan, AMediumThatFindsEveryNameTakenEndsTheRun) {
    PhotoPlan plan;
    const NameString a = NativeName("a.jpg"), b = NativeName("b.jpg");
    plan.Add({.name = a, .second = kStamp});
    plan.Add({.name = b, .second = kStamp, .ticks = 1});
    int tries = 0;
    int gaveUp = 0;
    plan.NamePhotos(
        false,
        [&](const NameChar*, PhotoName) {
            ++tries;
            return RenameResult::Taken;
        },
        [&](const NameChar*) { ++gaveUp; });
    EXPECT_EQ(plan.Counts().notRenamed, 2);
    EXPECT_EQ(gaveUp, 2);
    EXPECT_LE(tries, 2 * 65);
}

} // namespace
