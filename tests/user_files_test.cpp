// The user's files stay the user's: every photo is renamed, an empty one too,
// whatever other names it has; the run removes only what it made itself, and
// what a stopped run left only once old. On a disk (ext4, the no-replace
// rename) and in memory (tmpfs) with the no-replace rename refused, where the
// run moves by link then removal.
#include "platform/posix_internal.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;
const std::string kStem = "IMG_20240716_093012";
const std::string kPlain = kStem + ".jpg";
const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);

enum class Medium { Disk, LinkWay };

std::string MediumName(Medium medium) {
    return medium == Medium::Disk ? "OnDisk" : "InMemoryByLinks";
}

nlink_t LinkCount(const fs::path& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_nlink : 0;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat first, second;
    return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 &&
           first.st_ino == second.st_ino;
}

void MakeEmpty(const fs::path& path, std::int64_t seconds) {
    std::ofstream(path).close();
    ASSERT_TRUE(SetWriteTime(path, seconds)) << path;
}

// A reservation as the third way makes it, left by a run stopped before it
// renamed its photo onto it.
void MakeReservation(const fs::path& path, std::int64_t seconds) {
    std::ofstream(path) << kReservationMark;
    ASSERT_TRUE(SetWriteTime(path, seconds)) << path;
}

bool IsOursLeftBehind(const std::string& name) {
    return name.starts_with(".photo-rename-probe");
}

class UserFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        SetTimeZone("UTC");
        saved = posixSyscalls;
    }
    void TearDown() override { posixSyscalls = saved; }

    // The medium of the run: the folder, with the no-replace rename refused
    // in memory, so that photos move by link then removal.
    void Use(Medium medium) {
        here.emplace(medium == Medium::Disk ? fs::temp_directory_path() : AnyTimeFolder());
        if (medium == Medium::LinkWay)
            posixSyscalls.renameNoReplace = [](const char*, const char*) {
                errno = EINVAL;
                return -1;
            };
        folder = here->path() / "photos";
        fs::create_directory(folder);
    }

    static inline PosixSyscalls saved;
    std::optional<TempFolder> here;
    fs::path folder;
};

// A folder as a user has it, the run's message, and the names it leaves.
struct UserFolder {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& beside)> make;
    std::string message;
    int status;
    Names expected;
    friend void PrintTo(const UserFolder& c, std::ostream* out) { *out << c.label; }
};

class UserFolderTest : public UserFilesTest,
                       public testing::WithParamInterface<std::tuple<UserFolder, Medium>> {};

TEST_P(UserFolderTest, EveryPhotoIsRenamedAndNothingOfTheUsersGoes) {
    const auto& [c, medium] = GetParam();
    Use(medium);
    const fs::path beside = here->path() / "beside";
    fs::create_directory(beside);
    c.make(folder, beside);
    const Names besideBefore = Listing(beside);

    RunResult result = RunInFolder(folder);

    EXPECT_EQ(result.output, c.message);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(Listing(folder), c.expected);
    EXPECT_EQ(Listing(beside), besideBefore);
    // Later, with whatever the run could take for a leftover old, a run
    // changes nothing and removes nothing.
    LetAnHourPass();
    EXPECT_EQ(RunInFolder(folder).output.substr(0, Message(0).size()), Message(0));
    EXPECT_EQ(Listing(folder), c.expected);
}

const std::int64_t kNow = std::time(nullptr);

