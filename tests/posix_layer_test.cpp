// The POSIX layer's own choices, and how the Linux program starts.
#include "app/run.h"
#include "naming/naming.h"
#include "support.h"
#include "syscall_hooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

// The entries named "*.jpg" in any letter case, each described as itself, to
// the 100 ns: a link as a link, a folder as a folder, a file with its size.
TEST(PosixLayer, TheListingGivesTheJpegEntriesAsTheyAre) {
    TempFolder folder;
    for (const char* name : {"a.jpg", "B.JPG", "d.jpeg", "e.jpg.txt"})
        MakePhoto(folder.path() / name, UnixSeconds(2024, 7, 16, 9, 30, 12), 123'456'789);
    fs::create_directory(folder.path() / "c.Jpg");
    fs::create_symlink("a.jpg", folder.path() / "link.jpg");
    struct Found {
        std::optional<FileTime> lastWrite;
        int nanoseconds;
        std::uint64_t size;
        bool isDirectory, isLink;
    };
    std::map<std::string, Found> found;
    const InsideFolder inside(folder.path());
    SystemError failure = 0;
    ASSERT_TRUE(ListJpegEntries(
        inside.prefix,
        [&found](const FolderEntry& entry) {
            found[std::string(entry.name)] = {entry.lastWrite, entry.nanoseconds, entry.size,
                                              entry.isDirectory, entry.isLink};
        },
        failure));
    ASSERT_EQ(found.size(), 4u);
    // 2024-07-16 09:30:12.1234567 UTC: 133,655,958,121,234,567 ticks since 1601.
    EXPECT_EQ(found["a.jpg"].lastWrite->ticks, 133'655'958'121'234'567);
    EXPECT_EQ(found["a.jpg"].nanoseconds, 89);
    EXPECT_EQ(found["a.jpg"].size, 5u);
    EXPECT_FALSE(found["a.jpg"].isDirectory || found["a.jpg"].isLink);
    EXPECT_EQ(found["B.JPG"].size, 5u);
    EXPECT_TRUE(found["c.Jpg"].isDirectory);
    EXPECT_TRUE(found["link.jpg"].isLink);
    EXPECT_FALSE(found["link.jpg"].isDirectory);
}

// A FAT mount's offset is the clock's: the reading of a photo's moment is
// named, however far the mount's offset lies from UTC.
TEST(PosixLayer, AFatReadingIsNamedByTheMountsOffset) {
    const FileTime moment = FileTimeFromUnix(UnixSeconds(2024, 7, 16, 9, 30, 12));
    const auto nameAt = [&moment](std::int64_t offsetSeconds) {
        NameChar name[kLongestPhotoName + 1];
        const std::optional<LocalSecond> second =
            FileTimeToLocalSecond(moment, {VolumeClock::Local, offsetSeconds});
        return second ? std::string(name, WritePhotoName(name, {*second, 0})) : "";
    };
    EXPECT_EQ(nameAt(14 * 3600), "IMG_20240716_233012.jpg");
    EXPECT_EQ(nameAt(-12 * 3600), "IMG_20240715_213012.jpg");
    EXPECT_EQ(nameAt(7 * 24 * 3600), "IMG_20240723_093012.jpg");
}

// A run's clock keeps the offset of the last UTC hour it converted. Each
// zone's moments, converted in this order by one run's clock, come before,
// at and after an offset change, some in the same UTC hour as the one
// converted before.
TEST(PosixLayer, LocalTimeAcrossOffsetChangesInOneRun) {
    struct Moment {
        std::int64_t seconds;
        const char* expected;
    };
    struct ZoneCase {
        const char* zone;
        std::vector<Moment> moments;
    };
    const ZoneCase cases[] = {
        // Back an hour at 06:00 UTC.
        {"America/New_York",
         {{UnixSeconds(2024, 11, 3, 5, 30, 0), "IMG_20241103_013000.jpg"},
          {UnixSeconds(2024, 11, 3, 5, 59, 59), "IMG_20241103_015959.jpg"},
          {UnixSeconds(2024, 11, 3, 6, 0, 0), "IMG_20241103_010000.jpg"},
          {UnixSeconds(2024, 11, 3, 6, 30, 0), "IMG_20241103_013000.jpg"},
          {UnixSeconds(2024, 11, 3, 5, 59, 59), "IMG_20241103_015959.jpg"}}},
        // The UTC hour New York converted last, in another zone's run.
        {"Europe/London", {{UnixSeconds(2024, 11, 3, 5, 30, 0), "IMG_20241103_053000.jpg"}}},
        // Before 1970: forward an hour at 07:00 UTC on 1969-04-27.
        {"America/New_York",
         {{UnixSeconds(1969, 4, 27, 6, 30, 0), "IMG_19690427_013000.jpg"},
          {UnixSeconds(1969, 4, 27, 7, 30, 0), "IMG_19690427_033000.jpg"},
          {UnixSeconds(1969, 4, 27, 6, 59, 59), "IMG_19690427_015959.jpg"}}},
        // Forward half an hour at 15:30 UTC, inside a UTC hour.
        {"Australia/Lord_Howe",
         {{UnixSeconds(2024, 10, 5, 15, 10, 0), "IMG_20241006_014000.jpg"},
          {UnixSeconds(2024, 10, 5, 15, 29, 59), "IMG_20241006_015959.jpg"},
          {UnixSeconds(2024, 10, 5, 15, 30, 0), "IMG_20241006_023000.jpg"},
          {UnixSeconds(2024, 10, 5, 15, 50, 0), "IMG_20241006_025000.jpg"},
          {UnixSeconds(2024, 10, 5, 15, 29, 59), "IMG_20241006_015959.jpg"}}},
        // Adelaide and Darwin name their times alike (ACST, ACDT), an hour
        // apart in January: the hour kept for one is not the other's.
        {"Australia/Adelaide", {{UnixSeconds(2024, 1, 15, 4, 0, 0), "IMG_20240115_143000.jpg"}}},
        {"Australia/Darwin", {{UnixSeconds(2024, 1, 15, 4, 10, 0), "IMG_20240115_134000.jpg"}}},
        // From +5:30 to +5:45 at 18:30 UTC.
        {"Asia/Kathmandu",
         {{UnixSeconds(1985, 12, 31, 18, 0, 0), "IMG_19851231_233000.jpg"},
          {UnixSeconds(1985, 12, 31, 18, 29, 59), "IMG_19851231_235959.jpg"},
          {UnixSeconds(1985, 12, 31, 18, 30, 0), "IMG_19860101_001500.jpg"},
          {UnixSeconds(1985, 12, 31, 18, 59, 59), "IMG_19860101_004459.jpg"},
          {UnixSeconds(2024, 7, 16, 3, 45, 12), "IMG_20240716_093012.jpg"}}},
        // Zones that count leap seconds name the second the system shows
        // (date, ls): 27 seconds earlier since 2017, none before 1972; the
        // hour just converted in plain UTC is not theirs.
        {"UTC", {{UnixSeconds(2024, 7, 16, 9, 30, 12), "IMG_20240716_093012.jpg"}}},
        {"right/UTC",
         {{UnixSeconds(2024, 7, 16, 9, 30, 12), "IMG_20240716_092945.jpg"},
          {UnixSeconds(1971, 6, 2, 0, 0, 0), "IMG_19710602_000000.jpg"}}},
        {"right/Asia/Shanghai", {{UnixSeconds(2024, 7, 16, 9, 30, 12), "IMG_20240716_172945.jpg"}}},
    };
    for (const ZoneCase& c : cases) {
        SetTimeZone(c.zone);
        const VolumeClock clock; // one run's, which keeps the hour it converted last
        for (const Moment& moment : c.moments) {
            const std::optional<LocalSecond> second =
                FileTimeToLocalSecond(FileTimeFromUnix(moment.seconds), clock);
            ASSERT_TRUE(second) << c.zone;
            NameChar name[kLongestPhotoName + 1];
            EXPECT_EQ(NameString(name, WritePhotoName(name, {*second, 0})), moment.expected)
                << c.zone;
        }
    }
    SetTimeZone("UTC");
}

// Linux keeps nanoseconds: two shots within one 100-ns tick are numbered in
// the order they were taken, not by name.
TEST(PosixLayer, ShotsWithinOneTickAreNumberedByTheirNanoseconds) {
    SetTimeZone("UTC");
    TempFolder folder;
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(folder.path() / "b.jpg", second, 1000);
    MakePhoto(folder.path() / "a.jpg", second, 1080);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2));
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240716_093012.jpg"), "b.jpg");
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240716_093012_1.jpg"), "a.jpg");
}

