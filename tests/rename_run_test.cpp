// Whole runs on real folders: what is renamed, what is left, and how the
// names of one second are numbered.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

namespace {

using Names = std::vector<std::string>;

class RenameRunTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    fs::path In(const std::string& name) const { return folder.path() / PathFromUtf8(name); }

    TempFolder folder;
};

// A folder as the run finds it: each entry's name and last-write time (UTC),
// a directory or an empty file where so marked.
struct Entry {
    std::string name;
    std::int64_t seconds;
    long nanoseconds = 0;
    bool directory = false;
    bool empty = false;
};
const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);

struct RunCase {
    const char* label;
    std::vector<Entry> entries;
    int renamed;
    Names expected;
    // Entries whose contents (their first names) say which file took a name.
    std::vector<std::pair<std::string, std::string>> contents = {};
    // Empty files named as the program names, reported by the first run and
    // the next; an empty photo renamed is one of them then.
    int emptyKept = 0;
    int emptyKeptNextRun = 0;
    friend void PrintTo(const RunCase& c, std::ostream* out) { *out << c.label; }
};

// Where the folder is made, and in which order its entries: file systems
// list in the order of making (FAT, exFAT), newest first (tmpfs), or by a
// hash of the name (ext4). The names must not depend on it.
enum class Making { Forward, Backward };
struct Place {
    const char* label;
    fs::path (*parent)();
};
const Place kOnDisk{"OnDisk", [] { return fs::temp_directory_path(); }};
const Place kInMemory{"InMemory", AnyTimeFolder};

class RunTableTest : public testing::TestWithParam<std::tuple<RunCase, Place, Making>> {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
};

// One run renames what the row says; a second run renames nothing.
TEST_P(RunTableTest, RenamesThePhotosAndASecondRunRenamesNothing) {
    const auto& [c, place, making] = GetParam();
    TempFolder folder(place.parent());
    std::vector<Entry> entries = c.entries;
    if (making == Making::Backward) std::reverse(entries.begin(), entries.end());
    const auto in = [&folder](const std::string& name) {
        return folder.path() / PathFromUtf8(name);
    };
    for (const Entry& entry : entries) {
        if (entry.directory) {
            fs::create_directory(in(entry.name));
            ASSERT_TRUE(SetWriteTime(in(entry.name), entry.seconds));
        } else if (entry.empty) {
            std::ofstream(in(entry.name)).close();
            ASSERT_TRUE(SetWriteTime(in(entry.name), entry.seconds));
        } else {
            MakePhoto(in(entry.name), entry.seconds, entry.nanoseconds);
        }
    }

    const RunResult first = RunInFolder(folder.path());
    EXPECT_EQ(first.output, Message(c.renamed, 0, c.emptyKept));
    // Every photo has its name, and an empty file kept is no failure: no
    // line on standard error.
    EXPECT_EQ(first.errors, "");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(Listing(folder.path()), c.expected);
    for (const auto& [name, content] : c.contents)
        EXPECT_EQ(ReadFile(in(name)), content) << name;

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0, 0, c.emptyKeptNextRun));
    EXPECT_EQ(Listing(folder.path()), c.expected);
}