INSTANTIATE_TEST_SUITE_P(
    Folders, UserFolderTest,
    testing::Combine(
        testing::Values(
            // A phone's copy that failed leaves empty files under the names
            // the phone gave, whose times may be any: they keep them.
            UserFolder{"EmptyFilesUnderPhotoNames",
                       [](const fs::path& folder, const fs::path&) {
                           MakePhoto(folder / "a.jpg", kSecond);
                           MakeEmpty(folder / kPlain, kSecond - 31 * 24 * 3600);
                           MakeEmpty(folder / "IMG_20240716_093013_1.jpg", kNow);
                       },
                       Message(1, 0, 2), 0,
                       Names{kPlain, kStem + "_1.jpg", "IMG_20240716_093013_1.jpg"}},
            // A newcomer tries the program on a file made with touch.
            UserFolder{"AnEmptyPhotoWithACameraName",
                       [](const fs::path& folder, const fs::path&) {
                           MakeEmpty(folder / "DSC_0007.JPG", kSecond);
                       },
                       Message(1), 0, Names{kPlain}},
            // cp -al, rsnapshot, rsync --link-dest: every photo has a name in
            // the backup too, made just now.
            UserFolder{"AHardLinkBackupMadeJustNow",
                       [](const fs::path& folder, const fs::path& beside) {
                           MakePhoto(folder / "a.jpg", kSecond);
                           MakePhoto(folder / "b.jpg", kSecond + 1);
                           MakePhoto(folder / "IMG_20240716_093014.jpg", kSecond + 2);
                           for (const char* name : {"a.jpg", "b.jpg", "IMG_20240716_093014.jpg"})
                               fs::create_hard_link(folder / name, beside / name);
                       },
                       Message(2), 0,
                       Names{kPlain, "IMG_20240716_093013.jpg", "IMG_20240716_093014.jpg"}},
            // A dedupe tool made two photos one file of two names: each name
            // is renamed, as on Windows, and neither goes.
            UserFolder{"TwoNamesOfOnePhotoMadeJustNow",
                       [](const fs::path& folder, const fs::path&) {
                           MakePhoto(folder / "favorite.jpg", kSecond);
                           fs::create_hard_link(folder / "favorite.jpg", folder / "DSC_0001.JPG");
                       },
                       Message(2), 0, Names{kPlain, kStem + "_1.jpg"}}),
        testing::Values(Medium::Disk, Medium::LinkWay)),
    [](const testing::TestParamInfo<std::tuple<UserFolder, Medium>>& row) {
        return std::string(std::get<0>(row.param).label) + "_" + MediumName(std::get<1>(row.param));
    });

// A backup's names stay theirs: the photos there still show the old names,
// and every file still has both.
TEST_F(UserFilesTest, AHardLinkBackupKeepsItsNamesAndEveryPhotoBoth) {
    for (Medium medium : {Medium::Disk, Medium::LinkWay}) {
        Use(medium);
        const fs::path backup = here->path() / "backup";
        fs::create_directory(backup);
        MakePhoto(folder / "a.jpg", kSecond);
        fs::create_hard_link(folder / "a.jpg", backup / "a.jpg");

        EXPECT_EQ(RunInFolder(folder).status, 0) << MediumName(medium);

        EXPECT_TRUE(SameFile(folder / kPlain, backup / "a.jpg")) << MediumName(medium);
        EXPECT_EQ(LinkCount(backup / "a.jpg"), 2u) << MediumName(medium);
        posixSyscalls = saved;
    }
}

// A folder whose entries can be made and linked but never removed (an
// append-only folder): nothing can be renamed there, each run says so, and
// the runs leave one entry of their own at most.
TEST_F(UserFilesTest, WhereNothingCanBeRemovedNoRunLeavesAPile) {
    Use(Medium::LinkWay);
    for (const char* name : {"a.jpg", "b.jpg"})
        MakePhoto(folder / name, kSecond);
    posixSyscalls.unlink = [](const char*) {
        errno = EPERM;
        return -1;
    };
    posixSyscalls.rename = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };

    for (int run = 0; run < 3; ++run) {
        RunResult result = RunInFolder(folder);
        EXPECT_EQ(result.output, Message(0, 2)) << "run " << run;
        EXPECT_EQ(result.status, 1);
    }

    Names photos, ours;
    for (const std::string& name : Listing(folder))
        (IsOursLeftBehind(name) ? ours : photos).push_back(name);
    EXPECT_EQ(photos, (Names{"a.jpg", "b.jpg"}));
    EXPECT_LE(ours.size(), 1u) << testing::PrintToString(ours);
}

// A reservation a stopped run left goes once old by the folder's clock; a
// fresh one stays, reported; an empty file of such a name, and a file that
// holds something else, are the user's and stay.
TEST_F(UserFilesTest, AReservationLeftByAStoppedRunGoesOnlyOnceOld) {
    Use(Medium::Disk);
    MakePhoto(folder / "a.jpg", kSecond);
    MakeReservation(folder / (kStem + "_1.jpg"), kNow - 11 * 60);
    MakeReservation(folder / (kStem + "_2.jpg"), kNow - 9 * 60);
    MakeEmpty(folder / (kStem + "_3.jpg"), kNow - 11 * 60);
    std::ofstream(folder / (kStem + "_4.jpg")) << "photo-rename: a name reserved for a photo!\n";
    ASSERT_TRUE(SetWriteTime(folder / (kStem + "_4.jpg"), kSecond));

    RunResult result = RunInFolder(folder);

    // The file that is no reservation is a photo, and fills the first gap.
    EXPECT_EQ(result.output, Message(2, 1, 1));
    EXPECT_EQ(Listing(folder),
              (Names{kPlain, kStem + "_1.jpg", kStem + "_2.jpg", kStem + "_3.jpg"}));
    EXPECT_EQ(ReadFile(folder / kPlain), "a.jpg");
    EXPECT_EQ(ReadFile(folder / (kStem + "_1.jpg")),
              "photo-rename: a name reserved for a photo!\n");
    EXPECT_EQ(ReadFile(folder / (kStem + "_2.jpg")), kReservationMark);
}

