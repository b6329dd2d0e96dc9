// What only Windows does to a run: files held open, 8.3 short names, names
// outside the system code page.
#include "naming/naming.h"
#include "platform/win32.h"
#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <future>
#include <thread>
#include <utility>

namespace {

using Names = std::vector<std::string>;

// The current folder of a new process must fit a MAX_PATH buffer with its
// closing separator.
constexpr std::size_t kDeepestStartFolder = MAX_PATH - 2;

class WindowsRunTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("UTC"); }
    fs::path In(const std::string& name) const { return folder.path() / PathFromUtf8(name); }

    TempFolder folder;
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
};

TEST_F(WindowsRunTest, APhotoHeldOpenWithoutDeleteSharingIsReportedAndTheRestRenamed) {
    MakePhoto(In("a.jpg"), second);
    MakePhoto(In("b.jpg"), UnixSeconds(2023, 1, 2, 3, 4, 5));
    // As an image viewer holds the photo it shows.
    HANDLE viewer = CreateFileW(In("b.jpg").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);

    RunResult result = RunInFolder(folder.path());
    CloseHandle(viewer);

    EXPECT_EQ(result.output, Message(1, 1));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Listing(folder.path()), (Names{"IMG_20240716_093012.jpg", "b.jpg"}));
    EXPECT_EQ(RunInFolder(folder.path()).output, Message(1));
}

TEST_F(WindowsRunTest, ALongNameWhoseShortNameMatchesIsNoPhoto) {
    // "scan.jpgx" has the short name "SCAN~1.JPG" where the file system
    // makes them; Wine matches "*.jpg" against one too.
    for (const char* name : {"scan.jpgx", "x.jpgx", "holiday.jpeg"})
        MakePhoto(In(name), second);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(0));
    EXPECT_EQ(Listing(folder.path()), (Names{"holiday.jpeg", "scan.jpgx", "x.jpgx"}));
}

TEST_F(WindowsRunTest, NamesOutsideTheCodePageAreRenamed) {
    // Neither name fits this process's code page, nor the program's: the
    // wide-character calls carry them.
    ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8));
    MakePhoto(In("照片.jpg"), second);
    MakePhoto(In("Фото.JPG"), second);

    EXPECT_EQ(RunInFolder(folder.path()).output, Message(2));
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}));
    const std::string contents =
        ReadFile(In("IMG_20240716_093012.jpg")) + ReadFile(In("IMG_20240716_093012_1.jpg"));
    EXPECT_NE(contents.find("照片.jpg"), std::string::npos);
    EXPECT_NE(contents.find("Фото.JPG"), std::string::npos);
}

// Paths past MAX_PATH: from a folder as deep as a process may start in, a
// photo's path with its new name runs to about 285 characters. The depths
// are the folder's length in characters, whatever the length of the
// temporary folder they start from.
TEST_F(WindowsRunTest, RenamesPhotosWhosePathsPassMaxPath) {
    for (std::size_t depth :
         {std::size_t{223}, std::size_t{224}, std::size_t{255}, kDeepestStartFolder}) {
        fs::path deep = folder.path() / "deep";
        if (deep.native().size() + 2 > depth) continue;
        // Whole 40-character steps while more than one step and a
        // one-character last name remain.
        while (depth - deep.native().size() > 42)
            deep /= std::string(40, 'd');
        deep /= std::string(depth - deep.native().size() - 1, 'e');
        ASSERT_EQ(deep.native().size(), depth);
        fs::create_directories(deep);
        MakePhoto(deep / "a.jpg", second);
        MakePhoto(deep / "b.jpg", second);

        EXPECT_EQ(RunProgram(deep).output, Message(2)) << depth;
        EXPECT_EQ(Listing(deep), (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}))
            << depth;
        fs::remove_all(folder.path() / "deep");
    }
}