const std::string kPlain = "IMG_20240716_093012.jpg";
std::string Number(int number) {
    return Numbered("IMG_20240716_093012", number);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RunTableTest,
    testing::Combine(
        testing::Values(
            RunCase{"NoPhotos",
                    {{"notes.txt", kSecond},
                     {"a.jpeg", kSecond},
                     {"b.png", kSecond},
                     {"c.jpgx", kSecond},
                     {"d.jpg.bak", kSecond}},
                    0,
                    {"a.jpeg", "b.png", "c.jpgx", "d.jpg.bak", "notes.txt"}},
            RunCase{"EachPhotoByItsTime",
                    {{"DSC_0001.JPG", kSecond},
                     {"holiday.jpg", UnixSeconds(2023, 1, 2, 3, 4, 5), 500'000'000},
                     {"IMG_20200101_000000.jpg", UnixSeconds(2020, 1, 1, 0, 0, 0)},
                     {"notes.txt", UnixSeconds(2020, 1, 1, 0, 0, 0)}},
                    2,
                    {"IMG_20200101_000000.jpg", "IMG_20230102_030405.jpg",
                     "IMG_20240716_093012.jpg", "notes.txt"},
                    {{"IMG_20240716_093012.jpg", "DSC_0001.JPG"}}},
            // An empty file is a photo, but for one named as this program
            // names after another second (a phone's copy that failed, whose
            // name holds the true time): it keeps its name and its number,
            // and is reported. One under the name of its own second is
            // named, as an empty photo renamed is the next run.
            RunCase{"EmptyFiles",
                    {{"a.jpg", kSecond},
                     {"DSC_0007.JPG", kSecond + 2, 0, false, true},
                     {kPlain, kSecond - 31 * 24 * 3600, 0, false, true},
                     {"IMG_20240716_093013_1.jpg", kSecond + 1, 0, false, true}},
                    2,
                    {kPlain, Number(1), "IMG_20240716_093013_1.jpg", "IMG_20240716_093014.jpg"},
                    {{Number(1), "a.jpg"}, {kPlain, ""}},
                    1,
                    1},
            // A fraction of a second later is the same second.
            RunCase{"PhotosOfOneSecondNumbered",
                    {{"c.jpg", kSecond},
                     {"d.jpg", kSecond, 900'000'000},
                     {"a.jpg", kSecond},
                     {"b.jpg", kSecond}},
                    4,
                    {kPlain, Number(1), Number(2), Number(3)},
                    {{kPlain, "a.jpg"},
                     {Number(1), "b.jpg"},
                     {Number(2), "c.jpg"},
                     {Number(3), "d.jpg"}}},
            // A burst: numbered in the order the frames were taken.
            RunCase{"ABurstInShotOrder",
                    {{"DSC_0014.JPG", kSecond, 900'000'000},
                     {"DSC_0012.JPG", kSecond, 300'000'000},
                     {"DSC_0011.JPG", kSecond},
                     {"DSC_0013.JPG", kSecond, 600'000'000}},
                    4,
                    {kPlain, Number(1), Number(2), Number(3)},
                    {{kPlain, "DSC_0011.JPG"},
                     {Number(1), "DSC_0012.JPG"},
                     {Number(2), "DSC_0013.JPG"},
                     {Number(3), "DSC_0014.JPG"}}},
            // Equal times (FAT keeps two seconds): by name, letter case aside.
            RunCase{
                "EqualTimesByName",
                {{"DSC_0003.JPG", kSecond}, {"dsc_0002.jpg", kSecond}, {"DSC_0001.JPG", kSecond}},
                3,
                {kPlain, Number(1), Number(2)},
                {{kPlain, "DSC_0001.JPG"},
                 {Number(1), "dsc_0002.jpg"},
                 {Number(2), "DSC_0003.JPG"}}},
            // An edited photo leaves its second, and its number stays free:
            // no other photo moves.
            RunCase{"AnEditedPhotoMovesAlone",
                    {{kPlain, kSecond},
                     {Number(1), kSecond},
                     {Number(2), UnixSeconds(2024, 8, 1, 10, 0, 0)},
                     {Number(3), kSecond},
                     {Number(4), kSecond},
                     {Number(5), kSecond}},
                    1,
                    {kPlain, Number(1), Number(3), Number(4), Number(5), "IMG_20240801_100000.jpg"},
                    {{Number(1), Number(1)},
                     {Number(5), Number(5)},
                     {"IMG_20240801_100000.jpg", Number(2)}}},
            RunCase{"LeftoverNumberedNamesKeepTheirPlace",
                    {{"IMG_20240716_093012.jpg", kSecond},
                     {"IMG_20240716_093012_1.jpg", kSecond},
                     {"IMG_20240716_093012_2.jpg", kSecond}},
                    0,
                    {"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg",
                     "IMG_20240716_093012_2.jpg"}},
            // A name held by a directory is as taken as one held by a file.
            RunCase{"ADirectoryHoldingTheNameKeepsIt",
                    {{"IMG_20240716_093012.jpg", kSecond, 0, true}, {"a.jpg", kSecond}},
                    1,
                    {"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"},
                    {{"IMG_20240716_093012_1.jpg", "a.jpg"}}},
            // Names in every script reach the renaming whole, whatever the
            // system's code page; a look-alike of a photo name (a fullwidth "Ｉ")
            // is not that name.
            RunCase{"NamesInAnyScript",
                    {{"照片.jpg", kSecond},
                     {"北京 故宫.jpg", kSecond},
                     {"🌅.jpg", kSecond},
                     {"📷 beach.jpg", kSecond},
                     {"café.jpg", kSecond},
                     {"ｐｈｏｔｏ.jpg", kSecond},
                     {"Ωμέγα.jpg", kSecond},
                     {"IMG_20240101_080000.jpg", UnixSeconds(2024, 1, 1, 8, 0, 0)},
                     {"ＩMG_20240101_080000.jpg", UnixSeconds(2024, 6, 1, 8, 0, 0)}},
                    8,
                    {"IMG_20240101_080000.jpg", "IMG_20240601_080000.jpg",
                     "IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg",
                     "IMG_20240716_093012_2.jpg", "IMG_20240716_093012_3.jpg",
                     "IMG_20240716_093012_4.jpg", "IMG_20240716_093012_5.jpg",
                     "IMG_20240716_093012_6.jpg"},
                    {{"IMG_20240101_080000.jpg", "IMG_20240101_080000.jpg"}}},
            // macOS writes "._NAME" beside each file on a card: its metadata, no
            // picture.
            RunCase{"MacCompanionsLeftAlone",
                    {{"DSC_0001.JPG", kSecond},
                     {"._DSC_0001.JPG", kSecond},
                     {"._IMG_20240716_093012.jpg", UnixSeconds(2023, 1, 1, 0, 0, 0)}},
                    1,
                    {"._DSC_0001.JPG", "._IMG_20240716_093012.jpg", "IMG_20240716_093012.jpg"}}),
        testing::Values(kOnDisk, kInMemory), testing::Values(Making::Forward, Making::Backward)),
    [](const testing::TestParamInfo<RunTableTest::ParamType>& row) {
        return std::string(std::get<0>(row.param).label) + "_" + std::get<1>(row.param).label +
               (std::get<2>(row.param) == Making::Forward ? "_MadeInOrder" : "_MadeBackward");
    });

