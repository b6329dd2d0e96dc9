// Whole runs on real folders: what is renamed, what is left, and how the
// names of one second are numbered.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

class RenameRunTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    fs::path In(const std::string& name) const { return folder.path() / PathFromUtf8(name); }

    TempFolder folder;
};

TEST_F(RenameRunTest, AFolderWithoutPhotosReportsZero) {
    for (const char* name : {"notes.txt", "a.jpeg", "b.png", "c.jpgx", "d.jpg.bak"})
        MakePhoto(In(name), UnixSeconds(2024, 7, 16, 9, 30, 12));
    Names before = Listing(folder.path());

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
    EXPECT_EQ(Listing(folder.path()), before);
}

TEST_F(RenameRunTest, RenamesEachPhotoAndASecondRunRenamesNothing) {
    MakePhoto(In("DSC_0001.JPG"), UnixSeconds(2024, 7, 16, 9, 30, 12));
    MakePhoto(In("holiday.jpg"), UnixSeconds(2023, 1, 2, 3, 4, 5), 500'000'000);
    MakePhoto(In("IMG_20200101_000000.jpg"), UnixSeconds(2020, 1, 1, 0, 0, 0));
    MakePhoto(In("notes.txt"), UnixSeconds(2020, 1, 1, 0, 0, 0));

    RunResult first = RunInFolder(folder.path());
    EXPECT_EQ(first.output, Message(2));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(Listing(folder.path()), (Names{"IMG_20200101_000000.jpg", "IMG_20230102_030405.jpg",
                                             "IMG_20240716_093012.jpg", "notes.txt"}));
    EXPECT_EQ(ReadFile(In("IMG_20240716_093012.jpg")), "DSC_0001.JPG");

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

// Names in every script reach the renaming whole, whatever the system's code
// page; a look-alike of a photo name (a fullwidth "Ｉ") is not that name.
TEST_F(RenameRunTest, NamesInAnyScriptAreRenamed) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    for (const char* name : {"照片.jpg", "北京 故宫.jpg", "🌅.jpg", "📷 beach.jpg", "café.jpg",
                             "ｐｈｏｔｏ.jpg", "Ωμέγα.jpg"})
        MakePhoto(In(name), second);
    MakePhoto(In("IMG_20240101_080000.jpg"), UnixSeconds(2024, 1, 1, 8, 0, 0));
    MakePhoto(In("ＩMG_20240101_080000.jpg"), UnixSeconds(2024, 6, 1, 8, 0, 0));

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(8));
    EXPECT_EQ(
        Listing(folder.path()),
        (Names{"IMG_20240101_080000.jpg", "IMG_20240601_080000.jpg", "IMG_20240716_093012.jpg",
               "IMG_20240716_093012_1.jpg", "IMG_20240716_093012_2.jpg",
               "IMG_20240716_093012_3.jpg", "IMG_20240716_093012_4.jpg",
               "IMG_20240716_093012_5.jpg", "IMG_20240716_093012_6.jpg"}));
    EXPECT_EQ(ReadFile(In("IMG_20240101_080000.jpg")), "IMG_20240101_080000.jpg");
}

// macOS writes "._NAME" beside each file on a card: its metadata, no picture.
TEST_F(RenameRunTest, CompanionFilesOfMacOSAreLeftAlone) {
    MakePhoto(In("DSC_0001.JPG"), UnixSeconds(2024, 7, 16, 9, 30, 12));
    MakePhoto(In("._DSC_0001.JPG"), UnixSeconds(2024, 7, 16, 9, 30, 12));
    MakePhoto(In("._IMG_20240716_093012.jpg"), UnixSeconds(2023, 1, 1, 0, 0, 0));

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()),
              (Names{"._DSC_0001.JPG", "._IMG_20240716_093012.jpg", "IMG_20240716_093012.jpg"}));
}

TEST_F(RenameRunTest, ALetterCaseDifferenceIsRenamed) {
    MakePhoto(In("img_20221231_235959.JPG"), UnixSeconds(2022, 12, 31, 23, 59, 59));
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    if (RunningUnderWine()) GTEST_SKIP() << "Wine keeps the old letter case";
    EXPECT_EQ(Listing(folder.path()), Names{"IMG_20221231_235959.jpg"});
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

TEST_F(RenameRunTest, PhotosOfOneSecondAreNumberedAndStayPut) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(In(name), second);
    MakePhoto(In("d.jpg"), second, 900'000'000);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(4));
    Names renamed = Listing(folder.path());
    EXPECT_EQ(renamed, (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg",
                              "IMG_20240716_093012_2.jpg", "IMG_20240716_093012_3.jpg"}));

    // The numbered names are their own names now: nothing moves again.
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
    EXPECT_EQ(Listing(folder.path()), renamed);
}

