// Faults during the run: the run goes on, reports what it could not do and
// loses nothing.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using Names = std::vector<std::string>;
const char* const kStem = "IMG_20240716_093012";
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
    EXPECT_EQ(result.status, 0);
}

TEST_F(FaultTest, APhotoRemovedBeforeItsRenameIsReported) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "victim.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    victim = (folder.path() / "victim.jpg").string();
    posixSyscalls.renameNoReplace = [](const char* from, const char* to) {
        if (!victim.empty()) {
            fs::remove(victim);
            victim.clear();
        }
        return saved.renameNoReplace(from, to);
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(3, 1));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Listing(folder.path()),
              (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1), Numbered(kStem, 2)}));
}

class RefusedRenameTest : public FaultTest, public testing::WithParamInterface<int> {};

TEST_P(RefusedRenameTest, IsReportedAndTheRunGoesOn) {
    for (const char* name : {"a.jpg", "b.jpg", "locked.jpg"})
        MakePhoto(folder.path() / name, kSecond);
    refusal = GetParam();
    posixSyscalls.renameNoReplace = [](const char* from, const char* to) {
        if (fs::path(from).filename() == "locked.jpg") {
            errno = refusal;
            return -1;
        }
        return saved.renameNoReplace(from, to);
    };

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(2, 1));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Listing(folder.path()),
              (Names{std::string(kStem) + ".jpg", Numbered(kStem, 1), "locked.jpg"}));
}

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

// Where the flag is refused the layer links the new name and removes the old.
void RefuseNoReplace() {
    posixSyscalls.renameNoReplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
}

nlink_t LinkCount(const fs::path& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_nlink : 0;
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
    posixSyscalls.unlink = rollbackRefused ? [](const char*) {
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

INSTANTIATE_TEST_SUITE_P(RollbackRefused, OldNameNotRemovedTest, testing::Bool());

// Between the link and the removal the old name was given to another file:
// removing it would lose that file, so it stays.
TEST_F(FaultTest, AnOldNameGivenToAnotherFileMeanwhileIsKept) {
    MakePhoto(folder.path() / (std::string(kStem) + ".jpg"), UnixSeconds(2023, 1, 2, 3, 4, 5));
    MakePhoto(folder.path() / "other.txt", kSecond);
    RefuseNoReplace();
    posixSyscalls.link = [](const char* from, const char* to) {
        int linked = saved.link(from, to);
        if (linked == 0) {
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

// A run stopped between the link and the removal leaves the photo under both
// names; the next run removes the old one.
TEST_F(FaultTest, APhotoLeftUnderTwoNamesEndsUnderItsNewOne) {
    MakePhoto(folder.path() / "a.jpg", kSecond);
    fs::create_hard_link(folder.path() / "a.jpg", folder.path() / (std::string(kStem) + ".jpg"));

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(folder.path()), Names{std::string(kStem) + ".jpg"});
    EXPECT_EQ(LinkCount(folder.path() / (std::string(kStem) + ".jpg")), 1u);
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

INSTANTIATE_TEST_SUITE_P(Errors, RefusedRenameTest,
                         testing::Values(EACCES, EPERM, EROFS, EBUSY, ENAMETOOLONG, EIO));

TEST_F(FaultTest, AThousandPhotosOfOneSecondWithHalfTheNumbersTaken) {
    std::mt19937 random(7);
    for (int number = 1; number <= 1000; ++number) {
        if (random() % 2 != 0) continue;
        // Some hold their own numbers, some are stale and leave them.
        MakePhoto(folder.path() / Numbered(kStem, number),
                  random() % 3 == 0 ? UnixSeconds(2020, 1, 1, 0, 0, number % 60) : kSecond);
    }
    for (int i = 0; i < 1000; ++i)
        MakePhoto(folder.path() / ("DSC_" + std::to_string(i) + ".JPG"), kSecond);
    const Prediction expected = PredictRun(folder.path());
    const std::size_t entries = Listing(folder.path()).size();

    RunResult result = RunInFolder(folder.path());

    Names names = Listing(folder.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names);
    EXPECT_EQ(names.size(), entries);
    EXPECT_EQ(result.output, Message(expected.renamed));
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
}

} // namespace
