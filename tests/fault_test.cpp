// Faults during the run: the run goes on, reports what it could not do and
// loses nothing.
#include "platform/posix_internal.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;
const char* const kStem = "IMG_20240716_093012";
const std::string kPlain = std::string(kStem) + ".jpg";
const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);

class FaultTest : public testing::Test {
  protected:
    void SetUp() override {
        SetTimeZone("UTC");
        saved = posixSyscalls;
    }
    void TearDown() override { posixSyscalls = saved; }

    static inline PosixSyscalls saved;
    static inline std::string victim;
    static inline int refusal;
    TempFolder folder;
};

// Where the flag is refused the layer links the new name and removes the old.
void RefuseNoReplace() {
    posixSyscalls.renameNoReplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
}

// A file system without links either, as a camera card through FUSE.
void RefuseLinks() {
    posixSyscalls.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
}

ino_t InodeOf(const fs::path& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

nlink_t LinkCount(const fs::path& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_nlink : 0;
}

// --- Renames refused, names that are no entries ---

// One photo of three cannot be renamed: refused with an error, or removed by
// another program just before (0: the kernel's own ENOENT). It is reported;
// the others are renamed.
class RefusedRenameTest : public FaultTest, public testing::WithParamInterface<int> {};

TEST_P(RefusedRenameTest, IsReportedAndTheRunGoesOn) {
    for (const char* name : {"a.jpg", "b.jpg", "locked.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    refusal = GetParam();
    posixSyscalls.renameNoReplace = [](const char* from, const char* to) {
        if (fs::path(from).filename() == "locked.jpg") {
            if (refusal == 0) {
                fs::remove(from);
                return saved.renameNoReplace(from, to);
            }
            errno = refusal;
            return -1;
        }
        return saved.renameNoReplace(from, to);
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(2, 1));
    EXPECT_EQ(result.status, 1);
    Names expected = {std::string(kStem) + ".jpg", Numbered(kStem, 1)};
    if (refusal != 0) expected.push_back("locked.jpg");
    EXPECT_EQ(Listing(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedRenameTest,
                         testing::Values(EACCES, EPERM, EROFS, EBUSY, ENAMETOOLONG, EIO, 0),
                         [](const testing::TestParamInfo<int>& row) {
                             return row.param == 0 ? std::string("RemovedJustBefore")
                                                   : std::string(strerrorname_np(row.param));
                         });

// Windows answers "access denied" for some taken names; those count as taken.
TEST_F(FaultTest, AccessDeniedOnATakenNameMovesOnToTheNextNumber) {
    for (const std::string& name : {std::string(kStem) + ".jpg", std::string("a.jpg")})
        MakePhoto(folder.path() / name, kSecond);
    posixSyscalls.renameNoReplace = [](const char* from, const char* to) {
        if (fs::exists(fs::symlink_status(to))) {
            errno = EACCES;
            return -1;
        }
        return saved.renameNoReplace(from, to);
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1)}));
}

// An entry removed by another program between the listing and its
// description is no photo of this folder any more: skipped, not reported.
TEST_F(FaultTest, AnEntryRemovedBetweenListingAndDescriptionIsSkipped) {
    for (const char* name : {"a.jpg", "gone.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    posixSyscalls.statAt = [](int directory, const char* name, struct stat* status) {
        if (std::string_view(name) == "gone.jpg") saved.unlink(name);
        return saved.statAt(directory, name, status);
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Listing(folder.path()), Names{std::string(kStem) + ".jpg"});
}

// A name that is no entry name of the folder (a path, as a name read from the
// wrong place in memory would be) reaches no file call: it is refused and
// reported, and the entry it names stays where it is.
TEST_F(FaultTest, ANameThatIsAPathIsRefusedAndReported) {
    fs::create_directory(folder.path() / "sub");
    MakePhoto(folder.path() / "sub" / "x.jpg", kSecond);
    MakePhoto(folder.path() / "a.jpg", kSecond + 5);
    posixSyscalls.readdir = [](DIR* directory) {
        dirent* entry = saved.readdir(directory);
        static dirent path;
        if (entry == nullptr || std::string_view(entry->d_name) != "a.jpg") return entry;
        path = *entry;
        std::strcpy(path.d_name, "sub/x.jpg");
        return &path;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(0, 1));
    EXPECT_EQ(Listing(folder.path()), (Names{"a.jpg", "sub"}));
    EXPECT_EQ(Listing(folder.path() / "sub"), Names{"x.jpg"});
}

// --- Without the no-replace rename: link, then remove the old name ---

// A directory cannot be hard-linked: it is renamed by a look, then a plain
// rename, and still replaces nothing.
TEST_F(FaultTest, WithoutANoReplaceRenameNothingIsReplaced) {
    for (const char* name : {"IMG_20240716_093012.jpg", "a.jpg", "b.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    fs::create_directory(folder.path() / "album.jpg");
    ASSERT_TRUE(SetWriteTime(folder.path() / "album.jpg", kSecond));
    posixSyscalls.renameNoReplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(3));
    EXPECT_EQ(Listing(folder.path()), (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1),
                                             Numbered(kStem, 2), Numbered(kStem, 3)}));
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240716_093012.jpg"), "IMG_20240716_093012.jpg");
    int directories = 0;
    for (const std::string& name : Listing(folder.path()))
        directories += fs::is_directory(folder.path() / name);
    EXPECT_EQ(directories, 1);
}

class OldNameNotRemovedTest : public FaultTest, public testing::WithParamInterface<bool> {};

// Another user's photo in a shared sticky folder: its old name cannot be
// removed. The new link goes again, or, where that is refused too, the photo
// keeps two names and no further number is tried.
TEST_P(OldNameNotRemovedTest, IsReportedAndNoFurtherNumberIsLinked) {
    const bool rollbackRefused = GetParam();
    MakePhoto(folder.path() / (std::string(kStem) + ".jpg"), kSecond);
    MakePhoto(folder.path() / "a.jpg", kSecond);
    RefuseNoReplace();
    // The photo's names, the new one too, are the other user's; the run's
    // own entries are not.
    static ino_t photo;
    photo = fs::status(folder.path() / "a.jpg").type() == fs::file_type::regular
                ? InodeOf(folder.path() / "a.jpg")
                : 0;
    posixSyscalls.unlink = rollbackRefused ? [](const char* path) {
        if (InodeOf(path) != photo) return saved.unlink(path);
        errno = EPERM;
        return -1;
    } : [](const char* path) {
        if (fs::path(path).filename() != "a.jpg") return saved.unlink(path);
        errno = EPERM;
        return -1;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(0, 1));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(LinkCount(folder.path() / "a.jpg"), rollbackRefused ? 2u : 1u);
    EXPECT_EQ(Listing(folder.path()).size(), rollbackRefused ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Rollback, OldNameNotRemovedTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "Refused" : "Done";
                         });

// Another program removed the old name right after the link: the new name is
// the photo's last, and stays.
TEST_F(FaultTest, AnOldNameRemovedRightAfterTheLinkLeavesThePhotoUnderItsNewName) {
    MakePhoto(folder.path() / "a.jpg", kSecond);
    RefuseNoReplace();
    posixSyscalls.link = [](const char* from, const char* to) {
        const int linked = saved.link(from, to);
        if (linked == 0) saved.unlink(from);
        return linked;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), Names{std::string(kStem) + ".jpg"});
    EXPECT_EQ(ReadFile(folder.path() / (std::string(kStem) + ".jpg")), "a.jpg");
}

// Another run (where the folder cannot be locked) removed the old name
// between this run's check and its removal: the move is done, and the new
// name, the photo's last, stays.
TEST_F(FaultTest, AnOldNameGoneBeforeItsRemovalLeavesThePhotoUnderItsNewName) {
    MakePhoto(folder.path() / "a.jpg", kSecond);
    RefuseNoReplace();
    posixSyscalls.unlink = [](const char* path) {
        if (fs::path(path).filename() != "a.jpg") return saved.unlink(path);
        saved.unlink(path);
        errno = ENOENT;
        return -1;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), Names{std::string(kStem) + ".jpg"});
    EXPECT_EQ(ReadFile(folder.path() / (std::string(kStem) + ".jpg")), "a.jpg");
}

