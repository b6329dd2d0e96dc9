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
#include <ctime>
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
    void SetUp() override { SetTimeZone("UTC"); }

    SyscallTable syscalls;
    static inline std::string victim;
    static inline int refusal;
    TempFolder folder;
};

// Where the flag is refused the layer reserves the new name, then renames onto it.
void RefuseNoReplace(SyscallTable& syscalls) {
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char*, const char*) {
        errno = EINVAL;
        return -1;
    });
}

// --- Renames refused, names that are no entries ---

// One photo of three cannot be renamed: refused with an error, or removed by
// another program just before (0: the kernel's own ENOENT). It is reported,
// on standard error by name with the reason; the others are renamed.
struct Refusal {
    int error;
    const char* reason;
};
class RefusedRenameTest : public FaultTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRenameTest, IsReportedAndTheRunGoesOn) {
    for (const char* name : {"a.jpg", "b.jpg", "locked.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    refusal = GetParam().error;
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char* from, const char* to) {
        if (fs::path(from).filename() == "locked.jpg") {
            if (refusal == 0) {
                fs::remove(from);
                return systemCalls.renameNoReplace(from, to);
            }
            errno = refusal;
            return -1;
        }
        return systemCalls.renameNoReplace(from, to);
    });

    RunResult result = RunInFolder(folder.path());

    // A photo gone since the listing (another run on the folder named it) is
    // no failure of this run.
    const bool failed = refusal != 0;
    EXPECT_EQ(result.output, Message(2, failed ? 1 : 0));
    EXPECT_EQ(result.status, failed ? 1 : 0);
    EXPECT_EQ(result.errors,
              failed ? std::string("photo-rename: locked.jpg: ") + GetParam().reason + "\n" : "");
    Names expected = {std::string(kStem) + ".jpg", Numbered(kStem, 1)};
    if (refusal != 0) expected.push_back("locked.jpg");
    EXPECT_EQ(Listing(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedRenameTest,
                         testing::Values(Refusal{EACCES, "Permission denied"},
                                         Refusal{EPERM, "Operation not permitted"},
                                         Refusal{EROFS, "Read-only file system"},
                                         Refusal{ENOSPC, "No space left on device"},
                                         Refusal{EBUSY, "Device or resource busy"},
                                         Refusal{ENAMETOOLONG, "File name too long"},
                                         Refusal{EIO, "Input/output error"}, Refusal{0, ""}),
                         [](const testing::TestParamInfo<Refusal>& row) {
                             return row.param.error == 0
                                        ? std::string("RemovedJustBefore")
                                        : std::string(strerrorname_np(row.param.error));
                         });

// Windows answers "access denied" for some taken names; those count as taken.
TEST_F(FaultTest, AccessDeniedOnATakenNameMovesOnToTheNextNumber) {
    for (const std::string& name : {std::string(kStem) + ".jpg", std::string("a.jpg")})
        MakePhoto(folder.path() / name, kSecond);
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char* from, const char* to) {
        if (fs::exists(fs::symlink_status(to))) {
            errno = EACCES;
            return -1;
        }
        return systemCalls.renameNoReplace(from, to);
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1)}));
}

// sshfs answers an exclusive create with EPERM, not EEXIST, where the
// server has the name: here another program wrote the planned name after the
// listing. The name counts as taken, and the photos take the next numbers.
TEST_F(FaultTest, AnExclusiveCreateRefusedOnATakenNameMovesOnToTheNextNumber) {
    for (const char* name : {"a.jpg", "b.jpg"})
        MakePhoto(folder.path() / name, kSecond, name[0] == 'a' ? 0 : 1000);
    RefuseNoReplace(syscalls);
    syscalls.Hook<&PosixSyscalls::createExclusive>([](const char* path) {
        if (fs::path(path).filename() == kPlain && !fs::exists(path))
            std::ofstream(path) << "other";
        if (fs::exists(fs::symlink_status(path))) {
            errno = EPERM;
            return -1;
        }
        return systemCalls.createExclusive(path);
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(2));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile(folder.path() / kPlain), "other");
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), "a.jpg");
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 2)), "b.jpg");
}

