// The program as a user starts it.
#include "support.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// Tests run at UTC+8 on a temporary folder of their own, so a photo written at 01:30:12 UTC has to
// end up named 09:30:12.
class ProgramInShanghaiTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SetTimeZone("Asia/Shanghai")); }
    TempFolder folder;
};

TEST_F(ProgramInShanghaiTest, ShowsTheMessageAsUtf8Bytes) {
    MakePhoto(folder.path() / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    MakePhoto(folder.path() / "DSC_0002.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));

    RunResult result = RunProgram(folder.path());

    EXPECT_EQ(result.status, 0);
    // The 2 stands in a literal of its own because a hex escape takes in every hex digit that
    // follows: \x20 and 2 written together would read as \x202.
    EXPECT_EQ(result.output, "\xE5\xA4\x84\xE7\x90\x86\xE5\xAE\x8C\xE6\xAF\x95\xEF\xBC\x8C\xE5\x85"
                             "\xB1\xE9\x87\x8D\xE5\x91\xBD\xE5\x90\x8D\xE4\xBA\x86\x20"
                             "2"
                             "\x20\xE5\xBC\xA0\xE7\x85\xA7\xE7\x89\x87\n");
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}));
}

} // namespace