// Names of DOS devices, which a camera, a Mac or Linux can write onto a card,
// are photos like any other. The tests make them through the long form too.
TEST_F(WindowsRunTest, PhotosNamedLikeDevicesAreRenamed) {
    const std::wstring longForm = L"\\\\?\\" + folder.path().wstring() + L"\\";
    const wchar_t* const devices[] = {L"CON.jpg", L"nul.JPG", L"COM1.jpg", L"AUX .jpg"};
    for (const wchar_t* name : devices)
        std::ofstream(fs::path(longForm + name)) << "device";
    MakePhoto(In("a.jpg"), second);
    for (const wchar_t* name : devices)
        ASSERT_TRUE(SetWriteTime(longForm + name, second)) << Utf8(name);

    RunResult result = RunInFolder(folder.path());

    EXPECT_EQ(result.output, Message(5));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        Listing(folder.path()),
        (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg", "IMG_20240716_093012_2.jpg",
               "IMG_20240716_093012_3.jpg", "IMG_20240716_093012_4.jpg"}));
    // Where they were not renamed, only the long form removes them: the
    // folder's own clean-up would open the devices.
    for (const wchar_t* name : devices)
        DeleteFileW((longForm + name).c_str());
}

// A folder dropped onto the program arrives as an argument: nothing is
// renamed, and the box says the program takes none.
TEST_F(WindowsRunTest, AnArgumentIsRefusedBeforeAnyRename) {
    MakePhoto(In("a.jpg"), second);
    TempFolder other;

    RunResult result = RunProgram(folder.path(), {Utf8(other.path())});

    EXPECT_EQ(result.output, "本程序不接受参数，请将它放在照片所在的文件夹中双击运行\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(Listing(folder.path()), Names{"a.jpg"});
}

// The folder's prefix is its long form whichever form the process was
// started in: a drive path, the long form, or the device form a parent may
// hand over ("\\.\C:\...", which is no share named ".").
TEST(CurrentFolderPrefix, IsTheLongFormOfEveryFormOfTheFolder) {
    TempFolder folder;
    const std::wstring path = folder.path().wstring();
    const fs::path home = fs::current_path();
    for (const std::wstring& form : {path, L"\\\\?\\" + path, L"\\\\.\\" + path}) {
        ASSERT_TRUE(SetCurrentDirectoryW(form.c_str())) << Utf8(fs::path(form));
        EXPECT_EQ(CurrentFolderPrefix(), L"\\\\?\\" + path + L"\\") << Utf8(fs::path(form));
    }
    fs::current_path(home);
}

// The folder's spelling through Wine's drive Z:, which maps the Unix root,
// or none where the system is no Wine.
std::wstring WineUnixDriveSpelling(const std::wstring& path) {
    using UnixFileName = char* (*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr) return {};
    char* const unixPath = unixFileName(path.c_str());
    if (unixPath == nullptr) return {};
    std::wstring spelling = L"Z:" + PathFromUtf8(unixPath).wstring();
    HeapFree(GetProcessHeap(), 0, unixPath);
    for (wchar_t& c : spelling)
        if (c == L'/') c = L'\\';
    return spelling;
}

// Two spellings of one folder are one folder to the lock: its drive path, its
// 8.3 short path and, under Wine, the path through the drive that maps the
// Unix root (as a mapped drive and its share are on Windows). A second run
// waits while the first holds the folder, and goes on once the first lets go.
TEST(FolderLockUnderTwoSpellings, TheSecondRunWaitsForTheFirst) {
    TempFolder folder;
    const std::wstring path = folder.path().wstring() + L"\\ein langer Ordnername";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    std::array<wchar_t, MAX_PATH> shortPath{};
    ASSERT_GT(GetShortPathNameW(path.c_str(), shortPath.data(), MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortPath.data()), path);
    std::vector<std::pair<std::wstring, std::wstring>> pairs = {{path, shortPath.data()}};
    if (const std::wstring unixDrive = WineUnixDriveSpelling(path); !unixDrive.empty())
        pairs.insert(pairs.end(), {{path, unixDrive}, {unixDrive, shortPath.data()}});

    const auto prefixOf = [](const std::wstring& spelling) {
        return L"\\\\?\\" + spelling + L"\\";
    };
    for (const auto& [first, second] : pairs) {
        const std::string where = Utf8(fs::path(first)) + " then " + Utf8(fs::path(second));
        const FolderLock held = LockCurrentFolder(prefixOf(first));
        ASSERT_EQ(held.state, FolderLock::Held) << where;
        std::atomic<bool> released = false;
        auto waiting = std::async(std::launch::async, [&, second = second] {
            const FolderLock lock = LockCurrentFolder(prefixOf(second));
            const bool afterRelease = released;
            UnlockFolder(prefixOf(second), lock);
            return std::pair(lock.state, afterRelease);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        released = true;
        UnlockFolder(prefixOf(first), held);
        const auto [state, afterRelease] = waiting.get();
        EXPECT_EQ(state, FolderLock::Held) << where;
        EXPECT_TRUE(afterRelease) << where << ": both held the folder at once";
    }
}

// Double-clicked inside a zip, an archiver extracts the program into a
// folder of its own directly under the temporary folder and starts it there:
// it renames nothing and says to copy it out first. Every other folder is
// renamed: a folder of the user's under the temporary folder, the temporary
// folder itself, and any folder where the temporary folder is the profile
// (neither TMP nor TEMP set) or a drive's root.
TEST(StartedInsideAZip, OnlyAnArchiversFolderUnderTheTemporaryOneIsRefused) {
    TempFolder temporary;
    const std::string temp = Utf8(temporary.path());
    std::array<wchar_t, MAX_PATH> profile{};
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile.data(), MAX_PATH), 0u);
    const std::vector<std::string> tempThere = {"TMP=" + temp, "TEMP=" + temp};
    const std::vector<std::string> noTemp = {"TMP=", "TEMP="};
    const std::vector<std::string> rootTemp = {"TMP=C:\\", "TEMP=C:\\"};
    struct Case {
        const char* label;
        fs::path folder;
        std::vector<std::string> environment;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Explorer", temporary.path() / "Temp1_photos.zip", tempThere, true},
        {"OlderExplorer", temporary.path() / "Temporary Directory 1 for photos.zip", tempThere,
         true},
        {"SevenZip", temporary.path() / "7zO4C1A2B3D", tempThere, true},
        {"WinRar", temporary.path() / "Rar$EXa1234.5678", tempThere, true},
        {"UsersFolderUnderTemp", temporary.path() / PathFromUtf8("我的照片"), tempThere, false},
        {"TempItself", temporary.path(), tempThere, false},
        {"DeeperUnderAnExtraction", temporary.path() / "Temp1_photos.zip" / "photos", tempThere,
         false},
        {"NoTempProfilesPictures", fs::path(profile.data()) / "Pictures" / "photo-rename 2024-08",
         noTemp, false},
        {"NoTempProfilesOwn", fs::path(profile.data()) / "Temp1_photo-rename.zip", noTemp, false},
        {"TempARoot", "C:\\Temp1_photo-rename.zip", rootTemp, false},
    };
    const std::int64_t second = UnixSeconds(2024, 8, 1, 0, 0, 0);
    for (const Case& c : cases) {
        fs::create_directories(c.folder);
        MakePhoto(c.folder / "a.jpg", second);

        const RunResult result = RunProgramCopiedInto(c.folder, c.environment);

        EXPECT_EQ(result.output, c.refused ? ReportLine(kInsideAZipText) : Message(1)) << c.label;
        EXPECT_EQ(result.status, c.refused ? 2 : 0) << c.label;
        EXPECT_EQ(fs::exists(c.folder / "a.jpg"), c.refused) << c.label;
        if (!c.folder.string().starts_with(temporary.path().string())) fs::remove_all(c.folder);
    }
}

// Every reparse point that stands for another name is a link, and no photo:
// a symbolic link, a junction, a WSL link, an NFS link; a cloud file's
// placeholder and a deduplicated file are files. (Wine makes none of the
// rarer ones: the listing's entries are made here.)
TEST(IsLink, EveryNameSurrogateIsALink) {
    struct Case {
        DWORD attributes;
        DWORD tag;
        bool link;
    };
    constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
    const Case cases[] = {
        {kReparse, IO_REPARSE_TAG_SYMLINK, true},
        {kReparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, true},
        {kReparse, 0xA000001D, true},  // IO_REPARSE_TAG_LX_SYMLINK, WSL's
        {kReparse, 0x80000014, true},  // IO_REPARSE_TAG_NFS
        {kReparse, 0xA0000027, true},  // IO_REPARSE_TAG_WCI_LINK, a container's
        {kReparse, 0x9000001A, false}, // IO_REPARSE_TAG_CLOUD_1, OneDrive's placeholder
        {kReparse, 0x80000013, false}, // IO_REPARSE_TAG_DEDUP
        {FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK, false}, // no reparse point at all
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW found = {};
        found.dwFileAttributes = c.attributes;
        found.dwReserved0 = c.tag;
        EXPECT_EQ(IsLink(found), c.link) << std::hex << c.tag;
    }
}

// A change of letter case that the system refuses ("access denied", as a
// read-only file on some servers answers) is a refusal: the photo keeps its
// name and number, and is reported; it is not sent to the next number, as a
// taken name is. (Wine never refuses so: MoveFileW answers here.) A name
// pending deletion, whose look is refused too, is taken.
TEST(RefusedRename, ACaseChangeRefusedIsARefusalAndANamePendingDeletionIsTaken) {
    TempFolder folder;
    const NameString prefix = folder.path().wstring() + L"\\";
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    SetTimeZone("UTC");
    MakePhoto(folder.path() / "img_20240716_093012_2.JPG", second);
    const auto system = moveFile;
    moveFile = [](const wchar_t*, const wchar_t*) -> BOOL {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    MoveOutcome failure = MoveResult::Done;
    const RenameResult caseChange = RenamePhoto(
        prefix, L"img_20240716_093012_2.JPG",
        {LocalSecondOf(FileTimeFromUnix(second), {}).value(), 2}, LearnMedium(prefix), failure);
    moveFile = system;
    EXPECT_EQ(caseChange, RenameResult::Failed);
    EXPECT_EQ(failure.result, MoveResult::Denied);

    // A photo deleted while another program holds it open is pending
    // deletion until that program closes it.
    const fs::path pending = folder.path() / "IMG_20240716_093012.jpg";
    MakePhoto(pending, second);
    const HANDLE held = CreateFileW(pending.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeleteFileW(pending.c_str()));
    MakePhoto(folder.path() / "a.jpg", second);
    const RenameResult ontoPending =
        RenamePhoto(prefix, L"a.jpg", {LocalSecondOf(FileTimeFromUnix(second), {}).value(), 0},
                    LearnMedium(prefix), failure);
    const DWORD lookAtPending = GetFileAttributesW(pending.c_str());
    CloseHandle(held);
    if (lookAtPending != INVALID_FILE_ATTRIBUTES && ontoPending == RenameResult::Renamed)
        GTEST_SKIP() << "this system removes a name at once, though a program holds it open";
    EXPECT_EQ(ontoPending, RenameResult::Taken);
}

// Windows XP has one rule of the zone, today's, for every year: without the
// rule of each year, a photo of March 2006 in New York is named by today's,
// an hour later than the rule of 2006 says.
TEST(YearRuleInNewYork, WithoutTheRuleOfEachYearTodaysServes) {
    const FileTime march2006 = FileTimeFromUnix(UnixSeconds(2006, 3, 20, 12, 0, 0));
    const TimeZoneForYearCall system = timeZoneForYear;
    timeZoneForYear = nullptr;
    EXPECT_EQ(Utf8(FileTimeToPhotoName(march2006)), "IMG_20060320_080000.jpg");
    timeZoneForYear = system;
    EXPECT_NE(system, nullptr) << "this Windows has no rule per year";
    EXPECT_EQ(Utf8(FileTimeToPhotoName(march2006)), "IMG_20060320_070000.jpg");
}

// Each year's rule holds for the local times of its year. Near New Year a
// zone whose offset changed there gives two readings, one by each year's
// rule, each in its own year: the one of the year other than UTC's is the
// local time. Rules as Windows keeps them: west of UTC, summer time from the
// last Sunday of December on in the later year (Buenos Aires, 2006 to 2007);
// east of UTC, a new standard offset from the later year on (Casablanca,
// 2018 to 2019); and a zone whose rule never changed.
struct NewYearCase {
    const char* label;
    int earlierYear;
    int bias[2];      // minutes west of UTC, of the earlier year and the later one
    bool summer[2];   // summer time from the last Sunday of December to mid-March
    std::int64_t utc; // the moment
    const char* name;
};

const NewYearCase kNewYearCases[] = {
    {"WestLastHourOfTheOldYear",
     2006,
     {180, 180},
     {false, true},
     UnixSeconds(2007, 1, 1, 2, 30, 0),
     "IMG_20061231_233000.jpg"},
    {"EastFirstHourOfTheNewYear",
     2018,
     {0, -60},
     {false, false},
     UnixSeconds(2018, 12, 31, 23, 30, 0),
     "IMG_20190101_003000.jpg"},
    {"WestSteady",
     2023,
     {180, 180},
     {false, false},
     UnixSeconds(2024, 1, 1, 2, 30, 0),
     "IMG_20231231_233000.jpg"},
    {"EastSteady",
     2024,
     {-480, -480},
     {false, false},
     UnixSeconds(2024, 12, 31, 16, 30, 0),
     "IMG_20250101_003000.jpg"},
    {"MidYear",
     2006,
     {180, 180},
     {false, true},
     UnixSeconds(2007, 7, 16, 12, 30, 12),
     "IMG_20070716_093012.jpg"},
};

// The rules of case `Case`: the earlier of its two years, and every year
// after it, by the later one. One function per case, as the program keeps
// the rules of the call it asked.
template <int Case>
BOOL WINAPI RuleOfCase(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION*, TIME_ZONE_INFORMATION* rule) {
    const NewYearCase& c = kNewYearCases[Case];
    const int later = year > c.earlierYear ? 1 : 0;
    *rule = {};
    rule->Bias = c.bias[later];
    if (c.summer[later]) {
        rule->DaylightBias = -60;
        rule->DaylightDate = {0, 12, 0, 5, 0, 0, 0, 0}; // the last Sunday of December, 00:00
        rule->StandardDate = {0, 3, 0, 3, 0, 0, 0, 0};  // the third Sunday of March, 00:00
    }
    return TRUE;
}

TEST(YearRuleAtNewYear, TheRuleOfTheLocalYearNamesThePhoto) {
    const TimeZoneForYearCall system = timeZoneForYear;
    const TimeZoneForYearCall rules[] = {RuleOfCase<0>, RuleOfCase<1>, RuleOfCase<2>, RuleOfCase<3>,
                                         RuleOfCase<4>};
    static_assert(std::size(rules) == std::size(kNewYearCases));
    for (std::size_t i = 0; i < std::size(kNewYearCases); ++i) {
        timeZoneForYear = rules[i];
        EXPECT_EQ(Utf8(FileTimeToPhotoName(FileTimeFromUnix(kNewYearCases[i].utc))),
                  kNewYearCases[i].name)
            << kNewYearCases[i].label;
    }
    timeZoneForYear = system;
}

// The zone-years where the rule of the UTC year names a photo near New Year
// in the wrong year, as Windows' own zones keep their rules (each asked by
// its key, so that one process sees them all): west of UTC the last hour of
// 31 December, east of UTC the first hour of 1 January. The right names are
// the zone database's (`TZ=<zone> date`).
struct RealNewYearCase {
    const wchar_t* windowsZone;
    const char* database; // the zone database's name, for the reader
    int localYear;
    std::int64_t utc;
    const char* name;
};

const RealNewYearCase kRealNewYearCases[] = {
    {L"Argentina Standard Time", "America/Argentina/Buenos_Aires", 2006,
     UnixSeconds(2007, 1, 1, 2, 30, 0), "IMG_20061231_233000.jpg"},
    {L"Bahia Standard Time", "America/Bahia", 2010, UnixSeconds(2011, 1, 1, 2, 30, 0),
     "IMG_20101231_233000.jpg"},
    {L"Central Brazilian Standard Time", "America/Cuiaba", 2003, UnixSeconds(2004, 1, 1, 3, 30, 0),
     "IMG_20031231_233000.jpg"},
    {L"Cuba Standard Time", "America/Havana", 2003, UnixSeconds(2004, 1, 1, 4, 30, 0),
     "IMG_20031231_233000.jpg"},
    {L"Eastern Standard Time (Mexico)", "America/Cancun", 2014, UnixSeconds(2015, 1, 1, 5, 30, 0),
     "IMG_20141231_233000.jpg"},
    {L"Montevideo Standard Time", "America/Montevideo", 2003, UnixSeconds(2004, 1, 1, 2, 30, 0),
     "IMG_20031231_233000.jpg"},
    {L"Samoa Standard Time", "Pacific/Apia", 2009, UnixSeconds(2010, 1, 1, 10, 30, 0),
     "IMG_20091231_233000.jpg"},
    {L"Tocantins Standard Time", "America/Araguaina", 2011, UnixSeconds(2012, 1, 1, 2, 30, 0),
     "IMG_20111231_233000.jpg"},
    {L"Turks And Caicos Standard Time", "America/Grand_Turk", 2014,
     UnixSeconds(2015, 1, 1, 4, 30, 0), "IMG_20141231_233000.jpg"},
    {L"Yukon Standard Time", "America/Whitehorse", 2019, UnixSeconds(2020, 1, 1, 7, 30, 0),
     "IMG_20191231_233000.jpg"},
    {L"Morocco Standard Time", "Africa/Casablanca", 2019, UnixSeconds(2018, 12, 31, 23, 30, 0),
     "IMG_20190101_003000.jpg"},
    {L"Sri Lanka Standard Time", "Asia/Colombo", 2000, UnixSeconds(1999, 12, 31, 18, 0, 0),
     "IMG_20000101_000000.jpg"},
    {L"Tonga Standard Time", "Pacific/Tongatapu", 2000, UnixSeconds(1999, 12, 31, 10, 30, 0),
     "IMG_20000101_003000.jpg"},
    {L"Samoa Standard Time", "Pacific/Apia", 2012, UnixSeconds(2011, 12, 31, 23, 30, 0),
     "IMG_20120101_133000.jpg"},
};

TimeZoneForYearCall systemRuleOfYear = nullptr;

// The system's rule of case `Case`'s zone; one function per case, as the
// program keeps the rules of the call it asked.
template <int Case>
BOOL WINAPI RuleOfRealZone(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION*,
                           TIME_ZONE_INFORMATION* rule) {
    DYNAMIC_TIME_ZONE_INFORMATION zone = {};
    wcsncpy(zone.TimeZoneKeyName, kRealNewYearCases[Case].windowsZone,
            std::size(zone.TimeZoneKeyName) - 1);
    return systemRuleOfYear(year, &zone, rule);
}

// Whether the system keeps a rule of its own for `year` in the zone.
bool KeepsTheRuleOfYear(const wchar_t* windowsZone, int year) {
    const std::wstring key =
        std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\") +
        windowsZone + L"\\Dynamic DST";
    DWORD first = 0, last = 0, size = sizeof first;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"FirstEntry", RRF_RT_REG_DWORD, nullptr,
                     &first, &size) != ERROR_SUCCESS)
        return false;
    size = sizeof last;
    return RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"LastEntry", RRF_RT_REG_DWORD, nullptr,
                        &last, &size) == ERROR_SUCCESS &&
           first <= static_cast<DWORD>(year) && static_cast<DWORD>(year) <= last;
}