// Between the link and the removal the old name was given to another file:
// removing it would lose that file, so it stays.
TEST_F(FaultTest, AnOldNameGivenToAnotherFileMeanwhileIsKept) {
    MakePhoto(folder.path() / (std::string(kStem) + ".jpg"), UnixSeconds(2023, 1, 2, 3, 4, 5));
    MakePhoto(folder.path() / "other.txt", kSecond);
    RefuseNoReplace();
    posixSyscalls.link = [](const char* from, const char* to) {
        int linked = saved.link(from, to);
        if (linked == 0 && fs::path(from).filename() == std::string(kStem) + ".jpg") {
            saved.unlink(from);
            saved.rename((fs::path(from).parent_path() / "other.txt").c_str(), from);
        }
        return linked;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20230102_030405.jpg", std::string(kStem) + ".jpg"}));
    EXPECT_EQ(ReadFile(folder.path() / (std::string(kStem) + ".jpg")), "other.txt");
}

// sshfs gives every name an inode number of its own: after a link the two
// names do not show one file, so the run must not trust the link. It takes
// the name it made away again and renames by reserving the new name.
TEST_F(FaultTest, ALinkThatShowsTwoFilesIsUndoneAndNoPhotoKeepsTwoNames) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    MakePhoto(folder.path() / kPlain, UnixSeconds(2023, 1, 2, 3, 4, 5));
    RefuseNoReplace();
    posixSyscalls.statAt = [](int directory, const char* name, struct stat* status) {
        const int result = saved.statAt(directory, name, status);
        if (result == 0) status->st_ino = std::hash<std::string>()(fs::path(name).filename());
        return result;
    };
    // An open entry shows the number of the name it was opened by.
    posixSyscalls.statOpen = [](int descriptor, struct stat* status) {
        const int result = saved.statOpen(descriptor, status);
        const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor));
        if (result == 0) status->st_ino = std::hash<std::string>()(opened.filename());
        return result;
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(4));
    EXPECT_EQ(result.status, 0);
    const Names expected = {"IMG_20230102_030405.jpg", kPlain, Numbered(kStem, 1),
                            Numbered(kStem, 2)};
    EXPECT_EQ(Listing(folder.path()), expected);
    for (const std::string& name : expected)
        EXPECT_EQ(LinkCount(folder.path() / name), 1u) << name;
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