// A move by link then removal cut between its steps leaves a photo under its
// old name and a name of its own second. Where the run moves photos so, the
// old name goes once the file is old, whatever the folder lists first; fresh,
// another computer's run may be between its steps: both names stay and the
// photo is reported once. Where the run never links, the two are two
// entries, as on Windows, and neither goes.
struct CutMove {
    const char* label;
    Names namesOfOnePhoto;
    Names others; // photos of its second, under their own names
    Names expectedByLinks;
    Names expectedOnDisk;
};

class CutMoveTest : public UserFilesTest,
                    public testing::WithParamInterface<std::tuple<CutMove, Medium>> {};

TEST_P(CutMoveTest, TheOldNameGoesOnlyWhereTheRunLinksAndOnceOld) {
    const auto& [c, medium] = GetParam();
    Use(medium);
    for (const std::string& name : c.others)
        MakePhoto(folder / name, kSecond);
    MakePhoto(folder / c.namesOfOnePhoto[0], kSecond);
    fs::create_hard_link(folder / c.namesOfOnePhoto[0], folder / c.namesOfOnePhoto[1]);
    // A name in a backup beside the folder stays.
    fs::create_directory(here->path() / "backup");
    fs::create_hard_link(folder / c.namesOfOnePhoto[0], here->path() / "backup" / "kept.jpg");
    Names before = Listing(folder);

    RunResult fresh = RunInFolder(folder);
    if (medium == Medium::LinkWay) {
        EXPECT_EQ(fresh.output, Message(0, 1));
        EXPECT_EQ(Listing(folder), before);
    }
    LetAnHourPass();
    RunResult old = RunInFolder(folder);

    const Names& expected = medium == Medium::LinkWay ? c.expectedByLinks : c.expectedOnDisk;
    EXPECT_EQ(Listing(folder), expected);
    EXPECT_EQ(old.status, 0) << old.output;
    EXPECT_EQ(LinkCount(here->path() / "backup" / "kept.jpg"),
              expected.size() - c.others.size() + 1);
    EXPECT_EQ(RunInFolder(folder).output, Message(0));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CutMoveTest,
    testing::Combine(
        testing::Values(
            CutMove{"OldAndPlain", {"a.jpg", kPlain}, {}, {kPlain}, {kPlain, kStem + "_1.jpg"}},
            CutMove{"PlainAndOld", {kPlain, "zzz.jpg"}, {}, {kPlain}, {kPlain, kStem + "_1.jpg"}},
            CutMove{"OldAndNumbered",
                    {"DSC_0002.JPG", kStem + "_1.jpg"},
                    {kPlain},
                    {kPlain, kStem + "_1.jpg"},
                    {kPlain, kStem + "_1.jpg", kStem + "_2.jpg"}}),
        testing::Values(Medium::Disk, Medium::LinkWay)),
    [](const testing::TestParamInfo<std::tuple<CutMove, Medium>>& row) {
        return std::string(std::get<0>(row.param).label) + "_" + MediumName(std::get<1>(row.param));
    });

// Two numbered names of one photo's own second are both its names: neither
// goes, on any medium.
TEST_F(UserFilesTest, TwoNamesOfItsOwnSecondBothStay) {
    for (Medium medium : {Medium::Disk, Medium::LinkWay}) {
        Use(medium);
        MakePhoto(folder / kPlain, kSecond);
        MakePhoto(folder / (kStem + "_1.jpg"), kSecond);
        fs::create_hard_link(folder / (kStem + "_1.jpg"), folder / (kStem + "_2.jpg"));
        LetAnHourPass();

        EXPECT_EQ(RunInFolder(folder).output, Message(0)) << MediumName(medium);
        EXPECT_EQ(Listing(folder), (Names{kPlain, kStem + "_1.jpg", kStem + "_2.jpg"}));
        posixSyscalls = saved;
    }
}