TEST_F(RenameRunTest, ALetterCaseDifferenceIsRenamed) {
    MakePhoto(In("img_20221231_235959.JPG"), UnixSeconds(2022, 12, 31, 23, 59, 59));
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    if (RunningUnderWine()) GTEST_SKIP() << "Wine keeps the old letter case";
    EXPECT_EQ(Listing(folder.path()), Names{"IMG_20221231_235959.jpg"});
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

TEST_F(RenameRunTest, DirectoriesAreRenamedByTheirOwnTime) {
    fs::create_directory(In("album.jpg"));
    MakePhoto(In("album.jpg") / "inside.jpg", UnixSeconds(2001, 1, 1, 0, 0, 0));
    ASSERT_TRUE(SetWriteTime(In("album.jpg"), UnixSeconds(2024, 7, 16, 9, 30, 12)));

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()), Names{"IMG_20240716_093012.jpg"});
    EXPECT_EQ(Listing(In("IMG_20240716_093012.jpg")), Names{"inside.jpg"});
}

// A symbolic link is no photo, whatever it leads to: it keeps its name, is
// not counted, and still leads where it did once its target is renamed.
TEST_F(RenameRunTest, LinksStayAsTheyAre) {
    MakePhoto(In("DSC_0001.JPG"), UnixSeconds(2010, 5, 5, 5, 5, 5));
    std::error_code error;
    fs::create_symlink("DSC_0001.JPG", In("cover.jpg"), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    ASSERT_TRUE(SetWriteTime(In("cover.jpg"), UnixSeconds(2011, 6, 6, 6, 6, 6)));

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{"IMG_20100505_050505.jpg", "cover.jpg"}));
    EXPECT_EQ(fs::read_symlink(In("cover.jpg")), "DSC_0001.JPG");
}

// The same summer and winter photos in a zone without and one with summer
// time; a second run renames nothing.
struct ZoneRun {
    const char* zone;
    Names expected;
    friend void PrintTo(const ZoneRun& run, std::ostream* out) { *out << run.zone; }
};
std::string SummerAndWinter(const testing::TestParamInfo<ZoneRun>&) {
    return "SummerAndWinter";
}

class LocalTimeRunTest : public testing::TestWithParam<ZoneRun> {
  protected:
    void TearDown() override { SetTimeZone("UTC"); }
    TempFolder folder;
};

TEST_P(LocalTimeRunTest, NamesAreLocalTime) {
    ASSERT_TRUE(SetTimeZone(GetParam().zone)) << "this process names photos in another zone";
    MakePhoto(folder.path() / "a.jpg", UnixSeconds(2024, 7, 16, 1, 30, 12));
    MakePhoto(folder.path() / "b.jpg", UnixSeconds(2024, 1, 16, 1, 30, 12));
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2));
    EXPECT_EQ(Listing(folder.path()), GetParam().expected);
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

// On Windows each zone's tests run in a process started in that zone.
INSTANTIATE_TEST_SUITE_P(InShanghai, LocalTimeRunTest,
                         testing::Values(ZoneRun{
                             "Asia/Shanghai",
                             {"IMG_20240116_093012.jpg", "IMG_20240716_093012.jpg"}}),
                         SummerAndWinter);
