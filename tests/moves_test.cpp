// How often each photo is renamed, counted through the system-call seam:
// once, where its name changes, whatever the folder's state; a photo that
// bears the name of its own second never.
#include "model.h"
#include "rename_counter.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

using Names = std::vector<std::string>;
const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);
const std::string kStem = "IMG_20240716_093012";
const std::string kPlain = kStem + ".jpg";

class MovesTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    ino_t Inode(const std::string& name) const {
        struct stat status;
        lstat((folder.path() / name).c_str(), &status);
        return status.st_ino;
    }

    TempFolder folder;
    RenameCounter renames;
};

// A folder of photos named before: one of them edited, so its time is now
// another second, and one deleted. The edited one moves; the others keep
// their names, gaps and all.
TEST_F(MovesTest, AnEditedPhotoCostsOneRenameAndACullNone) {
    MakePhoto(folder.path() / kPlain, kSecond);
    for (int number = 2; number <= 5; ++number)
        MakePhoto(folder.path() / Numbered(kStem, number),
                  number == 2 ? UnixSeconds(2024, 8, 1, 10, 0, 0) : kSecond);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(renames.Total(), 1);
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20240716_093012.jpg", Numbered(kStem, 3), Numbered(kStem, 4),
                     Numbered(kStem, 5), "IMG_20240801_100000.jpg"}));
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240801_100000.jpg"), Numbered(kStem, 2));
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

// On a folder that keeps letter case two spellings of one name are two
// entries: the one in this program's spelling keeps it, though shot later.
TEST_F(MovesTest, TwoClaimsOfOneNumberTheNamedPhotoKeepsIt) {
    MakePhoto(folder.path() / kPlain, kSecond, 500'000'000);
    MakePhoto(folder.path() / (kStem + ".JPG"), kSecond, 100'000'000);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{kPlain, Numbered(kStem, 1)}));
    EXPECT_EQ(ReadFile(folder.path() / kPlain), kPlain);
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), kStem + ".JPG");
    EXPECT_EQ(renames.Total(), 1);
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

// Two photos that bear each other's names: neither waits for the other,
// each takes the next number of its second.
TEST_F(MovesTest, CrossedNamesCostOneRenameEach) {
    const std::string other = "IMG_20240801_100000.jpg";
    MakePhoto(folder.path() / kPlain, UnixSeconds(2024, 8, 1, 10, 0, 0));
    MakePhoto(folder.path() / other, kSecond);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2));
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), other);
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240801_100000_1.jpg"), kPlain);
    EXPECT_EQ(renames.Total(), 2);
}

// A messy folder: names that point into other seconds in a chain (a folder
// named under another zone), numbers above gaps, photos in other letter
// case, a burst of new photos, entries that keep their names. The names are
// the model's, and each photo whose name changes moves exactly once.
TEST_F(MovesTest, AMessyFolderMovesEachPhotoOnce) {
    std::vector<std::int64_t> seconds;
    for (int i = 0; i < 8; ++i)
        seconds.push_back(kSecond + 3600 * i);
    for (int i = 0; i + 1 < 8; ++i) // photo i bears the name of second i + 1
        MakePhoto(folder.path() / PhotoNameOf(seconds[i + 1], i % 3), seconds[i], i * 1000);
    for (int i = 0; i < 8; i += 2) {
        MakePhoto(folder.path() / Numbered(PhotoNameOf(seconds[i]).substr(0, 19), 4), seconds[i]);
        MakePhoto(folder.path() / ("img" + PhotoNameOf(seconds[i], 6).substr(3)), seconds[i], 7);
    }
    for (int i = 0; i < 12; ++i)
        MakePhoto(folder.path() / ("DSC_" + std::to_string(100 - i) + ".JPG"), seconds[i % 3],
                  (12 - i) * 10'000'000L);
    fs::create_directory(folder.path() / PhotoNameOf(seconds[5], 2));
    ASSERT_TRUE(SetWriteTime(folder.path() / PhotoNameOf(seconds[5], 2), seconds[5]));
    const Prediction expected = PredictRun(folder.path());
    std::map<ino_t, bool> movers;
    for (const auto& [listed, name] : expected.moves)
        movers[Inode(listed)] = true;

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(expected.renamed));

    Names names = Listing(folder.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names);
    for (const auto& [listed, name] : expected.moves)
        EXPECT_EQ(ReadFile(folder.path() / name),
                  fs::is_directory(folder.path() / name) ? "" : listed)
            << listed;
    for (const auto& [inode, count] : renames.ByFile())
        EXPECT_TRUE(count == 1 && movers[inode]) << "inode " << inode << " moved " << count;
    EXPECT_EQ(renames.Total(), expected.renamed);
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

