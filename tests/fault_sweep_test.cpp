// Every system call of a run made to fail, one at a time: the first call,
// then the second, and so on until a run meets none, with each error that
// call can give. On a file system with the no-replace rename, on one without
// it, and on one without hard links either (a camera card). After each run
// nothing is lost, no photo has more than two names, the message says what
// happened, and a clean run afterwards leaves what a clean run leaves.
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

enum Call {
    kGetcwd,
    kOpenDirectory,
    kFlock,
    kOpendir,
    kReaddir,
    kStat,
    kRenameNoReplace,
    kLink,
    kUnlink,
    kRename,
    kCreateExclusive,
    kMakeDirectory,
    kRemoveDirectory,
    kSetWriteTimeOf,
    kStatOpen,
    kWrite,
    kStatfs
};

// The errors that matter for each call.
const std::map<Call, std::vector<int>> kErrors = {{kGetcwd, {EACCES, ENOENT}},
                                                  {kOpenDirectory, {EACCES, EIO}},
                                                  {kFlock, {ENOLCK, EINVAL}},
                                                  {kOpendir, {EACCES, EIO, ENOENT}},
                                                  {kReaddir, {EIO}},
                                                  {kStat, {EIO, EACCES}},
                                                  {kRenameNoReplace, {EIO, EACCES, EPERM, EINVAL}},
                                                  {kLink, {EIO, EACCES, EPERM}},
                                                  {kUnlink, {EIO, EACCES, EPERM}},
                                                  {kRename, {EIO, EACCES, EPERM}},
                                                  {kCreateExclusive, {EIO, EACCES, ENOSPC}},
                                                  {kMakeDirectory, {EIO, ENOSPC}},
                                                  {kRemoveDirectory, {EIO, EBUSY}},
                                                  {kSetWriteTimeOf, {EIO, EPERM}},
                                                  {kStatOpen, {EIO}},
                                                  {kWrite, {EIO, ENOSPC}},
                                                  {kStatfs, {EIO, ENOSYS}}};

enum class FileSystem { WithNoReplace, WithoutNoReplace, WithoutLinks };

PosixSyscalls real;
FileSystem fileSystem;
std::vector<Call> calls;     // made in this run, in order
std::size_t failingCall = 0; // 1-based; 0 for none
int failure = 0;

bool Fails(Call call) {
    calls.push_back(call);
    if (calls.size() != failingCall) return false;
    errno = failure;
    return true;
}

PosixSyscalls FaultySyscalls() {
    PosixSyscalls table = real;
    table.getcwd = [](char* buffer, std::size_t size) {
        return Fails(kGetcwd) ? nullptr : real.getcwd(buffer, size);
    };
    table.openDirectory = [](const char* path) {
        return Fails(kOpenDirectory) ? -1 : real.openDirectory(path);
    };
    table.flock = [](int descriptor, int operation) {
        return Fails(kFlock) ? -1 : real.flock(descriptor, operation);
    };
    table.opendir = [](const char* path) { return Fails(kOpendir) ? nullptr : real.opendir(path); };
    table.readdir = [](DIR* directory) {
        return Fails(kReaddir) ? nullptr : real.readdir(directory);
    };
    table.statAt = [](int directory, const char* name, struct stat* status) {
        return Fails(kStat) ? -1 : real.statAt(directory, name, status);
    };
    table.renameNoReplace = [](const char* from, const char* to) {
        if (Fails(kRenameNoReplace)) return -1;
        if (fileSystem == FileSystem::WithNoReplace) return real.renameNoReplace(from, to);
        errno = EINVAL;
        return -1;
    };
    table.link = [](const char* from, const char* to) {
        if (Fails(kLink)) return -1;
        if (fileSystem != FileSystem::WithoutLinks) return real.link(from, to);
        errno = EPERM;
        return -1;
    };
    table.unlink = [](const char* path) { return Fails(kUnlink) ? -1 : real.unlink(path); };
    table.rename = [](const char* from, const char* to) {
        return Fails(kRename) ? -1 : real.rename(from, to);
    };
    table.createExclusive = [](const char* path) {
        return Fails(kCreateExclusive) ? -1 : real.createExclusive(path);
    };
    table.makeDirectory = [](const char* path) {
        return Fails(kMakeDirectory) ? -1 : real.makeDirectory(path);
    };
    table.removeDirectory = [](const char* path) {
        return Fails(kRemoveDirectory) ? -1 : real.removeDirectory(path);
    };
    table.setWriteTimeOf = [](int descriptor, time_t seconds) {
        return Fails(kSetWriteTimeOf) ? -1 : real.setWriteTimeOf(descriptor, seconds);
    };
    table.statOpen = [](int descriptor, struct stat* status) {
        return Fails(kStatOpen) ? -1 : real.statOpen(descriptor, status);
    };
    table.write = [](int descriptor, const void* data, std::size_t size) -> ssize_t {
        return Fails(kWrite) ? -1 : real.write(descriptor, data, size);
    };
    table.statfs = [](const char* path, struct statfs* status) {
        return Fails(kStatfs) ? -1 : real.statfs(path, status);
    };
    return table;
}

