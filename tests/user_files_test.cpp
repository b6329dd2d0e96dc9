// The user's files stay the user's: every photo is renamed, an empty one too,
// whatever other names it has; the run removes only what it made itself, and
// what a stopped run left only once old. On a disk (ext4, the no-replace
// rename) and in memory (tmpfs) with the no-replace rename refused, where the
// run reserves each new name, then renames onto it.
#include "platform/posix_internal.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>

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

enum class Medium { Disk, Reservations };

std::string MediumName(Medium medium) {
    return medium == Medium::Disk ? "OnDisk" : "InMemoryByReservations";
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

// A reservation as the layer makes it, left by a run stopped before it
// renamed its photo onto it.
void MakeReservation(const fs::path& path, std::int64_t seconds) {
    std::ofstream(path) << kReservationMark;
    ASSERT_TRUE(SetWriteTime(path, seconds)) << path;
}

bool IsOursLeftBehind(const std::string& name) {
    return name.starts_with(".photo-rename-probe") || name == ".photo-rename-lock";
}

class UserFilesTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }

    // The medium of the run: the folder, with the no-replace rename refused
    // in memory, so that photos move by reservation.
    void Use(Medium medium) {
        here.emplace(medium == Medium::Disk ? fs::temp_directory_path() : FastFolder());
        if (medium == Medium::Reservations)
            syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char*, const char*) {
                errno = EINVAL;
                return -1;
            });
        folder = here->path() / "photos";
        fs::create_directory(folder);
    }

    SyscallTable syscalls;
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
    LetAnHourPass(syscalls);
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
                       Message(2), 0, Names{kPlain, kStem + "_1.jpg"}},
            // The user's second name of a named photo is a photo of that
            // second too: it takes the next number, and neither name goes.
            UserFolder{"AFavouriteBesideItsNamedPhoto",
                       [](const fs::path& folder, const fs::path&) {
                           MakePhoto(folder / kPlain, kSecond);
                           fs::create_hard_link(folder / kPlain, folder / "favourite.jpg");
                       },
                       Message(1), 0, Names{kPlain, kStem + "_1.jpg"}},
            // Two numbers of one photo (a dedupe tool, or an old run): both stay.
            UserFolder{"TwoNumbersOfOnePhoto",
                       [](const fs::path& folder, const fs::path&) {
                           MakePhoto(folder / (kStem + "_2.jpg"), kSecond);
                           fs::create_hard_link(folder / (kStem + "_2.jpg"),
                                                folder / (kStem + "_1.jpg"));
                       },
                       Message(0), 0, Names{kStem + "_1.jpg", kStem + "_2.jpg"}},
            // A symbolic link is no photo: it keeps its name and still leads
            // to its photo; its target is renamed.
            UserFolder{"ALinkToAPhotoStaysAsItIs",
                       [](const fs::path& folder, const fs::path&) {
                           MakePhoto(folder / "DSC_0001.JPG", kSecond);
                           fs::create_symlink("DSC_0001.JPG", folder / "cover.jpg");
                           fs::create_symlink("nowhere.jpg", folder / "dangling.jpg");
                           fs::create_directory_symlink("..", folder / "up.jpg");
                       },
                       Message(1), 0, Names{kPlain, "cover.jpg", "dangling.jpg", "up.jpg"}}),
        testing::Values(Medium::Disk, Medium::Reservations)),
    [](const testing::TestParamInfo<std::tuple<UserFolder, Medium>>& row) {
        return std::string(std::get<0>(row.param).label) + "_" + MediumName(std::get<1>(row.param));
    });

// A backup's names stay theirs: the photos there still show the old names,
// and every file still has both.
TEST_F(UserFilesTest, AHardLinkBackupKeepsItsNamesAndEveryPhotoBoth) {
    for (Medium medium : {Medium::Disk, Medium::Reservations}) {
        Use(medium);
        const fs::path backup = here->path() / "backup";
        fs::create_directory(backup);
        MakePhoto(folder / "a.jpg", kSecond);
        fs::create_hard_link(folder / "a.jpg", backup / "a.jpg");

        EXPECT_EQ(RunInFolder(folder).status, 0) << MediumName(medium);

        EXPECT_TRUE(SameFile(folder / kPlain, backup / "a.jpg")) << MediumName(medium);
        EXPECT_EQ(LinkCount(backup / "a.jpg"), 2u) << MediumName(medium);
        syscalls.Restore();
    }
}

