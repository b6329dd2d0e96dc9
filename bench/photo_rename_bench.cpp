// Times photo-rename against the floor, a minimal loop that lists the folder
// and does one lstat and one no-replace rename per entry, on folders in
// memory (tmpfs), and prints a table.
//
//   photo_rename_bench PROGRAM [N ...]    the table (default N: 1000 20000 100000)
//   photo_rename_bench --floor            the floor, run inside a folder
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int RunFloor() {
    struct Entry {
        std::string name;
        time_t second;
    };
    std::vector<Entry> entries;
    DIR* directory = opendir(".");
    while (const dirent* entry = readdir(directory)) {
        std::size_t length = std::strlen(entry->d_name);
        if (length < 4 || strcasecmp(entry->d_name + length - 4, ".jpg") != 0) continue;
        struct stat status;
        if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back({entry->d_name, status.st_mtim.tv_sec});
    }
    closedir(directory);
    long counter = 0;
    for (const Entry& entry : entries) {
        char name[64];
        std::snprintf(name, sizeof name, "IMG_%lld.jpg", static_cast<long long>(entry.second));
        if (entry.name == name) continue;
        if (renameat2(AT_FDCWD, entry.name.c_str(), AT_FDCWD, name, RENAME_NOREPLACE) == 0)
            continue;
        std::snprintf(name, sizeof name, "IMG_%lld_%ld.jpg", static_cast<long long>(entry.second),
                      ++counter);
        renameat2(AT_FDCWD, entry.name.c_str(), AT_FDCWD, name, RENAME_NOREPLACE);
    }
    return 0;
}

void MakeFolder(const fs::path& folder, int count, bool oneSecond) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const time_t base = 1'700'000'000;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%06d.JPG", i);
        int file = open((folder / name).c_str(), O_CREAT | O_WRONLY, 0644);
        timespec times[2] = {{base + (oneSecond ? 0 : i * 7), 0},
                             {base + (oneSecond ? 0 : i * 7), 0}};
        futimens(file, times);
        close(file);
    }
}

struct Figure {
    double seconds = 1e9;
    long maxRssKb = 0;
};

void Run(const std::string& program, bool floor, const fs::path& folder, Figure& best) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (floor)
            execl(program.c_str(), program.c_str(), "--floor", nullptr);
        else
            execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    int status;
    rusage usage;
    wait4(child, &status, 0, &usage);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best.seconds = std::min(best.seconds, seconds);
    best.maxRssKb = std::max(best.maxRssKb, usage.ru_maxrss);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) return RunFloor();
    if (argc < 2) {
        std::fprintf(stderr, "usage: photo_rename_bench PROGRAM [N ...]\n");
        return 2;
    }
    const std::string program = fs::absolute(argv[1]);
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1'000, 20'000, 100'000};
    const char* repsText = std::getenv("BENCH_REPS");
    const int reps = repsText ? std::atoi(repsText) : 3;
    const fs::path scratch =
        fs::path("/dev/shm") / ("photo-rename-bench-" + std::to_string(getpid()));
    const std::string floorProgram = fs::read_symlink("/proc/self/exe");

    std::printf("best of %d runs, programs alternated; folders on tmpfs\n\n", reps);
    std::printf("%8s  %-16s %9s %9s %8s   %9s %9s   %6s\n", "N", "case", "wall s", "us/entry",
                "max RSS", "floor s", "floor us", "ratio");
    for (int count : sizes) {
        // [case][0] photo-rename, [case][1] the floor
        Figure figures[3][2];
        for (int rep = 0; rep < reps; ++rep) {
            for (int which = 0; which < 2; ++which) {
                const std::string& exe = which == 0 ? program : floorProgram;
                MakeFolder(scratch, count, false);
                Run(exe, which == 1, scratch, figures[0][which]);
                Run(exe, which == 1, scratch, figures[2][which]);
                MakeFolder(scratch, count, true);
                Run(exe, which == 1, scratch, figures[1][which]);
            }
        }
        const char* names[3] = {"(a) distinct", "(b) one second", "(c) second run"};
        for (int c = 0; c < 3; ++c) {
            const Figure& ours = figures[c][0];
            const Figure& floor = figures[c][1];
            std::printf("%8d  %-16s %9.3f %9.2f %6.1fMB   %9.3f %9.2f   %6.2f\n", count, names[c],
                        ours.seconds, ours.seconds * 1e6 / count,
                        static_cast<double>(ours.maxRssKb) / 1024.0, floor.seconds,
                        floor.seconds * 1e6 / count, ours.seconds / floor.seconds);
        }
        std::printf("%8d  (b)/(a) %.2f   (c)/(a) %.2f   floor (b)/(a) %.2f\n\n", count,
                    figures[1][0].seconds / figures[0][0].seconds,
                    figures[2][0].seconds / figures[0][0].seconds,
                    figures[1][1].seconds / figures[0][1].seconds);
    }
    fs::remove_all(scratch);
    return 0;
}