const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);
const char* const kStem = "IMG_20240716_093012";

// Photos of one second, two of distinct seconds, leftover numbered names of
// that second (with a gap), a stale numbered name of another time, and a
// file that is no photo. Each file's content is its first name.
std::map<std::string, std::int64_t> Photos() {
    return {{"a.jpg", kSecond},
            {"b.JPG", kSecond},
            {"c.jpg", kSecond},
            {"d.jpg", UnixSeconds(2023, 1, 2, 3, 4, 5)},
            {"e.jpg", UnixSeconds(2022, 6, 7, 8, 9, 10)},
            {std::string(kStem) + ".jpg", kSecond},
            {std::string(kStem) + "_2.jpg", kSecond},
            // Its own number in other letter case: another name on a folder
            // that keeps case.
            {std::string(kStem) + "_1.JPG", kSecond},
            {std::string(kStem) + "_3.jpg", UnixSeconds(2021, 11, 12, 13, 14, 15)}};
}

void MakeFolder(const fs::path& folder) {
    for (const auto& [name, second] : Photos())
        MakePhoto(folder / name, second);
    MakePhoto(folder / "notes.txt", kSecond);
    // A photo under two names, as a run stopped between link and removal
    // leaves it.
    fs::create_hard_link(folder / "d.jpg", folder / "d-linked.jpg");
}

struct Entry {
    std::string content;
    std::vector<std::string> names;
};

// The entries of the folder by file. A run whose last check of a new name
// failed may leave the empty reservation of that name, marked by its time,
// for the next run to remove: `reservations` counts them, else they count as
// entries.
std::map<ino_t, Entry> Entries(const fs::path& folder, int* reservations = nullptr) {
    std::map<ino_t, Entry> entries;
    for (const std::string& name : Listing(folder)) {
        struct stat status;
        EXPECT_EQ(lstat((folder / name).c_str(), &status), 0);
        if (reservations != nullptr && S_ISREG(status.st_mode) && status.st_size == 0 &&
            status.st_mtim.tv_sec == UnixSeconds(2001, 2, 3, 4, 5, 6)) {
            ++*reservations;
            continue;
        }
        Entry& entry = entries[status.st_ino];
        entry.content = ReadFile(folder / name);
        entry.names.push_back(name);
    }
    return entries;
}

