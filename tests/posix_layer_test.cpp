// The POSIX layer's own choices, and how the Linux program starts.
#include "support.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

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

TEST(PosixStart, AnyArgumentIsRefusedBeforeAnyRename) {
    SetTimeZone("UTC");
    TempFolder folder;
    MakePhoto(folder.path() / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    TempFolder other;
    for (const std::string& argument : {std::string("--help"), other.path().string()}) {
        std::string errors;
        RunResult result = RunProgram(folder.path(), {argument}, &errors);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(errors.find("usage: photo-rename"), std::string::npos);
    }
    EXPECT_EQ(Listing(folder.path()), Names{"DSC_0001.JPG"});
}

} // namespace
