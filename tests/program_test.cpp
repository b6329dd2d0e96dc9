// The program as a user starts it.
#include "support.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

class ProgramTest : public testing::Test {
  protected:
    void SetUp() override { SetTimeZone("Asia/Shanghai"); }
    TempFolder folder;
};

TEST_F(ProgramTest, ShowsTheMessageAsUtf8Bytes) {
    MakePhoto(folder.path() / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    MakePhoto(folder.path() / "DSC_0002.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));

    RunResult result = RunProgram(folder.path());

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "\xE5\xA4\x84\xE7\x90\x86\xE5\xAE\x8C\xE6\xAF\x95\xEF\xBC\x8C\xE5\x85"
                             "\xB1\xE9\x87\x8D\xE5\x91\xBD\xE5\x90\x8D\xE4\xBA\x86\x20"
                             "2"
                             "\x20\xE5\xBC\xA0\xE7\x85\xA7\xE7\x89\x87\n");
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}));
}

TEST_F(ProgramTest, AnyArgumentIsRefusedBeforeAnyRename) {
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

// Paths are built in 260-byte buffers; deeper folders use relative names.
TEST_F(ProgramTest, RenamesInFoldersDeeperThanThePathBuffers) {
    for (std::size_t depth : {230, 255, 300, 600}) {
        fs::path deep = folder.path();
        while (deep.string().size() < depth)
            deep /= std::string(40, 'd');
        fs::create_directories(deep);
        MakePhoto(deep / "a.jpg", UnixSeconds(2024, 7, 16, 1, 30, 12));
        MakePhoto(deep / "b.jpg", UnixSeconds(2024, 7, 16, 1, 30, 12));

        RunResult result = RunProgram(deep);

        EXPECT_EQ(result.output, Message(2)) << deep.string().size();
        EXPECT_EQ(Listing(deep), (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}))
            << deep.string().size();
        fs::remove_all(folder.path() / std::string(40, 'd'));
    }
}

} // namespace