// Its content is the name a file started with, and so tells its time.
bool NamedAfterItsTime(const std::string& name, const std::string& content) {
    if (content == "notes.txt") return name == "notes.txt";
    return NumberAmongNamesOf(Photos().at(content), name) >= 0;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class FaultSweepTest : public testing::TestWithParam<FileSystem> {
  protected:
    void SetUp() override {
        SetTimeZone("UTC");
        real = posixSyscalls;
    }
    void TearDown() override { posixSyscalls = real; }
};

TEST_P(FaultSweepTest, NothingIsLostAndEveryFailureIsReported) {
    std::set<std::string> cleanNames;
    std::vector<Call> cleanCalls;
    {
        TempFolder folder(AnyTimeFolder());
        MakeFolder(folder.path());
        fileSystem = GetParam();
        failingCall = 0;
        calls.clear();
        posixSyscalls = FaultySyscalls();
        RunResult clean = RunInFolder(folder.path());
        posixSyscalls = real;
        ASSERT_EQ(clean.status, 0) << clean.output;
        cleanCalls = calls;
        for (const std::string& name : Listing(folder.path()))
            cleanNames.insert(name);
    }

    // The calls before the failing one are those of the clean run.
    int runs = 0;
    for (std::size_t n = 1; n <= cleanCalls.size(); ++n) {
        for (int error : kErrors.at(cleanCalls[n - 1])) {
            TempFolder folder(AnyTimeFolder());
            MakeFolder(folder.path());
            const std::map<ino_t, Entry> before = Entries(folder.path());
            const std::string what = "call " + std::to_string(n) + " of kind " +
                                     std::to_string(cleanCalls[n - 1]) + " failing with " +
                                     std::to_string(error);
            failingCall = n;
            failure = error;
            calls.clear();
            posixSyscalls = FaultySyscalls();
            RunResult result = RunInFolder(folder.path());
            posixSyscalls = real;
            ++runs;

            int reservations = 0;
            const std::map<ino_t, Entry> after = Entries(folder.path(), &reservations);
            ASSERT_EQ(after.size(), before.size()) << what;
            int renamed = 0, maybeRenamed = 0;
            bool allWhereACleanRunPutsThem = true;
            for (const auto& [inode, entry] : after) {
                ASSERT_EQ(before.count(inode), 1u) << what;
                ASSERT_EQ(entry.content, before.at(inode).content) << what;
                ASSERT_LE(entry.names.size(), 2u) << what << ": " << entry.content;
                // Renamed: its names are not those it had. The photo under two
                // names may count or not, as the name it was listed under
                // changed or not.
                const bool changed = entry.names != before.at(inode).names;
                if (before.at(inode).names.size() > 1)
                    maybeRenamed += changed;
                else
                    renamed += changed;
                allWhereACleanRunPutsThem = allWhereACleanRunPutsThem && entry.names.size() == 1 &&
                                            cleanNames.count(entry.names.front()) != 0;
            }
            const bool reportsFailure = result.output.find("\n另有") != std::string::npos ||
                                        result.output.find("\n无法读取") != std::string::npos;
            if (result.output.empty()) {
                EXPECT_EQ(result.status, 1) << what << ": the message was lost";
            } else {
                const std::string first = FirstLine(result.output);
                EXPECT_TRUE(first == FirstLine(Message(renamed)) ||
                            first == FirstLine(Message(renamed + maybeRenamed)))
                    << what << ": " << first << ", " << renamed << " renamed";
                EXPECT_EQ(result.status, reportsFailure ? 1 : 0) << what << ": " << result.output;
            }
            if (!allWhereACleanRunPutsThem || reservations > 0) {
                EXPECT_EQ(result.status, 1) << what << ": a failure went unreported";
            }

            RunResult again = RunInFolder(folder.path());
            EXPECT_EQ(again.status, 0) << what << ": " << again.output;
            const std::map<ino_t, Entry> repaired = Entries(folder.path());
            std::set<std::string> names;
            for (const auto& [inode, entry] : repaired) {
                ASSERT_EQ(entry.names.size(), 1u) << what << ": " << entry.content;
                EXPECT_TRUE(NamedAfterItsTime(entry.names.front(), entry.content))
                    << what << ": " << entry.names.front() << " holds " << entry.content;
                names.insert(entry.names.front());
            }
            EXPECT_EQ(names, cleanNames) << what;
            if (testing::Test::HasFailure()) return;
        }
    }
    std::printf("%d runs, each with one failing call\n", runs);
}

std::string FileSystemName(const testing::TestParamInfo<FileSystem>& info) {
    const char* const names[] = {"WithNoReplace", "WithoutNoReplace", "WithoutLinks"};
    return names[static_cast<int>(info.param)];
}
void PrintTo(FileSystem kind, std::ostream* out) {
    *out << FileSystemName({kind, 0});
}

INSTANTIATE_TEST_SUITE_P(On, FaultSweepTest,
                         testing::Values(FileSystem::WithNoReplace, FileSystem::WithoutNoReplace,
                                         FileSystem::WithoutLinks),
                         FileSystemName);

} // namespace
