// Test support on Linux: processes, time stamps and zones the POSIX way.
#include "app/run.h"
#include "platform/posix.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives the tests real files, times and zones on Linux and three ways to run the renaming.
// RunInFolder calls it in this process and captures both streams, RunProgram starts the built
// program behind two pipes, and RunTwiceAtOnce forks this process twice. The meeting count lies in
// memory shared across those forks; RunTwiceAtOnce sets it to zero, so Meetings has to be read
// after it returns and before the next such run.
TempFolder::TempFolder(const fs::path& parent) {
    std::string pattern = (parent / "photo-rename-XXXXXX").string();
    // mkdtemp writes the folder's final name over the X's, so `pattern` has to be a writable copy
    // and is the path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

bool SetWriteTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return false;
    struct stat status;
    // The time is read back because a file system may round or clamp it and still report success.
    return lstat(path.c_str(), &status) == 0 && status.st_mtim.tv_sec == seconds &&
           status.st_mtim.tv_nsec == nanoseconds;
}

bool SetTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    return true;
}

bool RunningUnderWine() {
    return false;
}

std::string PhotoNameOf(std::int64_t seconds, int number) {
    const time_t moment = seconds;
    tm local;
    // A local year before 1601 gets no name; Windows file times begin in that year.
    if (localtime_r(&moment, &local) == nullptr || local.tm_year + 1900 < 1601) return "";
    char name[64];
    std::snprintf(name, sizeof name, "IMG_%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return number > 0 ? Numbered(name, number) : std::string(name) + ".jpg";
}

std::vector<EntryInFolder> ListInSearchOrder(const fs::path& folder) {
    std::vector<EntryInFolder> entries;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return entries;
    while (const dirent* entry = readdir(directory)) {
        struct stat status;
        if (std::string_view(entry->d_name) == "." || std::string_view(entry->d_name) == ".." ||
            fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({entry->d_name, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                           S_ISLNK(status.st_mode)});
    }
    closedir(directory);
    return entries;
}

fs::path AnyTimeFolder() {
    return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "";
}

fs::path FastFolder() {
    const fs::path memory = AnyTimeFolder();
    return memory.empty() ? fs::temp_directory_path() : memory;
}

std::map<std::uint64_t, FileInFolder> FilesOf(const fs::path& folder) {
    std::map<std::uint64_t, FileInFolder> files;
    for (const std::string& name : Listing(folder)) {
        const fs::path path = folder / name;
        struct stat status;
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        // Hard links share an inode, so a.jpg and b.jpg linked to one file give one entry with
        // both names, in Listing's sorted order.
        FileInFolder& file = files[status.st_ino];
        file.content = S_ISDIR(status.st_mode)   ? "dir"
                       : S_ISLNK(status.st_mode) ? "link " + fs::read_symlink(path).string()
                                                 : ReadFile(path);
        file.names.push_back(name);
    }
    return files;
}

RunResult RunInFolder(const fs::path& folder) {
    fs::path home = fs::current_path();
    // The folder may be deeper than the platform lets a path name, so go there
    // one step at a time.
    if (folder.is_absolute()) fs::current_path("/");
    for (const auto& step : folder.relative_path())
        fs::current_path(step);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = RenamePhotosOfCurrentFolder({});
    std::string errors = testing::internal::GetCapturedStderr();
    std::string output = testing::internal::GetCapturedStdout();
    fs::current_path(home);
    return {status, output, errors};
}

namespace {

// Reads until every write end of the pipe is closed, then closes `descriptor`, which the caller
// must not use again.
std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(descriptor, buffer, sizeof buffer)) > 0)
        text.append(buffer, count);
    close(descriptor);
    return text;
}

} // namespace

RunResult RunProgram(const fs::path& folder, const std::vector<std::string>& arguments,
                     std::string* errors, const std::vector<std::string>& environment) {
    // The program's environment: this one's, but for the locale, which is
    // the one given (none: C.UTF-8, a locale of no language of its own).
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry = *variable;
        if (!entry.starts_with("LANG") && !entry.starts_with("LC_")) variables.emplace_back(entry);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // Only without given variables: LC_ALL would override a LANG the caller passes.
    if (environment.empty()) variables.emplace_back("LC_ALL=C.UTF-8");
    // envp points into the strings of `variables`, which must not change or go before execve.
    std::vector<char*> envp;
    for (std::string& entry : variables)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(PHOTO_RENAME_PROGRAM)};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec: a program started meanwhile from another thread must not
    // hold these pipes open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        // The copies dup2 makes do not carry close-on-exec, so the program keeps 1 and 2 while the
        // pipe ends themselves close.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (folder.is_absolute() && chdir("/") != 0) _exit(126);
        for (const auto& step : folder.relative_path())
            if (chdir(step.c_str()) != 0) _exit(126);
        // The current folder has changed by now, so a relative program path would be looked up
        // there. execve returns only on failure: 127 then tells that the program did not start,
        // 126 that the folder could not be entered.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While this process holds the write ends, ReadAll would never see the end of the output.
    close(out[1]);
    close(err[1]);
    // Output and errors are short: read one, then the other.
    std::string output = ReadAll(out[0]);
    std::string errorText = ReadAll(err[0]);
    if (errors != nullptr) *errors = errorText;
    int status = 0;
    // Only after reading: a program blocked on a full pipe would never exit.
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output, errorText};
}

namespace {
// In memory that the forked runs share with this process.
int* SharedMeetings() {
    // Mapped on the first call, which must come before the fork; a child making its own mapping
    // would count apart from the others.
    static int* const count = static_cast<int*>(
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return count;
}
} // namespace

void CountMeeting() {
    __atomic_add_fetch(SharedMeetings(), 1, __ATOMIC_RELAXED);
}

int Meetings() {
    return __atomic_load_n(SharedMeetings(), __ATOMIC_RELAXED);
}

std::vector<int> RunTwiceAtOnce(const fs::path& folder) {
    *SharedMeetings() = 0;
    // Both runs wait until both are there, then start together.
    int start[2];
    if (pipe(start) != 0) return {-1, -1};
    pid_t runs[2];
    for (pid_t& run : runs) {
        run = fork();
        if (run == 0) {
            // The read below ends only when no process holds the write end, so each child closes
            // its copy; the first cannot start before the second has done so.
            close(start[1]);
            char go;
            while (read(start[0], &go, 1) < 0 && errno == EINTR) {
            }
            if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
            fs::current_path(folder);
            // _exit keeps the child from going on with the tests and from flushing, a second time,
            // output buffered before the fork.
            _exit(RenamePhotosOfCurrentFolder({}));
        }
    }
    close(start[0]);
    // Nothing is ever written: once this copy and the children's are closed, both reads meet the
    // end of the pipe, which is the start signal.
    close(start[1]);
    std::vector<int> statuses;
    for (pid_t run : runs) {
        int status = 0;
        statuses.push_back(
            waitpid(run, &status, 0) == run && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

void LetAnHourPass(SyscallTable& syscalls) {
    // The lambda keeps a reference to `syscalls`, so the table must outlive the hook. Only the
    // last-write seconds move: 1000 becomes 4600.
    syscalls.Hook<&PosixSyscalls::statOpen>([&syscalls](int descriptor, struct stat* status) {
        const int result = syscalls.found.statOpen(descriptor, status);
        status->st_mtim.tv_sec += 3600;
        return result;
    });
}

bool ZoneRulesKnowTheYear(int) {
    return true;
}

std::string NotRenamedLine(const std::string& name, const std::string& reason) {
    return "photo-rename: " + name + ": " + reason + "\n";
}
