// Two runs on one folder, their system calls interleaved deterministically:
// the second run starts at every moment of the first, as a second computer
// on a NAS folder may. Each run is a process of its own that asks before
// each call of the system-call table; this process answers, one call at a
// time, by a schedule. The folder refuses the no-replace rename and frees
// the name a failed rename was onto, as a NAS through sshfs does.
//
// Where the folder keeps the lock, the runs take turns: the names are one
// run's. Where it keeps none, they meet: still nothing is lost, each photo
// ends under one name of its own second, neither run reports a failure, and
// the counts of the two add up to the photos renamed.
#include "app/run.h"
#include "model.h"
#include "platform/posix_internal.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::int64_t kSecond = UnixSeconds(2024, 7, 16, 9, 30, 12);
const std::string kStem = "IMG_20240716_093012";

enum class Lock { Kept, NotKept };
enum class Leftovers { None, StoppedRunsReservations };

PosixSyscalls medium; // the NAS folder: the calls as a run there sees them
Lock lockKept;

PosixSyscalls Medium() {
    PosixSyscalls table = systemCalls;
    table.renameNoReplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    // A rename onto a file its sshfs client still holds open (a reservation
    // just closed) first hides that file, freeing the name on the server;
    // where the rename then fails, its photo gone, the name stays free.
    table.rename = [](const char* from, const char* to) {
        struct stat status;
        if (lstat(from, &status) != 0 && lstat(to, &status) == 0) unlink(to);
        return systemCalls.rename(from, to);
    };
    // Waits pass at once: the schedule decides who goes on.
    table.pause = [](useconds_t) { return 0; };
    if (lockKept == Lock::NotKept) {
        table.flock = [](int, int) {
            errno = ENOLCK;
            return -1;
        };
        table.createExclusive = [](const char* path) {
            if (std::string_view(path).ends_with(".photo-rename-lock")) {
                errno = EACCES;
                return -1;
            }
            return systemCalls.createExclusive(path);
        };
    }
    return table;
}

// The run's own ends of its two pipes to this process.
int askFd = -1, turnFd = -1;

// Asks for its turn and waits for it.
void WaitForTurn() {
    char byte = 1;
    if (write(askFd, &byte, 1) != 1 || read(turnFd, &byte, 1) != 1) _exit(125);
}

template <auto Member, typename Function> struct Gated;
template <auto Member, typename Result, typename... Arguments>
struct Gated<Member, Result (*)(Arguments...)> {
    static Result Call(Arguments... arguments) {
        WaitForTurn();
        return (medium.*Member)(arguments...);
    }
};

PosixSyscalls GatedSyscalls() {
    PosixSyscalls table;
#define GATE(name) table.name = Gated<&PosixSyscalls::name, decltype(PosixSyscalls::name)>::Call;
    POSIX_SYSCALLS(GATE)
#undef GATE
    return table;
}

// One run as a process of its own, waiting before each call.
class GatedRun {
  public:
    GatedRun(const fs::path& folder, const fs::path& output) {
        int ask[2], turn[2];
        if (pipe(ask) != 0 || pipe(turn) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            close(ask[0]);
            close(turn[1]);
            askFd = ask[1];
            turnFd = turn[0];
            if (std::freopen(output.c_str(), "w", stdout) == nullptr ||
                std::freopen((output.string() + ".errors").c_str(), "w", stderr) == nullptr)
                _exit(126);
            medium = Medium();
            SyscallTable gated;
            gated.Replace(GatedSyscalls());
            fs::current_path(folder);
            const int status = RenamePhotosOfCurrentFolder({});
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(status);
        }
        close(ask[1]);
        close(turn[0]);
        asks_ = ask[0];
        turns_ = turn[1];
        Wait();
    }
    ~GatedRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Status();
        }
        close(asks_);
        close(turns_);
    }

    bool Running() const { return running_; }
    // Lets it make its next call, and waits until it asks again or ends.
    void Step() {
        if (!running_) return;
        char byte = 1;
        if (write(turns_, &byte, 1) != 1) running_ = false;
        Wait();
        ++calls_;
    }
    void RunToItsEnd() {
        while (running_)
            Step();
    }
    int Calls() const { return calls_; }
    int Status() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = 0;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }

  private:
    void Wait() {
        char byte;
        ssize_t got;
        while ((got = read(asks_, &byte, 1)) < 0 && errno == EINTR) {
        }
        running_ = got == 1;
    }

    pid_t pid_ = 0;
    int asks_ = -1, turns_ = -1;
    bool running_ = true;
    int calls_ = 0;
    int status_ = -1;
};