TEST_F(RenameRunTest, DirectoriesAreRenamedByTheirOwnTime) {
    fs::create_directory(In("album.jpg"));
    MakePhoto(In("album.jpg") / "inside.jpg", UnixSeconds(2001, 1, 1, 0, 0, 0));
    ASSERT_TRUE(SetWriteTime(In("album.jpg"), UnixSeconds(2024, 7, 16, 9, 30, 12)));

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()), Names{"IMG_20240716_093012.jpg"});
    EXPECT_EQ(Listing(In("IMG_20240716_093012.jpg")), Names{"inside.jpg"});
}

// A name held by a directory is as taken as one held by a file.
TEST_F(RenameRunTest, ADirectoryHoldingTheNameKeepsIt) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    fs::create_directory(In("IMG_20240716_093012.jpg"));
    ASSERT_TRUE(SetWriteTime(In("IMG_20240716_093012.jpg"), second));
    MakePhoto(In("a.jpg"), second);

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}));
    EXPECT_TRUE(fs::is_directory(In("IMG_20240716_093012.jpg")));
}

TEST_F(RenameRunTest, LinksAreRenamedByTheirOwnTime) {
    MakePhoto(In("target.txt"), UnixSeconds(2010, 5, 5, 5, 5, 5));
    std::error_code error;
    fs::create_symlink("target.txt", In("link.jpg"), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    ASSERT_TRUE(SetWriteTime(In("link.jpg"), UnixSeconds(2011, 6, 6, 6, 6, 6)));

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{"IMG_20110606_060606.jpg", "target.txt"}));
    EXPECT_EQ(fs::read_symlink(In("IMG_20110606_060606.jpg")), "target.txt");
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

TEST_F(RenameRunTest, LeftoverNumberedNamesKeepTheirPlace) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(In("IMG_20240716_093012.jpg"), second);
    MakePhoto(In("IMG_20240716_093012_1.jpg"), second);
    MakePhoto(In("IMG_20240716_093012_2.jpg"), second);
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

TEST_F(RenameRunTest, AStampThatCannotBeConvertedIsReported) {
    // Only some file systems keep a time before 1601; tmpfs does.
    TempFolder memory(AnyTimeFolder());
    MakePhoto(memory.path() / "ok.jpg", UnixSeconds(2024, 7, 16, 9, 30, 12));
    std::ofstream(memory.path() / "old.jpg") << "old";
    if (!SetWriteTime(memory.path() / "old.jpg", UnixSeconds(1500, 1, 1, 0, 0, 0)))
        GTEST_SKIP() << "this file system keeps no time before 1601";

    RunResult result = RunInFolder(memory.path());
    EXPECT_EQ(result.output, Message(1, 1));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Listing(memory.path()), (Names{"IMG_20240716_093012.jpg", "old.jpg"}));
}

TEST_F(RenameRunTest, AFiveDigitYearLengthensTheName) {
    TempFolder memory(AnyTimeFolder());
    std::ofstream(memory.path() / "far.jpg") << "far";
    if (!SetWriteTime(memory.path() / "far.jpg", UnixSeconds(10000, 1, 2, 3, 4, 5)))
        GTEST_SKIP() << "this file system keeps no time past 9999";
    EXPECT_EQ(RunInFolder(memory.path()).output, Message(1));
    EXPECT_EQ(Listing(memory.path()), Names{"IMG_100000102_030405.jpg"});
}

} // namespace

namespace {

// The run remembers which numbers are taken instead of probing each photo
// from 1; the names it gives must stay those of probing from 1.
TEST_F(RenameRunTest, NumbersOfOneSecondMatchProbingFromOne) {
    const char* stem = "IMG_20240716_093012";
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    const std::int64_t other = UnixSeconds(2023, 3, 3, 3, 3, 3);
    MakePhoto(In(std::string(stem) + ".jpg"), second);
    for (int number : {2, 7, 40})
        MakePhoto(In(Numbered(stem, number)), second);
    // Stale numbered names: they move to their own second and free their numbers.
    for (int number : {3, 5, 41, 60})
        MakePhoto(In(Numbered(stem, number)), other);
    for (int i = 0; i < 300; ++i)
        MakePhoto(In("DSC_" + std::to_string(1000 + i) + ".JPG"), second);
    Prediction expected = PredictRun(folder.path());

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(expected.renamed));
    Names names = Listing(folder.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names);
    EXPECT_EQ(names.size(), 308u);
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

} // namespace