// An entry removed by another program between the listing and its
// description is no photo of this folder any more: skipped, not reported.
TEST_F(FaultTest, AnEntryRemovedBetweenListingAndDescriptionIsSkipped) {
    for (const char* name : {"a.jpg", "gone.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    syscalls.Hook<&PosixSyscalls::statAt>([](int directory, const char* name, struct stat* status) {
        if (std::string_view(name) == "gone.jpg") systemCalls.unlink(name);
        return systemCalls.statAt(directory, name, status);
    });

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
    syscalls.Hook<&PosixSyscalls::readdir>([](DIR* directory) {
        dirent* entry = systemCalls.readdir(directory);
        static dirent path;
        if (entry == nullptr || std::string_view(entry->d_name) != "a.jpg") return entry;
        path = *entry;
        std::strcpy(path.d_name, "sub/x.jpg");
        return &path;
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(0, 1));
    EXPECT_EQ(Listing(folder.path()), (Names{"a.jpg", "sub"}));
    EXPECT_EQ(Listing(folder.path() / "sub"), Names{"x.jpg"});
}

// A directory cannot replace a reservation: it is renamed by a look, then a
// plain rename, and still replaces nothing.
TEST_F(FaultTest, WithoutANoReplaceRenameNothingIsReplaced) {
    for (const char* name : {"IMG_20240716_093012.jpg", "a.jpg", "b.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    fs::create_directory(folder.path() / "album.jpg");
    ASSERT_TRUE(SetWriteTime(folder.path() / "album.jpg", kSecond));
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char*, const char*) {
        errno = EINVAL;
        return -1;
    });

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

// --- Without the no-replace rename: reserve the name, then rename onto it ---

// What the files of a folder hold: photos (first named "DSC_..."), another
// program's files ("other"), the run's reservations and empty files.
// Folders are left out, and so is the folder's lock, which a medium that
// never closes a file keeps.
struct Contents {
    int photos = 0, others = 0, reservations = 0, empty = 0;
};
Contents ContentsOf(const fs::path& folder) {
    Contents found;
    for (const auto& [inode, file] : FilesOf(folder)) {
        const int names = static_cast<int>(file.names.size());
        if (file.content == "dir" || file.names.front() == ".photo-rename-lock") continue;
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

// Without the no-replace rename, another program creates
// the very names the run is about to give, at every step of the rename. It
// loses no file: the run reserves a name before it renames onto it.
TEST_F(FaultTest, WithoutANoReplaceRenameAnotherProgramCreatingTheNextNameLosesNothing) {
    for (int i = 0; i < 20; ++i)
        MakePhoto(folder.path() / ("DSC_" + std::to_string(i) + ".JPG"), kSecond);
    fs::create_directory(folder.path() / "album.jpg");
    ASSERT_TRUE(SetWriteTime(folder.path() / "album.jpg", kSecond));
    RefuseNoReplace(syscalls);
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
    syscalls.Hook<&PosixSyscalls::createExclusive>([other](const char* path) {
        other(path);
        return systemCalls.createExclusive(path);
    });
    syscalls.Hook<&PosixSyscalls::rename>([other](const char* from, const char* to) {
        other(to);
        return systemCalls.rename(from, to);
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
    RefuseNoReplace(syscalls);
    using Clock = std::chrono::steady_clock;
    std::map<std::string, Clock::time_point> busy;
    const auto refuse = [&busy](const char* path) {
        auto entry = busy.find(path);
        if (entry == busy.end() || Clock::now() >= entry->second) return false;
        errno = EBUSY;
        return true;
    };
    syscalls.Hook<&PosixSyscalls::createExclusive>([&](const char* path) {
        const int made = systemCalls.createExclusive(path);
        if (made >= 0) busy[path] = Clock::now() + std::chrono::milliseconds(row.busyMilliseconds);
        return made;
    });
    syscalls.Hook<&PosixSyscalls::rename>([&](const char* from, const char* to) {
        if (!refuse(to)) return systemCalls.rename(from, to);
        if (row.anotherWritesMeanwhile) std::ofstream(to) << "other";
        row.anotherWritesMeanwhile = false;
        return -1;
    });
    syscalls.Hook<&PosixSyscalls::unlink>(
        [refuse](const char* path) { return refuse(path) ? -1 : systemCalls.unlink(path); });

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
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char* from, const char* to) {
        if (!other.empty()) {
            const fs::path parent = other.parent_path();
            fs::rename(parent / "mine", parent / "swap");
            fs::rename(other, parent / "mine");
            fs::rename(parent / "swap", other);
            other.clear();
        }
        return systemCalls.renameNoReplace(from, to);
    });

    RunResult result = RunInFolder(mine);

    EXPECT_EQ(result.output, Message(2));
    EXPECT_EQ(Listing(folder.path() / "mine"), (Names{"a.jpg", "b.jpg"}));
    EXPECT_EQ(Listing(folder.path() / "other"),
              (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1)}));
}

// Where the folder cannot be locked (a file system without locks answers
// ENOLCK), two runs on one folder overlap, each moving photos by reserving
// names. Neither replaces what the other made: every photo ends whole, under
// a name of its own second, once the next run an hour later has removed the
// reservations either left. The runs meet: one finds a name the other made.
TEST_F(FaultTest, TwoRunsWithoutALockByReservationsLoseNothing) {
    int met = 0;
    for (int round = 0; round < 3; ++round) {
        TempFolder here;
        std::map<std::string, std::int64_t> made;
        for (int i = 0; i < 1500; ++i) {
            const std::string name = "DSC_" + std::to_string(i) + ".JPG";
            MakePhoto(here.path() / name, kSecond + i / 10);
            made[name] = kSecond + i / 10;
        }
        syscalls.Restore();
        RefuseNoReplace(syscalls);
        syscalls.Hook<&PosixSyscalls::flock>([](int, int) {
            errno = ENOLCK;
            return -1;
        });
        syscalls.Hook<&PosixSyscalls::createExclusive>([](const char* path) {
            const int result = systemCalls.createExclusive(path);
            if (result < 0 && errno == EEXIST) CountMeeting();
            return result;
        });
        syscalls.Hook<&PosixSyscalls::unlink>([](const char* path) {
            const int result = systemCalls.unlink(path);
            if (result != 0 && errno == ENOENT) CountMeeting();
            return result;
        });
        // Each run renamed what it could, and reported what it left.
        for (int status : RunTwiceAtOnce(here.path()))
            EXPECT_TRUE(status == 0 || status == 1) << status;
        met += Meetings();
        LetAnHourPass(syscalls);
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

// A NAS through sshfs: the rename onto a reservation its client still holds
// open first hides that file, freeing the name on the server. Here another
// computer's run named the photo meanwhile, so the rename fails, and then
// put a photo of its own under the freed name, of the mark's size (as a
// client's cached size of the reservation would say). That photo is the
// other run's: this run removes only a reservation it proves its own, and
// counts the photo the other named as no failure.
TEST_F(FaultTest, APhotoAnotherRunPutUnderAFreedReservationStays) {
    static const std::string kOthersPhoto(kReservationMarkSize, 'x');
    MakePhoto(folder.path() / "a.jpg", kSecond);
    RefuseNoReplace(syscalls);
    syscalls.Hook<&PosixSyscalls::rename>([](const char* from, const char* to) {
        if (fs::path(from).filename() == "a.jpg" && fs::path(to).filename() == kPlain) {
            fs::remove(to);
            fs::rename(from, fs::path(to).parent_path() / Numbered(kStem, 1));
            std::ofstream(to) << kOthersPhoto;
            errno = ENOENT;
            return -1;
        }
        return systemCalls.rename(from, to);
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(0));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Listing(folder.path()), (Names{kPlain, Numbered(kStem, 1)}));
    EXPECT_EQ(ReadFile(folder.path() / kPlain), kOthersPhoto);
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), "a.jpg");
}

// --- The folder's lock ---

// A lock entry found in the folder: whose it names and how old it is. A
// live run's fresh lock holds the folder: the run waits (here its waits pass
// at once), says once on standard error that it waits, then says the folder
// is busy and renames nothing. A lock whose
// process is gone, on this computer, is taken over at once; another
// computer's once ten minutes old; so is one that names no run. Other
// entries of the program's names are left alone where they hold content.
struct LockCase {
    const char* name;
    const char* host; // null: this computer's
    int pid;          // 0: a process that is gone
    int minutesOld;
    bool namesARun; // false: empty, as a run stopped before it wrote it
    bool busy;
};
class FolderLockTest : public FaultTest, public testing::WithParamInterface<LockCase> {};

TEST_P(FolderLockTest, AFreshLockOfALiveRunHoldsAndAStoppedRunsIsTakenOver) {
    const LockCase row = GetParam();
    MakePhoto(folder.path() / "a.jpg", kSecond);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    int pid = row.pid;
    if (pid == 0) {
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        pid = gone;
    }
    const fs::path lock = folder.path() / ".photo-rename-lock";
    {
        std::ofstream entry(lock);
        if (row.namesARun)
            entry << "photo-rename: a folder held by a run\nhost "
                  << (row.host != nullptr ? row.host : host) << "\npid " << pid << "\n";
    }
    ASSERT_TRUE(SetWriteTime(lock, std::time(nullptr) - row.minutesOld * 60));
    int waits = 0;
    syscalls.Hook<&PosixSyscalls::pause>([&waits](useconds_t) { return ++waits, 0; });

    RunResult result = RunInFolder(folder.path());

    if (row.busy) {
        EXPECT_EQ(result.output, ReportLine(kBusyText));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(Listing(folder.path()), (Names{".photo-rename-lock", "a.jpg"}));
        EXPECT_GT(waits, 100);
        EXPECT_EQ(result.errors,
                  "photo-rename: waiting for another run in this folder to finish\n");
    } else {
        EXPECT_EQ(result.output, Message(1));
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(Listing(folder.path()), (Names{kPlain}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, FolderLockTest,
    testing::Values(LockCase{"LiveRunHere", nullptr, 1, 0, true, true},
                    LockCase{"GoneRunHere", nullptr, 0, 0, true, false},
                    LockCase{"FreshRunElsewhere", "another-computer", 4242, 2, true, true},
                    LockCase{"OldRunElsewhere", "another-computer", 4242, 11, true, false},
                    LockCase{"NoRunFresh", nullptr, 0, 2, false, true},
                    LockCase{"NoRunOld", nullptr, 0, 11, false, false}),
    [](const testing::TestParamInfo<LockCase>& row) { return std::string(row.param.name); });

// The probe is an empty file of the program's own: a user's files of its
// names, with content, stay however old.
TEST_F(FaultTest, AUsersFilesUnderTheProbesNamesStay) {
    MakePhoto(folder.path() / "a.jpg", kSecond);
    const fs::path probe = folder.path() / ".photo-rename-probe";
    const fs::path aside = folder.path() / ".photo-rename-probe-aside";
    std::ofstream(probe) << "a user's notes";
    std::ofstream(aside) << std::string(1 << 20, 'x');
    ASSERT_TRUE(SetWriteTime(probe, std::time(nullptr) - 2 * 24 * 3600));
    ASSERT_TRUE(SetWriteTime(aside, std::time(nullptr) - 3600));
    syscalls.Hook<&PosixSyscalls::pause>([](useconds_t) { return 0; });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()),
              (Names{".photo-rename-probe", ".photo-rename-probe-aside", kPlain}));
    EXPECT_EQ(ReadFile(probe), "a user's notes");
    EXPECT_EQ(fs::file_size(aside), 1u << 20);
}

// --- A folder that cannot be read to its end ---

// On a folder that keeps letter case, "img_....JPG" is not the entry
// "IMG_....jpg". Where the check of the folder's case cannot read the folder
// to its end, the folder is taken to keep case: the other entry stays.
TEST_F(FaultTest, AFolderThatCannotBeReadToItsEndIsTakenToKeepCase) {
    MakePhoto(folder.path() / (std::string(kStem) + ".jpg"), kSecond);
    MakePhoto(folder.path() / (std::string("img_20240716_093012.JPG")), kSecond);
    bool renaming = false;
    syscalls.Hook<&PosixSyscalls::renameNoReplace>([&renaming](const char* from, const char* to) {
        renaming = true;
        return systemCalls.renameNoReplace(from, to);
    });
    // The search reads the folder before any rename; the check after.
    syscalls.Hook<&PosixSyscalls::readdir>([&renaming](DIR* directory) -> dirent* {
        if (!renaming) return systemCalls.readdir(directory);
        errno = EIO;
        return nullptr;
    });

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1)}));
    EXPECT_EQ(ReadFile(folder.path() / (std::string(kStem) + ".jpg")), std::string(kStem) + ".jpg");
    EXPECT_EQ(ReadFile(folder.path() / Numbered(kStem, 1)), "img_20240716_093012.JPG");
}

} // namespace