// A directory cannot be linked, nor, with protected hard links, a file of
// another user: that refusal is the entry's, so every other photo still goes
// by link and removal.
TEST_F(FaultTest, ALinkRefusedForOneEntryKeepsLinksForTheOthers) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    fs::create_directory(folder.path() / "album.jpg");
    ASSERT_TRUE(SetWriteTime(folder.path() / "album.jpg", kSecond));
    RefuseNoReplace();
    int fileReservations = 0;
    Hook<&PosixSyscalls::link>([](const char* from, const char* to) {
        if (fs::is_directory(fs::symlink_status(from))) {
            errno = EPERM;
            return -1;
        }
        return saved.link(from, to);
    });
    Hook<&PosixSyscalls::createExclusive>([&fileReservations](const char* path) {
        // The layer's own probe of the folder is no reservation.
        if (!fs::path(path).filename().string().starts_with(".photo-rename-probe"))
            ++fileReservations;
        return saved.createExclusive(path);
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(4));
    EXPECT_EQ(fileReservations, 0);
    EXPECT_TRUE(fs::is_directory(folder.path() / Numbered(kStem, 3)) ||
                fs::is_directory(folder.path() / kPlain) ||
                fs::is_directory(folder.path() / Numbered(kStem, 1)) ||
                fs::is_directory(folder.path() / Numbered(kStem, 2)));
    EXPECT_EQ(Listing(folder.path()),
              (Names{kPlain, Numbered(kStem, 1), Numbered(kStem, 2), Numbered(kStem, 3)}));
}