// A cut move whose old name cannot be removed (another user's photo in a
// sticky folder): the photo keeps both names and is reported once.
TEST_F(UserFilesTest, ACutMoveWhoseOldNameCannotGoIsReportedOnce) {
    Use(Medium::LinkWay);
    MakePhoto(folder / "a.jpg", kSecond);
    fs::create_hard_link(folder / "a.jpg", folder / kPlain);
    LetAnHourPass();
    const fs::path stuck = folder / "a.jpg";
    Hook<&PosixSyscalls::unlink>([stuck](const char* path) {
        if (fs::absolute(path) != stuck) return saved.unlink(path);
        errno = EPERM;
        return -1;
    });

    RunResult result = RunInFolder(folder);

    EXPECT_EQ(result.output, Message(0, 1));
    EXPECT_EQ(Listing(folder), (Names{kPlain, "a.jpg"}));
}

// A medium whose link makes no second name of the file but shows every file
// under one inode number (as a FUSE file system may give numbers): the old
// name of a photo goes only where its new name shows the file under two
// names, so the photo keeps its old name, whole, and is reported.
TEST_F(UserFilesTest, AnOldNameGoesOnlyWhereTheNewNameSharesTheFile) {
    Use(Medium::LinkWay);
    MakePhoto(folder / "a.jpg", kSecond);
    posixSyscalls.link = [](const char*, const char* to) {
        std::ofstream(to).close();
        return 0;
    };
    posixSyscalls.statAt = [](int directory, const char* name, struct stat* status) {
        const int result = saved.statAt(directory, name, status);
        if (result == 0 && S_ISREG(status->st_mode)) status->st_ino = 42;
        return result;
    };

    RunResult result = RunInFolder(folder);

    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(ReadFile(folder / "a.jpg"), "a.jpg");
}

// Where the run cannot make its probe, it cannot read the folder's clock:
// nothing it meets is judged old, and nothing is removed.
TEST_F(UserFilesTest, WhereNoProbeCanBeMadeNothingIsJudgedOld) {
    Use(Medium::Disk);
    MakePhoto(folder / "a.jpg", kSecond);
    MakeReservation(folder / (kStem + "_1.jpg"), kSecond);
    posixSyscalls.createExclusive = [](const char* path) {
        if (IsOursLeftBehind(fs::path(path).filename())) {
            errno = EACCES;
            return -1;
        }
        return saved.createExclusive(path);
    };

    EXPECT_EQ(RunInFolder(folder).output, Message(1, 1));
    EXPECT_EQ(Listing(folder), (Names{kPlain, kStem + "_1.jpg"}));
}

// Cut moves whose photos also have a backup's names, ended by two runs at
// once (two computers on one folder, without a shared lock): each old name
// goes once, and no photo loses its name in the folder or in the backup. The
// runs meet: one finds an old name the other removed.
TEST_F(UserFilesTest, TwoRunsEndingCutMovesAtOnceLoseNothing) {
    Use(Medium::LinkWay);
    const fs::path backup = here->path() / "backup";
    fs::create_directory(backup);
    constexpr int kPhotos = 400;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string old = "DSC_" + std::to_string(i) + ".JPG";
        MakePhoto(folder / old, kSecond + i);
        fs::create_hard_link(folder / old, folder / PhotoNameOf(kSecond + i));
        fs::create_hard_link(folder / old, backup / old);
    }
    LetAnHourPass();
    posixSyscalls.flock = [](int, int) {
        errno = ENOLCK;
        return -1;
    };
    // Counted across both runs: old names found gone already.
    posixSyscalls.statAt = [](int directory, const char* name, struct stat* status) {
        const int result = saved.statAt(directory, name, status);
        if (result != 0 && errno == ENOENT && std::string_view(name).starts_with("DSC_"))
            CountMeeting();
        return result;
    };
    posixSyscalls.unlink = [](const char* path) {
        const int result = saved.unlink(path);
        if (result != 0 && errno == ENOENT) CountMeeting();
        return result;
    };

    for (int status : RunTwiceAtOnce(folder))
        EXPECT_EQ(status, 0);

    EXPECT_GT(Meetings(), 0) << "the runs never met";
    Names expected;
    for (int i = 0; i < kPhotos; ++i) {
        expected.push_back(PhotoNameOf(kSecond + i));
        const fs::path kept = backup / ("DSC_" + std::to_string(i) + ".JPG");
        EXPECT_TRUE(SameFile(kept, folder / expected.back())) << expected.back();
        EXPECT_EQ(LinkCount(kept), 2u);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder), expected);
}

} // namespace