INSTANTIATE_TEST_SUITE_P(InNewYork, LocalTimeRunTest,
                         testing::Values(ZoneRun{
                             "America/New_York",
                             {"IMG_20240115_203012.jpg", "IMG_20240715_213012.jpg"}}),
                         SummerAndWinter);

// Times only some file systems keep (tmpfs does): before 1601 no name can be
// written, and the photo is reported; past 9999 the year takes five digits.
struct FarTimeCase {
    const char* label;
    std::int64_t seconds;
    std::string expected; // the photo's name after the run
    int notRenamed;
    friend void PrintTo(const FarTimeCase& c, std::ostream* out) { *out << c.label; }
};

class FarTimeRunTest : public RenameRunTest, public testing::WithParamInterface<FarTimeCase> {};

TEST_P(FarTimeRunTest, IsNamedOrReported) {
    const FarTimeCase& c = GetParam();
    if (AnyTimeFolder().empty()) GTEST_SKIP() << "no file system here keeps such times (/dev/shm)";
    TempFolder memory(AnyTimeFolder());
    MakePhoto(memory.path() / "ok.jpg", kSecond);
    std::ofstream(memory.path() / "far.jpg") << "far";
    if (!SetWriteTime(memory.path() / "far.jpg", c.seconds))
        GTEST_SKIP() << "this file system keeps no such time";

    RunResult result = RunInFolder(memory.path());

    EXPECT_EQ(result.output, Message(2 - c.notRenamed, 0, 0, c.notRenamed));
    EXPECT_EQ(result.errors, c.notRenamed > 0
                                 ? NotRenamedLine("far.jpg", "its time cannot be used as a name")
                                 : "");
    EXPECT_EQ(result.status, c.notRenamed > 0 ? 1 : 0);
    Names expected = {c.expected, "IMG_20240716_093012.jpg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(memory.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Times, FarTimeRunTest,
    testing::Values(FarTimeCase{"Before1601", UnixSeconds(1500, 1, 1, 0, 0, 0), "far.jpg", 1},
                    FarTimeCase{"TheYear10000", UnixSeconds(10000, 1, 2, 3, 4, 5),
                                "IMG_100000102_030405.jpg", 0}),
    [](const testing::TestParamInfo<FarTimeCase>& row) { return std::string(row.param.label); });

} // namespace

namespace {

// Photos of one second among numbered names of it that hold their numbers,
// and stale ones of another time that leave for their own seconds: the names
// the run gives are those the tests' model predicts, and a second run
// renames nothing.
struct OneSecondFolder {
    const char* label;
    void (*make)(const fs::path& folder);
    friend void PrintTo(const OneSecondFolder& c, std::ostream* out) { *out << c.label; }
};

class OneSecondRunTest : public RenameRunTest,
                         public testing::WithParamInterface<OneSecondFolder> {};

TEST_P(OneSecondRunTest, NumbersAreTheModels) {
    GetParam().make(folder.path());
    const Prediction expected = PredictRun(folder.path());
    const std::size_t entries = Listing(folder.path()).size();

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(expected.renamed));
    Names names = Listing(folder.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names);
    EXPECT_EQ(names.size(), entries);
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

const char* const kStem = "IMG_20240716_093012";

INSTANTIATE_TEST_SUITE_P(
    Folders, OneSecondRunTest,
    testing::Values(
        OneSecondFolder{"AFewNumbersTaken",
                        [](const fs::path& folder) {
                            MakePhoto(folder / (std::string(kStem) + ".jpg"), kSecond);
                            for (int number : {2, 7, 40})
                                MakePhoto(folder / Numbered(kStem, number), kSecond);
                            for (int number : {3, 5, 41, 60})
                                MakePhoto(folder / Numbered(kStem, number),
                                          UnixSeconds(2023, 3, 3, 3, 3, 3));
                            for (int i = 0; i < 300; ++i)
                                MakePhoto(folder / ("DSC_" + std::to_string(1000 + i) + ".JPG"),
                                          kSecond);
                        }},
        OneSecondFolder{"HalfOfAThousandTaken",
                        [](const fs::path& folder) {
                            std::mt19937 random(7);
                            for (int number = 1; number <= 1000; ++number) {
                                if (random() % 2 != 0) continue;
                                MakePhoto(folder / Numbered(kStem, number),
                                          random() % 3 == 0
                                              ? UnixSeconds(2020, 1, 1, 0, 0, number % 60)
                                              : kSecond);
                            }
                            for (int i = 0; i < 1000; ++i)
                                MakePhoto(folder / ("DSC_" + std::to_string(i) + ".JPG"), kSecond);
                        }}),
    [](const testing::TestParamInfo<OneSecondFolder>& row) {
        return std::string(row.param.label);
    });

} // namespace