// Runs a shell command, in a locale of no language of its own, and gives
// its exit status and standard output.
RunResult RunShell(const std::string& command) {
    RunResult result = {-1, "", ""};
    const std::string inCLocale = "unset LANGUAGE LANG; export LC_ALL=C.UTF-8; " + command;
    std::FILE* out = popen(inCLocale.c_str(), "r");
    if (out == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        result.output += buffer;
    const int status = pclose(out);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// --help and --version answer on standard output; an option the program
// does not know is refused as GNU programs refuse it, and a folder it cannot
// enter is named with the system's reason, on standard error with status 2.
// None renames.
TEST(PosixStart, ArgumentsItDoesNotTakeAreRefusedAndNothingIsRenamed) {
    SetTimeZone("UTC");
    TempFolder folder;
    MakePhoto(folder.path() / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    TempFolder other;
    const std::string usage = "Usage: photo-rename [OPTION]... [FOLDER]...\n";
    const std::string version = "photo-rename " PHOTO_RENAME_VERSION "\nCopyright (C) ";
    const std::string tryHelp = "Try 'photo-rename --help' for more information.\n";
    const std::string file = (folder.path() / "DSC_0001.JPG").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outputStart;
        std::string errors; // whole, or its start where it ends in a system's reason
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage, ""},
        {{"--version"}, 0, version, ""},
        {{"--help", "--version"}, 0, usage, ""},
        {{"-h"}, 2, "", "photo-rename: invalid option -- 'h'\n" + tryHelp},
        {{"-nx"}, 2, "", "photo-rename: invalid option -- 'x'\n" + tryHelp},
        {{"--bogus"}, 2, "", "photo-rename: unrecognized option '--bogus'\n" + tryHelp},
        {{"--help=x"},
         2,
         "",
         "photo-rename: option '--help' doesn't allow an argument\n" + tryHelp},
        {{"-n", "--", "-n"}, 2, "", "photo-rename: cannot enter '-n': No such file"},
        {{file}, 2, "", "photo-rename: cannot enter '" + file + "': Not a directory\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        RunResult result = RunProgram(folder.path(), c.arguments, &errors);
        const std::string label = testing::PrintToString(c.arguments);
        EXPECT_EQ(result.status, c.status) << label;
        EXPECT_TRUE(result.output.starts_with(c.outputStart)) << label << result.output;
        EXPECT_EQ(result.output.empty(), c.outputStart.empty()) << label << result.output;
        EXPECT_TRUE(errors.starts_with(c.errors)) << label << errors;
        EXPECT_EQ(errors.empty(), c.errors.empty()) << label << errors;
    }
    EXPECT_EQ(Listing(folder.path()), Names{"DSC_0001.JPG"});
}

// The report in the language the locale asks for, as gettext reads it: the
// first of LANGUAGE (where the locale is not C), LC_ALL, LC_MESSAGES and
// LANG; English where none asks for a language the program has, the
// system's own Chinese texts, exactly, where it asks for Chinese.
TEST(PosixStart, TheReportIsInTheLocalesLanguage) {
    // The locales, built where this system has their sources but not them.
    TempFolder locales;
    for (const char* locale : {"zh_CN", "en_US"}) {
        const std::string build = "localedef --no-archive -i " + std::string(locale) +
                                  " -f UTF-8 '" + (locales.path() / locale).string() +
                                  ".UTF-8' >/dev/null 2>&1";
        if (std::system(build.c_str()) != 0)
            GTEST_SKIP() << "localedef cannot build " << locale << ".UTF-8 (no package locales)";
    }
    SetTimeZone("UTC");
    const std::string english = "Done: 2 photos renamed\n1 more empty file keeps its name\n";
    const std::string chinese = "处理完毕，共重命名了 2 张照片\n另有 1 个空文件保留原名\n";
    struct Case {
        std::vector<std::string> variables;
        const std::string& report;
    };
    const std::vector<Case> cases = {
        {{}, english},
        {{"LANG=C.UTF-8"}, english},
        {{"LANG=en_US.UTF-8"}, english},
        {{"LANG=zh_CN.UTF-8"}, chinese},
        {{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, chinese},
        {{"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, english},
        {{"LC_MESSAGES=zh_CN.UTF-8", "LC_ALL=en_US.UTF-8"}, english},
        {{"LANG=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"}, chinese},
        {{"LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"}, chinese},
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=en"}, english},
        {{"LANGUAGE=zh_CN"}, english}, // the C locale: LANGUAGE is not read
    };
    for (const Case& c : cases) {
        TempFolder folder;
        MakePhoto(folder.path() / "a.jpg", UnixSeconds(2024, 7, 16, 9, 30, 12));
        MakePhoto(folder.path() / "b.jpg", UnixSeconds(2024, 7, 16, 9, 30, 12));
        std::ofstream(folder.path() / "IMG_20200101_000000.jpg").close();
        std::vector<std::string> locale = c.variables;
        locale.push_back("LOCPATH=" + locales.path().string());

        const RunResult result = RunProgram(folder.path(), {}, nullptr, locale);

        EXPECT_EQ(result.output, c.report) << testing::PrintToString(c.variables);
    }
}

// A folder given renames that folder and no other, as if started in it; a
// name that begins with "-" follows "--". Relative to the current folder.
TEST(PosixStart, AFolderGivenIsTheOneRenamed) {
    SetTimeZone("UTC");
    TempFolder start;
    const fs::path photos = start.path() / "-photos";
    fs::create_directory(photos);
    MakePhoto(photos / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    MakePhoto(start.path() / "here.jpg", UnixSeconds(2024, 7, 16, 1, 30, 12));

    RunResult result = RunProgram(start.path(), {"--", "-photos"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, Message(1));
    EXPECT_EQ(Listing(photos), Names{"IMG_20240716_013012.jpg"});
    EXPECT_EQ(Listing(start.path()), (Names{"-photos", "here.jpg"}));
}

// Several folders are each renamed as if alone, each report after the
// folder's name, all relative to the folder the program started in; one that
// cannot be entered is named and the rest renamed; the status is the worst.
TEST(PosixStart, SeveralFoldersAreEachRenamedWithTheirOwnReport) {
    SetTimeZone("UTC");
    TempFolder start;
    for (const char* name : {"2024-07", "2024-08"}) {
        fs::create_directory(start.path() / name);
        MakePhoto(start.path() / name / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    }
    MakePhoto(start.path() / "2024-08" / "DSC_0002.JPG", UnixSeconds(2024, 8, 1, 1, 30, 12));

    std::string errors;
    RunResult result = RunProgram(start.path(), {"2024-07", "missing", "2024-08"}, &errors);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "2024-07:\n" + Message(1) + "\nmissing:\n\n2024-08:\n" + Message(2));
    EXPECT_EQ(errors, "photo-rename: cannot enter 'missing': No such file or directory\n");
    EXPECT_EQ(Listing(start.path() / "2024-07"), Names{"IMG_20240716_013012.jpg"});
    EXPECT_EQ(Listing(start.path() / "2024-08"),
              (Names{"IMG_20240716_013012.jpg", "IMG_20240801_013012.jpg"}));

    // The worst of the statuses where none is a wrong argument: 1, for a
    // folder that cannot be listed (as another user where the tests run as
    // root, who may list any folder).
    MakePhoto(start.path() / "2024-07" / "x.jpg", UnixSeconds(2024, 7, 16, 1, 30, 12));
    fs::permissions(start.path(), fs::perms(0755));
    fs::permissions(start.path() / "2024-07", fs::perms(0777));
    fs::permissions(start.path() / "2024-08", fs::perms(0311));
    RunResult second =
        RunShell("cd '" + start.path().string() + "' && " +
                 (geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
                 PHOTO_RENAME_PROGRAM " 2024-08 2024-07 2>/dev/null");
    fs::permissions(start.path() / "2024-08", fs::perms::owner_all);
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_EQ(Listing(start.path() / "2024-07"),
              (Names{"IMG_20240716_013012.jpg", "IMG_20240716_013012_1.jpg"}));
}

// In a preview's and a verbose run's lines, and on standard error, a name
// holding a control character, " -> " or bytes that are no UTF-8 is quoted
// as a shell reads it, so that every line reads back; others stand as they
// are.
TEST(PosixStart, NamesThatWouldBreakALineAreQuoted) {
    SetTimeZone("UTC");
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    struct Case {
        std::string name, shown;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", "photo.jpg"},
        {"it's 照片.jpg", "it's 照片.jpg"},
        {"a\nb.jpg", "'a'$'\\n''b.jpg'"},
        {"x -> y.jpg", "'x -> y.jpg'"},
        {"\xff\xfe.jpg", "''$'\\377\\376''.jpg'"},
        {"it's\t.jpg", "'it'\\''s'$'\\t''.jpg'"},
        {"\xe6\x88.jpg", "''$'\\346\\210''.jpg'"}, // a character cut short
    };
    for (const Case& c : cases) {
        for (const char* option : {"-n", "-v"}) {
            TempFolder folder;
            MakePhoto(folder.path() / c.name, second);
            RunResult result = RunProgram(folder.path(), {option});
            EXPECT_TRUE(result.output.starts_with(c.shown + " -> IMG_20240716_093012.jpg\n"))
                << c.shown << " " << option << ": " << result.output;
        }
    }
}

// A preview prints each rename the run would make, in the order it would
// make them, and the report of what it would do; the folder stays exactly
// as it was: no rename, no probe, no reservation. The real run then makes
// those renames.
TEST(PosixStart, ADryRunShowsTheRenamesAndChangesNothing) {
    SetTimeZone("UTC");
    TempFolder folder;
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(folder.path() / "DSC_0002.JPG", second, 500'000'000);
    MakePhoto(folder.path() / "DSC_0001.JPG", second);
    MakePhoto(folder.path() / "IMG_20240716_093012_1.jpg", second, 200'000'000);
    MakePhoto(folder.path() / "old.jpg", UnixSeconds(2020, 1, 2, 3, 4, 5));
    // The files, their names and contents, and the folder's own last-write
    // time, which any entry made or removed (a probe) changes.
    const auto state = [&folder] {
        std::vector<std::pair<std::vector<std::string>, std::string>> files;
        for (const auto& [inode, file] : FilesOf(folder.path()))
            files.emplace_back(file.names, file.content);
        struct stat status = {};
        stat(folder.path().c_str(), &status);
        return std::pair(files, status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec);
    };
    const auto before = state();
    const std::string renames = "old.jpg -> IMG_20200102_030405.jpg\n"
                                "DSC_0001.JPG -> IMG_20240716_093012.jpg\n"
                                "DSC_0002.JPG -> IMG_20240716_093012_2.jpg\n";

    std::string errors;
    RunResult preview = RunProgram(folder.path(), {"--dry-run"}, &errors);

    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(preview.output, renames + ReportLine(kWouldRenameText, 3));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(RunProgram(folder.path(), {"-n"}).output, preview.output);

    // A verbose run shows the same renames as it makes them.
    EXPECT_EQ(RunProgram(folder.path(), {"-v"}).output, renames + Message(3));
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240716_093012_2.jpg"), "DSC_0002.JPG");
}

// A folder that may be entered but not listed: as another user where the
// tests run as root, who may list any folder. Standard error says why.
TEST(PosixProgram, AFolderThatCannotBeListedIsReported) {
    TempFolder folder;
    TempFolder elsewhere;
    MakePhoto(folder.path() / "a.jpg", UnixSeconds(2024, 7, 16, 1, 30, 12));
    fs::permissions(folder.path(), fs::perms(0311));
    const std::string asAnotherUser =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const fs::path errors = elsewhere.path() / "errors";

    RunResult result = RunShell("cd '" + folder.path().string() + "' && " + asAnotherUser +
                                PHOTO_RENAME_PROGRAM " 2>'" + errors.string() + "'");

    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(result.output, Message(0) + ReportLine(kUnreadableText));
    EXPECT_EQ(ReadFile(errors), "photo-rename: cannot read the folder: Permission denied\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Listing(folder.path()), Names{"a.jpg"});
}

TEST(PosixProgram, AMessageThatCannotBeWrittenFailsTheRun) {
    SetTimeZone("UTC");
    TempFolder folder;
    MakePhoto(folder.path() / "a.jpg", UnixSeconds(2024, 7, 16, 9, 30, 12));

    // A full output, and a reader that went away before the report.
    const std::string status = (folder.path() / "status.txt").string();
    for (const std::string redirect : {" >/dev/full", " | true"}) {
        RunShell("cd '" + folder.path().string() + "' && { sleep 0.2; " + PHOTO_RENAME_PROGRAM +
                 "; echo $? >'" + status + "'; }" + redirect);

        EXPECT_EQ(ReadFile(status), "1\n") << redirect;
        fs::remove(status);
        EXPECT_EQ(Listing(folder.path()), Names{"IMG_20240716_093012.jpg"});
    }
}

} // namespace

namespace {

// FAT keeps the camera's clock reading, and the kernel's driver makes a
// moment of it with the mount's offset or the kernel's zone. What the test
// gives as the volume: its kind, its mount options, the kernel's zone.
struct Volume {
    static inline long type;
    static inline std::string mountTable; // a file holding the mount table's lines
    static inline int kernelMinutesWest;
    static inline dev_t card; // the one device that is FAT, where a test says so
};

struct VolumeCase {
    const char* name;
    long type;
    const char* mountOptions;
    int kernelMinutesWest;
    std::int64_t storedSeconds; // what the kernel reports for the photo
};

void PrintTo(const VolumeCase& c, std::ostream* out) {
    *out << c.name;
}

class VolumeClockTest : public testing::TestWithParam<VolumeCase> {
  protected:
    void TearDown() override { SetTimeZone("UTC"); }
    SyscallTable syscalls;
};

// A camera in New York reads 2024-07-16 09:30:12 (summer, UTC-4): its moment
// is 13:30:12 UTC. FAT stores the reading; the kernel adds its offset back,
// which in winter (UTC-5) makes it 14:30:12 UTC, an hour off the moment.
constexpr long kFat = 0x4d44;       // the vfat and msdos drivers
constexpr long kExfat = 0x65735546; // FUSE: exfat-fuse
constexpr long kExt4 = 0xef53;
const std::int64_t kClockAsUtc = UnixSeconds(2024, 7, 16, 9, 30, 12);
const std::int64_t kMoment = UnixSeconds(2024, 7, 16, 13, 30, 12);

TEST_P(VolumeClockTest, ThePhotoIsNamedByTheCamerasClock) {
    const VolumeCase& c = GetParam();
    ASSERT_TRUE(SetTimeZone("America/New_York"));
    TempFolder folder, tables;
    MakePhoto(folder.path() / "DSC_0001.JPG", c.storedSeconds);

    struct stat status;
    ASSERT_EQ(stat(folder.path().c_str(), &status), 0);
    Volume::type = c.type;
    Volume::kernelMinutesWest = c.kernelMinutesWest;
    Volume::mountTable = (tables.path() / "mountinfo").string();
    // Another FAT volume first, mounted with its own offset: only the
    // folder's device counts.
    std::ofstream(Volume::mountTable)
        << "40 1 0:999 / /media/other rw - vfat /dev/sdc1 rw,tz=UTC\n"
        << "41 1 " << major(status.st_dev) << ":" << minor(status.st_dev)
        << " / /media/card rw,nosuid - " << (c.type == kFat ? "vfat" : "ext4") << " /dev/sdb1 "
        << c.mountOptions << "\n";
    syscalls.Hook<&PosixSyscalls::statfs>([](const char* path, struct statfs* volume) {
        const int result = statfs(path, volume);
        volume->f_type = Volume::type;
        return result;
    });
    syscalls.Hook<&PosixSyscalls::kernelTimeZone>([](struct timezone* zone) {
        *zone = {Volume::kernelMinutesWest, 0};
        return 0;
    });
    syscalls.Hook<&PosixSyscalls::openMountTable>(
        [] { return open(Volume::mountTable.c_str(), O_RDONLY); });

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
    EXPECT_EQ(Listing(folder.path()), Names{"IMG_20240716_093012.jpg"});
}

const char* const kCardOptions = "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii";

// A FAT card mounted into a folder of another volume (here a memory file
// system standing for the card, in a folder on the disk): the card's own
// volume decides, not the disk's. Needs root to mount.
TEST_F(VolumeClockTest, AFatCardMountedIntoAFolderIsNamedByTheCamerasClock) {
    ASSERT_TRUE(SetTimeZone("America/New_York"));
    TempFolder folder, tables;
    const fs::path card = folder.path() / "card";
    fs::create_directory(card);
    if (mount("card", card.c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    struct Unmount {
        const fs::path& point;
        ~Unmount() { umount2(point.c_str(), MNT_DETACH); }
    } unmount{card};
    MakePhoto(card / "DSC_0001.JPG", kClockAsUtc + 5 * 3600);
    struct stat status;
    ASSERT_EQ(stat(card.c_str(), &status), 0);
    Volume::kernelMinutesWest = 300;
    Volume::card = status.st_dev;
    Volume::mountTable = (tables.path() / "mountinfo").string();
    std::ofstream(Volume::mountTable)
        << "41 1 " << major(status.st_dev) << ":" << minor(status.st_dev) << " / " << card.string()
        << " rw - vfat /dev/sdb1 " << kCardOptions << "\n";
    // The card alone is FAT, not the folder it is mounted into, though that
    // may be a memory file system too.
    syscalls.Hook<&PosixSyscalls::statfs>([](const char* path, struct statfs* volume) {
        struct stat of;
        const int result = statfs(path, volume);
        if (stat(path, &of) == 0 && of.st_dev == Volume::card) volume->f_type = kFat;
        return result;
    });
    syscalls.Hook<&PosixSyscalls::kernelTimeZone>([](struct timezone* zone) {
        *zone = {Volume::kernelMinutesWest, 0};
        return 0;
    });
    syscalls.Hook<&PosixSyscalls::openMountTable>(
        [] { return open(Volume::mountTable.c_str(), O_RDONLY); });

    EXPECT_EQ(RunInFolder(card).output, Message(1));
    EXPECT_EQ(Listing(card), Names{"IMG_20240716_093012.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    InNewYork, VolumeClockTest,
    testing::Values(
        VolumeCase{"FatRenamedInWinter", kFat, kCardOptions, 300, kClockAsUtc + 5 * 3600},
        VolumeCase{"FatRenamedInSummer", kFat, kCardOptions, 240, kClockAsUtc + 4 * 3600},
        VolumeCase{"FatMountedWithItsOffset", kFat, "rw,time_offset=-300", 0,
                   kClockAsUtc + 5 * 3600},
        VolumeCase{"FatMountedInUtc", kFat, "rw,tz=UTC", 300, kClockAsUtc},
        // The moment itself: the offset in force at the photo's moment.
        VolumeCase{"ExfatInWinter", kExfat, "rw", 300, kMoment},
        VolumeCase{"Ext4InWinter", kExt4, "rw", 300, kMoment}),
    [](const testing::TestParamInfo<VolumeCase>& param) { return std::string(param.param.name); });

// The descriptors this process holds.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A run closes every descriptor it opens: the folder's, the lock's, the
// probe's and its listings', each reservation's, the preview's listing. One
// left open a run (of many, in one process on a phone's copy tool) runs out.
TEST(PosixLayer, ARunLeavesNoDescriptorOpen) {
    SetTimeZone("UTC");
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    for (const bool byReservations : {false, true}) {
        for (const bool preview : {false, true}) {
            TempFolder folder;
            for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
                MakePhoto(folder.path() / name, second);
            MakePhoto(folder.path() / "img_20240716_093012_5.JPG", second - 3600);
            SyscallTable syscalls;
            if (byReservations)
                syscalls.Hook<&PosixSyscalls::renameNoReplace>([](const char*, const char*) {
                    errno = EINVAL;
                    return -1;
                });
            const fs::path home = fs::current_path();
            fs::current_path(folder.path());
            const int before = OpenDescriptors();
            testing::internal::CaptureStdout();
            const int status = RenamePhotosOfCurrentFolder({.dryRun = preview});
            testing::internal::GetCapturedStdout();
            const int after = OpenDescriptors();
            fs::current_path(home);

            const std::string what =
                std::string(byReservations ? "by reservations" : "no-replace") +
                (preview ? ", a preview" : ", a run");
            EXPECT_EQ(status, 0) << what;
            EXPECT_EQ(after, before) << what;
        }
    }
}

} // namespace
