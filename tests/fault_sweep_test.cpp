// Every system call of a run made to fail, one at a time: the first call,
// then the second, and so on until a run meets none, with each error that
// call can give. On a file system with the no-replace rename, on one without
// it, and on one without hard links either (a camera card). After each run
// nothing is lost, no photo has more than two names, the message says what
// happened, and a clean run afterwards leaves what a clean run leaves.
#include "app/run.h"
#include "platform/posix_internal.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <type_traits>

namespace {

using Names = std::vector<std::string>;

// Every entry of the system-call table, by name.
enum Call {
#define CALL(name) k_##name,
    POSIX_SYSCALLS(CALL)
#undef CALL
        kCallCount
};
static_assert(sizeof(PosixSyscalls) == kCallCount * sizeof(void (*)()),
              "every call of the table is swept");

const char* CallName(Call call) {
#define NAME(name) #name,
    static const char* const names[] = {POSIX_SYSCALLS(NAME)};
#undef NAME
    return names[call];
}

// The errors that matter for each call; EIO for the others.
const std::map<Call, std::vector<int>> kErrors = {{k_openDirectory, {EACCES, EIO}},
                                                  {k_flock, {ENOLCK, EINVAL}},
                                                  {k_opendir, {EACCES, EIO, ENOENT}},
                                                  {k_statAt, {EIO, EACCES}},
                                                  {k_renameNoReplace, {EIO, EACCES, EPERM, EINVAL}},
                                                  {k_unlink, {EIO, EACCES, EPERM}},
                                                  {k_rename, {EIO, EACCES, EPERM}},
                                                  {k_createExclusive, {EIO, EACCES, ENOSPC}},
                                                  {k_write, {EIO, ENOSPC}},
                                                  {k_statfs, {EIO, ENOSYS}}};

std::vector<int> ErrorsOf(Call call) {
    const auto errors = kErrors.find(call);
    return errors != kErrors.end() ? errors->second : std::vector<int>{EIO};
}

enum class FileSystem { WithNoReplace, WithoutNoReplace };

// The file system of the run: the real calls, with the no-replace rename
// refused as the row says, and the folder's clock an hour on, so that
// what one run leaves is old enough for the next to remove.
PosixSyscalls medium;
FileSystem fileSystem;

PosixSyscalls Medium() {
    PosixSyscalls table = systemCalls;
    if (fileSystem != FileSystem::WithNoReplace)
        table.renameNoReplace = [](const char*, const char*) {
            errno = EINVAL;
            return -1;
        };
    table.statOpen = [](int descriptor, struct stat* status) {
        const int result = systemCalls.statOpen(descriptor, status);
        status->st_mtim.tv_sec += 3600;
        return result;
    };
    return table;
}

std::vector<Call> calls;     // made in this run, in order
std::size_t failingCall = 0; // 1-based; 0 for none
int failure = 0;
bool failsFromThenOn = false;     // every later call fails too, as on a card pulled
bool killedAtFailingCall = false; // as power lost

bool Fails(Call call) {
    calls.push_back(call);
    if (calls.size() < failingCall || (calls.size() > failingCall && !failsFromThenOn) ||
        failingCall == 0)
        return false;
    errno = failure;
    return true;
}

// A failing call: once, or from then on (a card pulled: EIO for the rest).
struct Failure {
    int error;
    bool fromThenOn;
};
std::vector<Failure> FailuresOf(Call call) {
    std::vector<Failure> failures;
    for (int error : ErrorsOf(call))
        failures.push_back({error, false});
    failures.push_back({EIO, true});
    return failures;
}

// The medium's call `Member`, failing when its turn comes.
template <Call call, auto Member, typename Function> struct Faulty;
template <Call call, auto Member, typename Result, typename... Arguments>
struct Faulty<call, Member, Result (*)(Arguments...)> {
    static Result Call(Arguments... arguments) {
        if (!Fails(call)) return (medium.*Member)(arguments...);
        if (killedAtFailingCall) raise(SIGKILL);
        // A failed close still lets the descriptor go, as Linux does.
        if (call == k_close || call == k_closedir) (medium.*Member)(arguments...);
        if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return -1;
    }
};

PosixSyscalls FaultySyscalls() {
    medium = Medium();
    PosixSyscalls table;
#define WRAP(name)                                                                                 \
    table.name = Faulty<k_##name, &PosixSyscalls::name, decltype(PosixSyscalls::name)>::Call;
    POSIX_SYSCALLS(WRAP)
#undef WRAP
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
}

// The files of the folder (FilesOf). A run whose last check of a new name
// failed may leave its reservation of that name, and one killed between
// making a reservation and marking it an empty one, named as the program
// names; one whose removal of its probe or of the folder's lock failed, that
// entry: `reservations` counts the first two, `probes` the entries of its
// own, else they count as files.
std::map<std::uint64_t, FileInFolder> Entries(const fs::path& folder, int* reservations = nullptr,
                                              int* probes = nullptr) {
    std::map<std::uint64_t, FileInFolder> files = FilesOf(folder);
    if (reservations == nullptr) return files;
    for (auto file = files.begin(); file != files.end();) {
        Names& names = file->second.names;
        const bool reserved =
            file->second.content.empty() || file->second.content == kReservationMark;
        std::erase_if(names, [&](const std::string& name) {
            if (name.starts_with(".photo-rename-")) return ++*probes, true;
            if (reserved && name.starts_with("IMG_")) return ++*reservations, true;
            return false;
        });
        file = names.empty() ? files.erase(file) : std::next(file);
    }
    return files;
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
    void SetUp() override { SetTimeZone("UTC"); }
    SyscallTable syscalls;
};

// The calls of a run that meets no failure, and the names it leaves.
std::vector<Call> CleanRun(std::set<std::string>& cleanNames) {
    TempFolder folder(FastFolder());
    MakeFolder(folder.path());
    failingCall = 0;
    calls.clear();
    SyscallTable syscalls;
    syscalls.Replace(FaultySyscalls());
    RunResult clean = RunInFolder(folder.path());
    syscalls.Restore();
    EXPECT_EQ(clean.status, 0) << clean.output;
    for (const std::string& name : Listing(folder.path()))
        cleanNames.insert(name);
    return calls;
}

TEST_P(FaultSweepTest, NothingIsLostAndEveryFailureIsReported) {
    fileSystem = GetParam();
    std::set<std::string> cleanNames;
    const std::vector<Call> cleanCalls = CleanRun(cleanNames);
    ASSERT_FALSE(HasFailure());

    // The calls before the failing one are those of the clean run.
    int runs = 0;
    for (std::size_t n = 1; n <= cleanCalls.size(); ++n) {
        for (const auto [error, fromThenOn] : FailuresOf(cleanCalls[n - 1])) {
            TempFolder folder(FastFolder());
            MakeFolder(folder.path());
            const std::map<std::uint64_t, FileInFolder> before = Entries(folder.path());
            const std::string what = "call " + std::to_string(n) + ", " +
                                     CallName(cleanCalls[n - 1]) + ", failing with " +
                                     strerrorname_np(error) + (fromThenOn ? " from then on" : "");
            failingCall = n;
            failure = error;
            failsFromThenOn = fromThenOn;
            calls.clear();
            syscalls.Replace(FaultySyscalls());
            RunResult result = RunInFolder(folder.path());
            syscalls.Restore();
            failsFromThenOn = false;
            ++runs;

            int reservations = 0, probes = 0;
            const std::map<std::uint64_t, FileInFolder> after =
                Entries(folder.path(), &reservations, &probes);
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
                // A photo that gained a name and kept its old one (a move whose
                // last check failed) may count or not too.
                const Names& had = before.at(inode).names;
                const bool changed = entry.names != had;
                const bool keptItsName = std::find(entry.names.begin(), entry.names.end(),
                                                   had.front()) != entry.names.end();
                if (had.size() > 1 || keptItsName)
                    maybeRenamed += changed;
                else
                    renamed += changed;
                // The photo under two names keeps both where the run took the
                // medium to have no links (a failing link looks so): both are
                // then names of its own second, as on Windows.
                const bool placed =
                    before.at(inode).names.size() > 1
                        ? std::all_of(entry.names.begin(), entry.names.end(),
                                      [&](const std::string& name) {
                                          return NamedAfterItsTime(name, entry.content);
                                      })
                        : entry.names.size() == 1 && cleanNames.count(entry.names.front()) != 0;
                allWhereACleanRunPutsThem = allWhereACleanRunPutsThem && placed;
            }
            // A line after the count: photos not renamed, or the folder unread.
            const bool reportsFailure =
                std::count(result.output.begin(), result.output.end(), '\n') > 1;
            if (fromThenOn) {
                // A card pulled: every photo under one of its names (above),
                // at most one reservation left, and the run failed, its
                // report's write too. The card put back, the next run
                // finishes the job (below).
                EXPECT_LE(reservations, 1) << what;
                EXPECT_EQ(result.status, 1) << what << ": " << result.output;
            } else if (result.output.empty()) {
                EXPECT_EQ(result.status, 1) << what << ": the message was lost";
            } else {
                const std::string first = FirstLine(result.output);
                EXPECT_TRUE(first == FirstLine(Message(renamed)) ||
                            first == FirstLine(Message(renamed + maybeRenamed)))
                    << what << ": " << first << ", " << renamed << " renamed";
                EXPECT_EQ(result.status, reportsFailure ? 1 : 0) << what << ": " << result.output;
            }
            if (!fromThenOn && (!allWhereACleanRunPutsThem || reservations > 0)) {
                EXPECT_EQ(result.status, 1) << what << ": a failure went unreported";
            }

            syscalls.Replace(Medium());
            RunResult again = RunInFolder(folder.path());
            syscalls.Restore();
            EXPECT_EQ(again.status, 0)
                << what << ": " << again.output << testing::PrintToString(Listing(folder.path()));
            int leftReservations = 0, leftProbes = 0;
            const std::map<std::uint64_t, FileInFolder> repaired =
                Entries(folder.path(), &leftReservations, &leftProbes);
            // A probe whose removal failed waits for the next run that probes.
            // A card pulled as a reservation was made, before its mark, leaves
            // it empty, as a kill there does: the user's as much as ours, it
            // stays.
            EXPECT_LE(leftReservations, fromThenOn ? 1 : 0) << what;
            EXPECT_LE(leftProbes, 1) << what;
            // Named photos stay where they are: the names may differ from a
            // clean run's, each one of its photo's own second.
            for (const auto& [inode, entry] : repaired) {
                ASSERT_EQ(entry.names.size(), 1u) << what << ": " << entry.content;
                EXPECT_TRUE(NamedAfterItsTime(entry.names.front(), entry.content))
                    << what << ": " << entry.names.front() << " holds " << entry.content;
            }
            if (testing::Test::HasFailure()) return;
        }
    }
    std::printf("%d runs, each with one failing call or failing from one on\n", runs);
}