// A photo that cannot move now (open elsewhere, immutable) counts as bearing
// the name planned for it: the others take the numbers they would take
// beside it, each moves once, and the run ends with its number free. The
// next run, with the photo free again, gives the names a fresh copy gets.
TEST_F(MovesTest, APhotoThatCannotMoveHoldsItsNumberAndNoOtherMovesTwice) {
    MakePhoto(folder.path() / "c.jpg", kSecond, 100);
    MakePhoto(folder.path() / "a.jpg", kSecond, 200);
    MakePhoto(folder.path() / "b.jpg", kSecond, 300);
    std::optional<SyscallTable> refusing(std::in_place);
    refusing->Hook<&PosixSyscalls::renameNoReplace>([&refusing](const char* from, const char* to) {
        if (fs::path(from).filename() == "c.jpg") {
            errno = EPERM;
            return -1;
        }
        return refusing->found.renameNoReplace(from, to);
    });

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2, 1));
    EXPECT_EQ(renames.Total(), 2);
    EXPECT_EQ(Listing(folder.path()), (Names{Numbered(kStem, 1), Numbered(kStem, 2), "c.jpg"}));

    refusing.reset();
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(ReadFile(folder.path() / kPlain), "c.jpg");
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), "a.jpg");
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 2)), "b.jpg");
    EXPECT_EQ(renames.Total(), 3);
}

// On a folder that keeps letter case, "img_..." and "IMG_..." are two names:
// photos bearing each other's names in the other spelling are no ring.
TEST_F(MovesTest, NamesInAnotherSpellingBlockNothingWhereTheFolderKeepsCase) {
    MakePhoto(folder.path() / "img_20240716_093012.jpg", kSecond + 1, 500'000'000);
    MakePhoto(folder.path() / "img_20240716_093013.jpg", kSecond, 500'000'000);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2));
    EXPECT_EQ(renames.Total(), 2);
    EXPECT_EQ(ReadFile(folder.path() / kPlain), "img_20240716_093013.jpg");
}

// A number at the top of the range beside photos to name: they take the
// lowest free numbers, and the run ends.
TEST_F(MovesTest, TheLargestNumberBorneEndsNothing) {
    ASSERT_TRUE(SetTimeZone("Europe/Berlin"));
    const std::int64_t second = UnixSeconds(2024, 7, 16, 7, 30, 12);
    MakePhoto(folder.path() / "IMG_20240716_093013.jpg", second, 100'000'000);
    MakePhoto(folder.path() / kPlain, second + 1, 100'000'000);
    MakePhoto(folder.path() / (kStem + "_2147483647.jpg"), second, 500'000'000);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2));
    EXPECT_EQ(Listing(folder.path()), (Names{Numbered(kStem, 1), Numbered(kStem, 2147483647),
                                             "IMG_20240716_093013_1.jpg"}));
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), "IMG_20240716_093013.jpg");
}

// A medium that answers "taken" for every name: the run tries a bounded
// number of names, reports the photo and ends.
TEST_F(MovesTest, AMediumThatFindsEveryNameTakenEndsTheRun) {
    MakePhoto(folder.path() / "a.jpg", kSecond);
    MakePhoto(folder.path() / kPlain, kSecond);
    SyscallTable syscalls;
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char*, const char*) {
        errno = EEXIST;
        return -1;
    });

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0, 1));
    EXPECT_EQ(Listing(folder.path()), (Names{kPlain, "a.jpg"}));
}

} // namespace
