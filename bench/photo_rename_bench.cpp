// Times photo-rename against the floor, a minimal loop that lists the folder
// and does one lstat and one no-replace rename per entry by relative names,
// on folders in memory (tmpfs), and prints a table: the medians of paired
// runs, the median of the pairs' ratios and their spread, the peak memory.
//
//   photo_rename_bench PROGRAM [N ...]    the table (default N: 100000 300000;
//                                         BENCH_REPS=k pairs of runs, default 5)
//   photo_rename_bench --floor            the floor, run inside a folder
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What any renaming of these photos must cost, in one pass that keeps
// nothing per photo: each entry described (lstat), its second turned into
// local calendar time, given the next free number of that second from an
// open-addressing table, and renamed without replacing.
int RunFloor() {
    struct Cell {
        time_t second;
        long next; // -1: a free cell
    };
    std::vector<Cell> table(1 << 10, Cell{0, -1});
    std::size_t used = 0;
    const auto nextNumber = [&](time_t second) -> long& {
        if (8 * (used + 1) > 7 * table.size()) { // at most 7/8 full
            std::vector<Cell> larger(2 * table.size(), Cell{0, -1});
            for (const Cell& cell : table) {
                if (cell.next < 0) continue;
                std::size_t at = std::hash<time_t>()(cell.second) & (larger.size() - 1);
                while (larger[at].next >= 0)
                    at = (at + 1) & (larger.size() - 1);
                larger[at] = cell;
            }
            table.swap(larger);
        }
        std::size_t at = std::hash<time_t>()(second) & (table.size() - 1);
        while (table[at].next >= 0 && table[at].second != second)
            at = (at + 1) & (table.size() - 1);
        if (table[at].next < 0) {
            table[at] = {second, 0};
            ++used;
        }
        return table[at].next;
    };
    // Where the no-replace rename is refused (FUSE media), a plain rename:
    // the least any rename costs there.
    bool noReplace = true;
    const auto move = [&noReplace](const char* from, const char* to) {
        if (noReplace && renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return true;
        if (noReplace && errno != EINVAL) return false;
        noReplace = false;
        return rename(from, to) == 0;
    };
    DIR* directory = opendir(".");
    while (const dirent* entry = readdir(directory)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < 4 || strcasecmp(entry->d_name + length - 4, ".jpg") != 0) continue;
        struct stat status;
        tm local;
        if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            localtime_r(&status.st_mtim.tv_sec, &local) == nullptr)
            continue;
        char name[64];
        const std::size_t stem = std::strftime(name, sizeof name, "IMG_%Y%m%d_%H%M%S", &local);
        std::strcpy(name + stem, ".jpg");
        if (std::strcmp(entry->d_name, name) == 0) continue; // named already
        for (long& number = nextNumber(status.st_mtim.tv_sec);; ++number) {
            if (number == 0)
                std::strcpy(name + stem, ".jpg");
            else
                std::snprintf(name + stem, sizeof name - stem, "_%ld.jpg", number);
            if (move(entry->d_name, name)) {
                ++number;
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    closedir(directory);
    return 0;
}

// Photos named DSC_nnnnnn.JPG: of distinct seconds, of one second, or of one
// second with a stale numbered name of that second (of another time) that
// the listing delivers last, so that the number it frees comes late.
enum class Layout { Distinct, OneSecond, StaleLast };

// A photo of one byte: an empty file named as the program names would keep
// its name.
void MakeFile(const fs::path& path, time_t second) {
    int file = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (write(file, "p", 1) != 1) std::perror("write");
    timespec times[2] = {{second, 0}, {second, 0}};
    futimens(file, times);
    close(file);
}

void MakeFolder(const fs::path& folder, int count, Layout layout, const char* zone) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const time_t base = 1'700'000'000;
    if (layout == Layout::StaleLast) {
        // tmpfs lists the newest entry first: made first, listed last.
        setenv("TZ", zone, 1);
        tzset();
        tm local;
        localtime_r(&base, &local);
        char name[64];
        std::strftime(name, sizeof name, "IMG_%Y%m%d_%H%M%S_1.jpg", &local);
        MakeFile(folder / name, base - 86'400);
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%06d.JPG", i);
        MakeFile(folder / name, layout == Layout::Distinct ? base + i * 7 : base);
    }
}

struct Sample {
    double seconds;
    long maxRssKb;
};

Sample Run(const std::string& program, bool floor, const fs::path& folder, const char* zone) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("TZ", zone, 1);
        if (floor)
            execl(program.c_str(), program.c_str(), "--floor", nullptr);
        else
            execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    int status;
    rusage usage;
    wait4(child, &status, 0, &usage);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            usage.ru_maxrss};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Case {
    const char* name;
    Layout layout;
    const char* zone;
    bool secondRun; // timed over the folder its own first run left
};

const Case kCases[] = {
    {"distinct, Shanghai", Layout::Distinct, "Asia/Shanghai", false},
    {"distinct, New York", Layout::Distinct, "America/New_York", false},
    {"one second", Layout::OneSecond, "Asia/Shanghai", false},
    {"second run", Layout::Distinct, "Asia/Shanghai", true},
    {"stale name last", Layout::StaleLast, "Asia/Shanghai", false},
};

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
    if (sizes.empty()) sizes = {100'000, 300'000};
    const char* repsText = std::getenv("BENCH_REPS");
    const int reps = repsText ? std::atoi(repsText) : 5;
    const fs::path scratch =
        fs::path("/dev/shm") / ("photo-rename-bench-" + std::to_string(getpid()));
    const std::string floorProgram = fs::read_symlink("/proc/self/exe");

    std::printf("medians of %d paired runs, the two programs alternated; folders on tmpfs\n\n",
                reps);
    std::printf("%7s  %-19s %8s %8s %9s   %8s %9s   %6s %6s\n", "N", "case", "wall s", "us/entry",
                "peak RSS", "floor s", "floor RSS", "ratio", "spread");
    for (int count : sizes) {
        for (const Case& c : kCases) {
            std::vector<double> ours, floors, ratios;
            long oursRss = 0, floorRss = 0;
            for (int rep = 0; rep < reps; ++rep) {
                Sample pair[2];
                for (int step = 0; step < 2; ++step) {
                    const int which = (rep + step) % 2; // 0 photo-rename, 1 the floor
                    MakeFolder(scratch, count, c.layout, c.zone);
                    const std::string& exe = which == 0 ? program : floorProgram;
                    if (c.secondRun) Run(exe, which == 1, scratch, c.zone);
                    pair[which] = Run(exe, which == 1, scratch, c.zone);
                }
                ours.push_back(pair[0].seconds);
                floors.push_back(pair[1].seconds);
                ratios.push_back(pair[0].seconds / pair[1].seconds);
                oursRss = std::max(oursRss, pair[0].maxRssKb);
                floorRss = std::max(floorRss, pair[1].maxRssKb);
            }
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            std::printf("%7d  %-19s %8.3f %8.2f %7.1fMB   %8.3f %7.1fMB   %6.3f %6.3f\n", count,
                        c.name, Median(ours), Median(ours) * 1e6 / count,
                        static_cast<double>(oursRss) / 1024.0, Median(floors),
                        static_cast<double>(floorRss) / 1024.0, Median(ratios), *high - *low);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    fs::remove_all(scratch);
    return 0;
}