// Bursts of one second, photos of nearby seconds, numbered names of that
// second an earlier run gave, and where asked ten reservations a stopped
// run left (marked, made an hour ago). Each photo's content is its first
// name.
std::map<std::string, std::int64_t> MakeFolder(const fs::path& folder, Leftovers leftovers) {
    std::map<std::string, std::int64_t> timeOf;
    for (int i = 0; i < 9; ++i)
        timeOf["DSC_" + std::to_string(100 + i) + ".JPG"] = kSecond + i % 3;
    timeOf[Numbered(kStem, 2)] = kSecond;
    timeOf["img_20240716_093013.JPG"] = kSecond + 1;
    timeOf[Numbered(kStem, 5)] = UnixSeconds(2023, 1, 2, 3, 4, 5);
    for (const auto& [name, time] : timeOf)
        MakePhoto(folder / name, time);
    if (leftovers == Leftovers::StoppedRunsReservations)
        for (int number : {0, 1, 3, 4, 6, 7, 8, 9, 10, 11}) {
            const fs::path reservation =
                folder / (number == 0 ? kStem + ".jpg" : Numbered(kStem, number));
            std::ofstream(reservation) << kReservationMark;
            SetWriteTime(reservation, std::time(nullptr) - 3600 - number);
        }
    return timeOf;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// After the first run's first calls, how the two go on: the second as long
// as it will (or while it waits for the first), then the first; or in turn,
// so many calls each.
struct Schedule {
    const char* name;
    enum { SecondWhileFirstWaits, InTurn } then;
    int firstCalls = 0, secondCalls = 0; // a turn's, in turn
};

class InterleavedRunsTest : public testing::TestWithParam<std::tuple<Lock, Leftovers, Schedule>> {
  protected:
    void SetUp() override {
        SetTimeZone("UTC");
        lockKept = std::get<0>(GetParam());
    }
};

// The calls of a run alone on the folder.
int CallsOfARunAlone(Leftovers leftovers) {
    TempFolder folder;
    MakeFolder(folder.path(), leftovers);
    GatedRun run(folder.path(), folder.path().string() + ".out");
    run.RunToItsEnd();
    EXPECT_EQ(run.Status(), 0);
    return run.Calls();
}

TEST_P(InterleavedRunsTest, AtEveryMomentNothingIsLostAndNeitherFails) {
    const auto [lock, leftovers, schedule] = GetParam();
    const int calls = CallsOfARunAlone(leftovers);
    ASSERT_GT(calls, 10);
    int met = 0;
    for (int start = 0; start <= calls; ++start) {
        TempFolder folder;
        const std::map<std::string, std::int64_t> timeOf = MakeFolder(folder.path(), leftovers);
        Prediction expected;
        {
            // One run alone, on a copy, is the folder's due.
            TempFolder copy;
            fs::copy(folder.path(), copy.path(), fs::copy_options::recursive);
            for (const auto& entry : fs::directory_iterator(folder.path()))
                fs::last_write_time(copy.path() / entry.path().filename(),
                                    fs::last_write_time(entry.path()));
            GatedRun alone(copy.path(), copy.path().string() + ".out");
            alone.RunToItsEnd();
            const std::vector<std::string> names = Listing(copy.path());
            expected.names = {names.begin(), names.end()};
        }
        const std::string where = std::string(schedule.name) + ", second run from call " +
                                  std::to_string(start) + " of the first";
        const fs::path outputs[] = {folder.path().string() + ".first",
                                    folder.path().string() + ".second"};
        {
            GatedRun first(folder.path(), outputs[0]);
            for (int i = 0; i < start && first.Running(); ++i)
                first.Step();
            GatedRun second(folder.path(), outputs[1]);
            if (schedule.then == Schedule::SecondWhileFirstWaits) {
                // The second goes on as long as it will, or while it waits for
                // the first.
                for (int i = 0; i < 400 && second.Running(); ++i)
                    second.Step();
                first.RunToItsEnd();
                second.RunToItsEnd();
            } else {
                while (first.Running() || second.Running()) {
                    for (int i = 0; i < schedule.firstCalls; ++i)
                        first.Step();
                    for (int i = 0; i < schedule.secondCalls; ++i)
                        second.Step();
                }
            }
            EXPECT_EQ(first.Status(), 0) << where << ": " << ReadText(outputs[0])
                                         << ReadText(outputs[0].string() + ".errors");
            EXPECT_EQ(second.Status(), 0) << where << ": " << ReadText(outputs[1])
                                          << ReadText(outputs[1].string() + ".errors");
        }

        // Neither reports a photo it could not rename; the counts add up.
        int reported = 0, bothRenamed = 1;
        std::string said;
        for (const fs::path& output : outputs) {
            const std::string text = ReadText(output);
            const std::string errors = ReadText(output.string() + ".errors");
            said += "\n" + text + errors;
            EXPECT_EQ(NotRenamedIn(text), 0) << where << ": " << text << errors;
            const std::size_t digits = text.find_first_of("0123456789");
            const int count = digits == std::string::npos ? 0 : std::stoi(text.substr(digits));
            reported += count;
            bothRenamed &= count > 0;
            fs::remove(output);
            fs::remove(output.string() + ".errors");
        }
        met += bothRenamed;
        std::set<std::string> contents;
        int changed = 0;
        for (const auto& [inode, file] : FilesOf(folder.path())) {
            ASSERT_EQ(file.names.size(), 1u) << where << ": " << file.content;
            const std::string& name = file.names.front();
            // A probe the other run took for a stopped run's, moved aside
            // while the first waited: empty, it goes once old.
            if (name == ".photo-rename-probe-aside" && file.content.empty()) continue;
            ASSERT_EQ(timeOf.count(file.content), 1u)
                << where << ": " << name << " is no photo: " << file.content << said;
            EXPECT_GE(NumberAmongNamesOf(timeOf.at(file.content), name), 0)
                << where << ": " << name << " holds " << file.content;
            contents.insert(file.content);
            changed += name != file.content;
        }
        for (const auto& [name, time] : timeOf)
            EXPECT_EQ(contents.count(name), 1u) << where << ": " << name << " was lost" << said;
        EXPECT_EQ(reported, changed) << where;
        if (lock == Lock::Kept) {
            const std::vector<std::string> names = Listing(folder.path());
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names) << where;
        }
        if (HasFailure()) return;
    }
    if (lock == Lock::NotKept && schedule.then == Schedule::SecondWhileFirstWaits) {
        EXPECT_GT(met, 0) << "the runs never both renamed photos";
    }
    std::printf("%d starts of the second run\n", calls + 1);
}

std::string RowName(const testing::TestParamInfo<InterleavedRunsTest::ParamType>& info) {
    const auto [lock, leftovers, schedule] = info.param;
    return std::string(lock == Lock::Kept ? "LockKept" : "NoLock") +
           (leftovers == Leftovers::None ? "" : "WithStoppedRunsReservations") +
           (schedule.then == Schedule::SecondWhileFirstWaits
                ? "SecondInAGap"
                : "InTurn" + std::to_string(schedule.firstCalls) + "To" +
                      std::to_string(schedule.secondCalls));
}

INSTANTIATE_TEST_SUITE_P(
    Nas, InterleavedRunsTest,
    testing::Combine(testing::Values(Lock::Kept, Lock::NotKept),
                     testing::Values(Leftovers::None, Leftovers::StoppedRunsReservations),
                     testing::Values(Schedule{"the second while the first waits",
                                              Schedule::SecondWhileFirstWaits},
                                     Schedule{"in turn", Schedule::InTurn, 1, 1},
                                     Schedule{"in turn, the first twice", Schedule::InTurn, 2, 1})),
    RowName);

} // namespace