// A run killed at each of its calls in turn: the next run, once what the
// killed one left is old, leaves every photo under one name, after its time,
// and no entry that is not a photo, and counts only photos.
TEST_P(FaultSweepTest, AfterAKillAtAnyCallTheNextRunLeavesOnlyPhotos) {
    fileSystem = GetParam();
    std::set<std::string> cleanNames;
    const std::vector<Call> cleanCalls = CleanRun(cleanNames);
    ASSERT_FALSE(HasFailure());

    for (std::size_t n = 1; n <= cleanCalls.size(); ++n) {
        TempFolder folder(FastFolder());
        MakeFolder(folder.path());
        const std::map<std::uint64_t, FileInFolder> before = Entries(folder.path());
        const std::string what =
            std::string("killed at call ") + std::to_string(n) + ", " + CallName(cleanCalls[n - 1]);
        const pid_t run = fork();
        if (run == 0) {
            failingCall = n;
            killedAtFailingCall = true;
            calls.clear();
            syscalls.Replace(FaultySyscalls());
            if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
            fs::current_path(folder.path());
            RenamePhotosOfCurrentFolder({});
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        ASSERT_TRUE(WIFSIGNALED(status)) << what << ": the run ended before that call";

        int reservations = 0, probes = 0;
        const std::map<std::uint64_t, FileInFolder> killed =
            Entries(folder.path(), &reservations, &probes);
        syscalls.Replace(Medium());
        RunResult next = RunInFolder(folder.path());
        syscalls.Restore();

        EXPECT_EQ(next.status, 0) << what << ": " << next.output;
        // A run killed between making a reservation and marking it leaves it
        // empty: the user's as much as the program's, it keeps its name and
        // its number, and the photos of its second number around it.
        int emptyLeft = 0, probesLeft = 0;
        const std::map<std::uint64_t, FileInFolder> after =
            Entries(folder.path(), &emptyLeft, &probesLeft);
        EXPECT_LE(emptyLeft, 1) << what;
        EXPECT_EQ(probesLeft, 0) << what;
        ASSERT_EQ(after.size(), before.size())
            << what << testing::PrintToString(Listing(folder.path()));
        int renamed = 0, maybeRenamed = 0;
        for (const auto& [inode, entry] : after) {
            ASSERT_EQ(before.count(inode), 1u) << what;
            ASSERT_EQ(entry.content, before.at(inode).content) << what;
            ASSERT_EQ(entry.names.size(), 1u) << what << ": " << entry.content;
            EXPECT_TRUE(NamedAfterItsTime(entry.names.front(), entry.content)) << what;
            const bool changed = entry.names != killed.at(inode).names;
            if (killed.at(inode).names.size() > 1)
                maybeRenamed += changed;
            else
                renamed += changed;
        }
        // What the next run left is settled: a run after it renames nothing.
        syscalls.Replace(Medium());
        const RunResult settled = RunInFolder(folder.path());
        syscalls.Restore();
        EXPECT_EQ(FirstLine(settled.output), FirstLine(Message(0))) << what;
        const std::string first = FirstLine(next.output);
        EXPECT_TRUE(first == FirstLine(Message(renamed)) ||
                    first == FirstLine(Message(renamed + maybeRenamed)))
            << what << ": " << first << ", " << renamed << " renamed";
        if (HasFailure()) return;
    }
    std::printf("%zu runs, each killed at one call\n", cleanCalls.size());
}

std::string FileSystemName(const testing::TestParamInfo<FileSystem>& info) {
    const char* const names[] = {"WithNoReplace", "WithoutNoReplace"};
    return names[static_cast<int>(info.param)];
}
void PrintTo(FileSystem kind, std::ostream* out) {
    *out << FileSystemName({kind, 0});
}

INSTANTIATE_TEST_SUITE_P(On, FaultSweepTest,
                         testing::Values(FileSystem::WithNoReplace, FileSystem::WithoutNoReplace),
                         FileSystemName);

} // namespace
