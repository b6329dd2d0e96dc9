// The POSIX layer's own choices, and faults made through its system-call table.
#include "naming/naming.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using Names = std::vector<std::string>;

// Replaces the layer's system calls for one test.
class SyscallFaultTest : public testing::Test {
  protected:
    void SetUp() override {
        SetTimeZone("UTC");
        saved = posixSyscalls;
    }
    void TearDown() override { posixSyscalls = saved; }

    static int RenameWithoutNoReplace(const char*, const char*) {
        errno = EINVAL;
        return -1;
    }

    static inline PosixSyscalls saved;
    TempFolder folder;
};

TEST_F(SyscallFaultTest, WithoutANoReplaceRenameHardLinksStillReplaceNothing) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    for (const char* name : {"IMG_20240716_093012.jpg", "a.jpg", "b.jpg"})
        MakePhoto(folder.path() / name, second);
    fs::create_directory(folder.path() / "album.jpg");
    ASSERT_TRUE(SetWriteTime(folder.path() / "album.jpg", second));
    posixSyscalls.renameNoReplace = RenameWithoutNoReplace;

    RunResult result = RunInFolder(folder.path());

    // A directory cannot be hard-linked, so it keeps its name.
    EXPECT_EQ(result.output, Message(2, 1));
    EXPECT_EQ(Listing(folder.path()), (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg",
                                             "IMG_20240716_093012_2.jpg", "album.jpg"}));
    EXPECT_EQ(ReadFile(folder.path() / "IMG_20240716_093012.jpg"), "IMG_20240716_093012.jpg");
}

TEST(PosixLayer, ACurrentDirectoryTooLongForTheBufferLeavesItAlone) {
    char buffer[4] = {};
    DWORD needed = GetCurrentDirectoryA(sizeof buffer, buffer);
    EXPECT_EQ(needed, fs::current_path().string().size() + 1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(4, '\0'));
}

TEST(PosixLayer, TheSearchIgnoresLetterCase) {
    TempFolder folder;
    for (const char* name : {"a.jpg", "B.JPG", "c.Jpg", "d.jpeg", "e.jpg.txt"})
        MakePhoto(folder.path() / name, 0);
    WIN32_FIND_DATAA found = {};
    Names names;
    HANDLE search = FindFirstFileA((folder.path() / "*.jpg").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"B.JPG", "a.jpg", "c.Jpg"}));
}

TEST(PosixLayer, FileTimesKeepTheirHundredNanoseconds) {
    TempFolder folder;
    MakePhoto(folder.path() / "a.jpg", UnixSeconds(2024, 7, 16, 9, 30, 12), 123'456'789);
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA((folder.path() / "*.jpg").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    FILETIME expected = FileTimeFromUnix(UnixSeconds(2024, 7, 16, 9, 30, 12), 123'456'700);
    EXPECT_EQ(found.ftLastWriteTime.dwLowDateTime, expected.dwLowDateTime);
    EXPECT_EQ(found.ftLastWriteTime.dwHighDateTime, expected.dwHighDateTime);
}

} // namespace