// --- Without links either: reserve the name, then rename onto it ---

// What the files of a folder hold: photos (first named "DSC_..."), another
// program's files ("other"), the run's reservations and empty files.
// Folders are left out.
struct Contents {
    int photos = 0, others = 0, reservations = 0, empty = 0;
};
Contents ContentsOf(const fs::path& folder) {
    Contents found;
    for (const auto& [inode, file] : FilesOf(folder)) {
        const int names = static_cast<int>(file.names.size());
        if (file.content == "dir") continue;
        if (file.content.empty()) {
            found.empty += names;
        } else if (file.content == "other") {
            found.others += names;
        } else if (file.content == kReservationMark) {
            found.reservations += names;
        } else {
            found.photos += names;
            EXPECT_TRUE(file.content.starts_with("DSC_"))
                << file.names.front() << " holds '" << file.content << "'";
        }
    }
    return found;
}

// Without the no-replace rename and without links, another program creates
// the very names the run is about to give, at every step of the rename. It
// loses no file: the run reserves a name before it renames onto it.
TEST_F(FaultTest, WithoutLinksAnotherProgramCreatingTheNextNameLosesNothing) {
    for (int i = 0; i < 20; ++i)
        MakePhoto(folder.path() / ("DSC_" + std::to_string(i) + ".JPG"), kSecond);
    fs::create_directory(folder.path() / "album.jpg");
    ASSERT_TRUE(SetWriteTime(folder.path() / "album.jpg", kSecond));
    RefuseNoReplace();
    RefuseLinks();
    // Before one step in three, chosen at random, the other program makes the
    // name the step is about.
    int step = 0;
    const auto other = [&step](const char* path) {
        if (std::hash<std::string>()(path + std::to_string(++step)) % 3 != 0) return;
        if (std::FILE* file = std::fopen(path, "wx")) {
            std::fputs("other", file);
            std::fclose(file);
        }
    };
    Hook<&PosixSyscalls::createExclusive>([other](const char* path) {
        other(path);
        return saved.createExclusive(path);
    });
    Hook<&PosixSyscalls::rename>([other](const char* from, const char* to) {
        other(to);
        return saved.rename(from, to);
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.status, 0) << result.output;
    const Contents found = ContentsOf(folder.path());
    EXPECT_EQ(found.photos, 20);
    EXPECT_EQ(found.reservations + found.empty, 0);
    EXPECT_GT(found.others, 0);
}

// A FUSE client of an SMB server closes a file there only after close() has
// returned; until then the server answers "busy" to a rename onto it or its
// removal. Here each entry the layer makes stays busy for a number of such
// calls. The run waits a while for its reservations and probes; where
// another program writes into a reservation meanwhile, that file keeps the
// name and the photo takes the next number; an entry that stays busy leaves
// its photo reported and no further number tried, one reservation at most.
struct BusyCase {
    const char* name;
    int busyMilliseconds; // after the entry was made
    bool anotherWritesMeanwhile;
    int others;
    int notRenamed;
};

class BusyAfterCloseTest : public FaultTest, public testing::WithParamInterface<BusyCase> {};

TEST_P(BusyAfterCloseTest, TheRunWaitsForItsOwnEntriesAndReplacesNoOther) {
    BusyCase row = GetParam();
    for (int i = 0; i < 3; ++i)
        MakePhoto(folder.path() / ("DSC_" + std::to_string(i) + ".JPG"), kSecond);
    // Left by a cut run long ago: the run reads the folder's clock by a probe.
    std::ofstream(folder.path() / Numbered(kStem, 7)) << kReservationMark;
    ASSERT_TRUE(SetWriteTime(folder.path() / Numbered(kStem, 7), kSecond));
    RefuseNoReplace();
    RefuseLinks();
    using Clock = std::chrono::steady_clock;
    std::map<std::string, Clock::time_point> busy;
    const auto refuse = [&busy](const char* path) {
        auto entry = busy.find(path);
        if (entry == busy.end() || Clock::now() >= entry->second) return false;
        errno = EBUSY;
        return true;
    };
    Hook<&PosixSyscalls::createExclusive>([&](const char* path) {
        const int made = saved.createExclusive(path);
        if (made >= 0) busy[path] = Clock::now() + std::chrono::milliseconds(row.busyMilliseconds);
        return made;
    });
    Hook<&PosixSyscalls::rename>([&](const char* from, const char* to) {
        if (!refuse(to)) return saved.rename(from, to);
        if (row.anotherWritesMeanwhile) std::ofstream(to) << "other";
        row.anotherWritesMeanwhile = false;
        return -1;
    });
    Hook<&PosixSyscalls::unlink>(
        [refuse](const char* path) { return refuse(path) ? -1 : saved.unlink(path); });

    RunResult result = RunInFolder(folder.path());

    const Contents found = ContentsOf(folder.path());
    EXPECT_EQ(found.photos, 3);
    EXPECT_EQ(found.others, GetParam().others);
    // A reservation per photo reported at most, and the probe.
    EXPECT_LE(found.reservations, GetParam().notRenamed);
    EXPECT_LE(found.empty, GetParam().notRenamed > 0 ? 1 : 0);
    EXPECT_EQ(result.output, Message(3 - GetParam().notRenamed, GetParam().notRenamed));
}

INSTANTIATE_TEST_SUITE_P(Reservations, BusyAfterCloseTest,
                         testing::Values(BusyCase{"ClosedSoon", 40, false, 0, 0},
                                         BusyCase{"AnotherWritesMeanwhile", 40, true, 1, 0},
                                         BusyCase{"NeverClosed", 1'000'000'000, false, 0, 3}),
                         [](const testing::TestParamInfo<BusyCase>& row) {
                             return std::string(row.param.name);
                         });

// --- Other programs and other runs at work in the folder ---

TEST_F(FaultTest, OtherProgramsTakingNumbersMeanwhileOnlyPushPhotosOn) {
    for (int i = 0; i < 3000; ++i)
        MakePhoto(folder.path() / ("DSC_" + std::to_string(i) + ".JPG"), kSecond);
    // The other program's files are named like the run's and carry the time
    // of their making; the run may rename those it lists too. It makes only
    // files that do not exist yet, as the run does.
    std::atomic<bool> done = false;
    int made = 0;
    std::thread other([&] {
        for (int number = 1; number < 20000 && !done; number += 3) {
            std::FILE* file = std::fopen((folder.path() / Numbered(kStem, number)).c_str(), "wx");
            if (file == nullptr) continue;
            std::fputs("other", file);
            std::fclose(file);
            ++made;
        }
    });
    RunResult result = RunProgram(folder.path());
    done = true;
    other.join();

    int photos = 0, others = 0;
    for (const std::string& name : Listing(folder.path())) {
        std::string content = ReadFile(folder.path() / name);
        if (content.rfind("DSC_", 0) == 0) {
            ++photos;
            EXPECT_GE(NumberAmongNamesOf(kSecond, name), 0) << name;
        } else {
            ++others;
            EXPECT_EQ(content, "other") << name;
        }
    }
    EXPECT_EQ(others, made);
    EXPECT_EQ(photos, 3000);
    // A file of the other's listed between its making and its writing is
    // empty: left alone, as a run's reservation would be, and reported.
    EXPECT_EQ(result.status, NotRenamedIn(result.output) > 0 ? 1 : 0) << result.output;
    EXPECT_LE(NotRenamedIn(result.output), made) << result.output;
}

// The run names entries relative to its folder: swapped with another folder
// mid-run, it still renames its own photos and none of the other's.
TEST_F(FaultTest, AFolderSwappedWithAnotherMidRunKeepsItsOwnPhotos) {
    const fs::path mine = folder.path() / "mine";
    static fs::path other;
    other = folder.path() / "other";
    fs::create_directories(mine);
    fs::create_directories(other);
    for (const char* name : {"a.jpg", "b.jpg"}) {
        MakePhoto(mine / name, kSecond);
        MakePhoto(other / name, UnixSeconds(2023, 1, 2, 3, 4, 5));
    }
    posixSyscalls.renameNoReplace = [](const char* from, const char* to) {
        if (!other.empty()) {
            const fs::path parent = other.parent_path();
            fs::rename(parent / "mine", parent / "swap");
            fs::rename(other, parent / "mine");
            fs::rename(parent / "swap", other);
            other.clear();
        }
        return saved.renameNoReplace(from, to);
    };

    RunResult result = RunInFolder(mine);

    EXPECT_EQ(result.output, Message(2));
    EXPECT_EQ(Listing(folder.path() / "mine"), (Names{"a.jpg", "b.jpg"}));
    EXPECT_EQ(Listing(folder.path() / "other"),
              (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1)}));
}

// Where the folder cannot be locked (a file system without locks answers
// ENOLCK), two runs on one folder overlap, each moving photos by link and
// removal. One run may find a photo under both names the other has just
// given it, or an old name the other removed: neither removes a name the
// other still needs, so every photo ends whole, under names of its own
// second only (both runs may have given it one), once the next run an hour
// later has renamed what either left. The runs meet: one finds a name the
// other made or removed.
TEST_F(FaultTest, TwoRunsWithoutALockByLinkAndRemovalLoseNothing) {
    int met = 0;
    for (int round = 0; round < 3; ++round) {
        TempFolder here;
        std::map<std::string, std::int64_t> made;
        for (int i = 0; i < 1500; ++i) {
            const std::string name = "DSC_" + std::to_string(i) + ".JPG";
            MakePhoto(here.path() / name, kSecond + i / 10);
            made[name] = kSecond + i / 10;
        }
        posixSyscalls = saved;
        RefuseNoReplace();
        posixSyscalls.flock = [](int, int) {
            errno = ENOLCK;
            return -1;
        };
        posixSyscalls.link = [](const char* from, const char* to) {
            const int result = saved.link(from, to);
            if (result != 0 && (errno == EEXIST || errno == ENOENT)) CountMeeting();
            return result;
        };
        posixSyscalls.unlink = [](const char* path) {
            const int result = saved.unlink(path);
            if (result != 0 && errno == ENOENT) CountMeeting();
            return result;
        };
        // Each run renamed what it could, and reported what it left.
        for (int status : RunTwiceAtOnce(here.path()))
            EXPECT_TRUE(status == 0 || status == 1) << status;
        met += Meetings();
        LetAnHourPass();
        EXPECT_EQ(RunInFolder(here.path()).status, 0);

        std::map<std::string, int> names;
        for (const std::string& name : Listing(here.path())) {
            const std::string content = ReadFile(here.path() / name);
            ++names[content];
            EXPECT_GE(NumberAmongNamesOf(made.at(content), name), 0)
                << "round " << round << ": " << name << " holds " << content;
        }
        EXPECT_EQ(names.size(), made.size()) << "round " << round;
        if (HasFailure()) break;
    }
    EXPECT_GT(met, 0) << "the runs never met";
}

// --- A folder that cannot be read to its end ---

// On a folder that keeps letter case, "img_....JPG" is not the entry
// "IMG_....jpg". Where the check of the folder's case cannot read the folder
// to its end, the folder is taken to keep case: the other entry stays.
TEST_F(FaultTest, AFolderThatCannotBeReadToItsEndIsTakenToKeepCase) {
    MakePhoto(folder.path() / (std::string(kStem) + ".jpg"), kSecond);
    MakePhoto(folder.path() / (std::string("img_20240716_093012.JPG")), kSecond);
    bool renaming = false;
    Hook<&PosixSyscalls::renameNoReplace>([&renaming](const char* from, const char* to) {
        renaming = true;
        return saved.renameNoReplace(from, to);
    });
    // The search reads the folder before any rename; the check after.
    Hook<&PosixSyscalls::readdir>([&renaming](DIR* directory) -> dirent* {
        if (!renaming) return saved.readdir(directory);
        errno = EIO;
        return nullptr;
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1)}));
    EXPECT_EQ(ReadFile(folder.path() / (std::string(kStem) + ".jpg")), std::string(kStem) + ".jpg");
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), "img_20240716_093012.JPG");
}