// A folder whose entries can be made and linked but never removed (an
// append-only folder): nothing can be renamed there, each run says so, and
// the runs leave one entry of their own at most of each kind: a probe and
// the folder's lock.
TEST_F(UserFilesTest, WhereNothingCanBeRemovedNoRunLeavesAPile) {
    Use(Medium::Reservations);
    for (const char* name : {"a.jpg", "b.jpg"})
        MakePhoto(folder / name, kSecond);
    syscalls.Hook<&PosixSyscalls::unlink>([](const char*) {
        errno = EPERM;
        return -1;
    });
    syscalls.Hook<&PosixSyscalls::rename>([](const char*, const char*) {
        errno = EPERM;
        return -1;
    });

    for (int run = 0; run < 3; ++run) {
        RunResult result = RunInFolder(folder);
        EXPECT_EQ(result.output, Message(0, 2)) << "run " << run;
        EXPECT_EQ(result.status, 1);
    }

    Names photos, ours;
    for (const std::string& name : Listing(folder))
        (IsOursLeftBehind(name) ? ours : photos).push_back(name);
    EXPECT_EQ(photos, (Names{"a.jpg", "b.jpg"}));
    EXPECT_LE(std::count_if(ours.begin(), ours.end(),
                            [](const std::string& name) { return name != ".photo-rename-lock"; }),
              1)
        << testing::PrintToString(ours);
}

// A reservation a stopped run left goes once old by the folder's clock; a
// fresh one, another run's at work perhaps, stays and holds its number,
// unreported; an empty file of such a name, and a file that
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

    // The file that is no reservation is a photo of that second, and keeps
    // its name; the old reservation's number is free again.
    EXPECT_EQ(result.output, Message(1, 0, 1));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Listing(folder),
              (Names{kPlain, kStem + "_2.jpg", kStem + "_3.jpg", kStem + "_4.jpg"}));
    EXPECT_EQ(ReadFile(folder / kPlain), "a.jpg");
    EXPECT_EQ(ReadFile(folder / (kStem + "_4.jpg")),
              "photo-rename: a name reserved for a photo!\n");
    EXPECT_EQ(ReadFile(folder / (kStem + "_2.jpg")), kReservationMark);
}

// Where the run cannot make its probe for any reason but a probe there
// already, it cannot read the folder's clock: nothing it meets is judged old,
// and nothing is removed, a stopped run's probe of two days ago included. It
// tries once and does not wait.
TEST_F(UserFilesTest, WhereNoProbeCanBeMadeNothingIsJudgedOld) {
    Use(Medium::Disk);
    MakePhoto(folder / "a.jpg", kSecond);
    MakeReservation(folder / (kStem + "_1.jpg"), kSecond);
    MakeEmpty(folder / ".photo-rename-probe-aside", kNow - 2 * 24 * 3600);
    static int probesTried;
    probesTried = 0;
    syscalls.Hook<&PosixSyscalls::createExclusive>([](const char* path) {
        if (fs::path(path).filename().string().starts_with(".photo-rename-probe")) {
            ++probesTried;
            errno = EACCES;
            return -1;
        }
        return systemCalls.createExclusive(path);
    });

    EXPECT_EQ(RunInFolder(folder).output, Message(1));
    EXPECT_EQ(Listing(folder), (Names{".photo-rename-probe-aside", kPlain, kStem + "_1.jpg"}));
    EXPECT_EQ(probesTried, 1);
}

// A stopped run's probe where the probe goes, and its moved-aside twin too:
// where the twin is a day old or more it goes, the probe takes its place,
// and the run's own probe reads the folder's clock, by which the old one goes
// too; a fresher twin, which a run on another computer may still be using,
// is left alone with the probe, and the run goes on without a clock.
TEST_F(UserFilesTest, AStoppedRunsProbeAndItsTwinGoOnlyOnceOld) {
    struct Case {
        std::int64_t twinMade;
        Names left;
    };
    const Names stay = {".photo-rename-probe", ".photo-rename-probe-aside", kPlain};
    const std::int64_t now = std::time(nullptr), day = 24 * 3600;
    const Case cases[] = {
        {now - 2 * day, {kPlain}},
        {now - day, {kPlain}},
        {now - day + 60, stay},
        {now - 60, stay},
    };
    for (const Case& c : cases) {
        Use(Medium::Disk);
        MakePhoto(folder / "a.jpg", kSecond);
        MakeEmpty(folder / ".photo-rename-probe", kNow - 2 * 24 * 3600);
        MakeEmpty(folder / ".photo-rename-probe-aside", c.twinMade);

        EXPECT_EQ(RunInFolder(folder).output, Message(1)) << c.twinMade;
        EXPECT_EQ(Listing(folder), c.left) << c.twinMade;
    }
}

} // namespace