template <std::size_t... Case>
constexpr std::array<TimeZoneForYearCall, sizeof...(Case)>
RealZoneRules(std::index_sequence<Case...>) {
    return {RuleOfRealZone<Case>...};
}

TEST(YearRuleAtNewYear, RealZonesAreNamedByTheRuleOfTheLocalYear) {
    const TimeZoneForYearCall system = timeZoneForYear;
    ASSERT_NE(system, nullptr) << "this Windows has no rule per year";
    systemRuleOfYear = system;
    const auto rules = RealZoneRules(std::make_index_sequence<std::size(kRealNewYearCases)>());
    int checked = 0;
    for (std::size_t i = 0; i < std::size(kRealNewYearCases); ++i) {
        const RealNewYearCase& c = kRealNewYearCases[i];
        // Where the system keeps no rule of that year, it has none to choose.
        if (!KeepsTheRuleOfYear(c.windowsZone, c.localYear)) continue;
        ++checked;
        timeZoneForYear = rules[i];
        EXPECT_EQ(Utf8(FileTimeToPhotoName(FileTimeFromUnix(c.utc))), c.name)
            << c.database << " " << c.localYear;
    }
    timeZoneForYear = system;
    if (checked == 0) GTEST_SKIP() << "the system keeps no rule of these years";
    RecordProperty("zone-years checked", checked);
}

// A volume the Mount Manager does not know (Dokan and WinFsp file systems,
// RAM disks) has no mount point to ask: the open folder names its file
// system, so that a FAT volume there is still named by the camera's clock.
TEST(FileSystemOfFolder, IsAskedOfTheOpenFolderWhereNoMountPointIsKnown) {
    TempFolder folder;
    const NameString prefix = L"\\\\?\\" + folder.path().wstring() + L"\\";
    const NameString named = FileSystemOfFolder(prefix);
    ASSERT_FALSE(named.empty());
    const auto system = volumePathName;
    volumePathName = [](const wchar_t*, wchar_t*, DWORD) -> BOOL {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    };
    EXPECT_EQ(FileSystemOfFolder(prefix), named);
    volumePathName = system;
}

} // namespace