// --- Numbers freed late: settling ---

// A stale numbered name listed after the photos of its second frees its
// number late; the settling then moves the photo of the highest number down.
// A photo that settling moves counts once; one that failed before is not
// tried again, nor counted again.
struct SettlingCase {
    const char* label;
    std::vector<std::string> listed; // in the order the folder lists them
    const char* refused;             // a photo whose every rename fails
    int renamed;
    int notRenamed;
    Names expected;
    friend void PrintTo(const SettlingCase& c, std::ostream* out) { *out << c.label; }
};

class SettlingTest : public FaultTest, public testing::WithParamInterface<SettlingCase> {};

TEST_P(SettlingTest, MovesThePhotoOfTheHighestNumberDownAndCountsEachPhotoOnce) {
    const SettlingCase& c = GetParam();
    const std::string stale = Numbered(kStem, 1);
    // In memory the folder lists its names newest first, or oldest first:
    // make them in the order that lists them as the row says.
    TempFolder here(AnyTimeFolder());
    std::vector<std::string> made = c.listed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const std::string& name : made)
            MakePhoto(here.path() / name,
                      name == stale ? UnixSeconds(2020, 1, 1, 0, 0, 0) : kSecond);
        Names order;
        for (const ListedEntry& entry : ListInSearchOrder(here.path()))
            order.push_back(entry.name);
        if (order == c.listed) break;
        for (const std::string& name : made)
            fs::remove(here.path() / name);
        std::reverse(made.begin(), made.end());
    }
    ASSERT_EQ(ListInSearchOrder(here.path()).front().name, c.listed.front());
    victim = c.refused;
    posixSyscalls.renameNoReplace = [](const char* from, const char* to) {
        if (fs::path(from).filename() == victim) {
            errno = EACCES;
            return -1;
        }
        return saved.renameNoReplace(from, to);
    };

    RunResult result = RunInFolder(here.path());

    EXPECT_EQ(result.output, Message(c.renamed, c.notRenamed));
    Names expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(here.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Late, SettlingTest,
    testing::Values(
        // _2 keeps its name in the pass, then moves to the freed _1.
        SettlingCase{"AKeptNameMovesDown",
                     {kPlain, Numbered(kStem, 2), Numbered(kStem, 1)},
                     "",
                     2,
                     0,
                     {kPlain, Numbered(kStem, 1), "IMG_20200101_000000.jpg"}},
        // a.jpg takes _2 in the pass and _1 when settling: renamed once.
        // _3 cannot move in the pass and is not tried again.
        SettlingCase{"AFailedPhotoIsNotTriedAgain",
                     {kPlain, Numbered(kStem, 3), "a.jpg", Numbered(kStem, 1)},
                     "IMG_20240716_093012_3.jpg",
                     2,
                     1,
                     {kPlain, Numbered(kStem, 1), Numbered(kStem, 3), "IMG_20200101_000000.jpg"}}),
    [](const testing::TestParamInfo<SettlingCase>& row) { return std::string(row.param.label); });

} // namespace
