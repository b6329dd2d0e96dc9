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

// The report says what it renamed (on Windows in Chinese, as the box reads
// it; the Linux start-up tests say it in each locale).
TEST_F(ProgramInShanghaiTest, ReportsWhatItRenamed) {
    MakePhoto(folder.path() / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));
    MakePhoto(folder.path() / "DSC_0002.JPG", UnixSeconds(2024, 7, 16, 1, 30, 12));

    RunResult result = RunProgram(folder.path());

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, Message(2));
    EXPECT_EQ(Listing(folder.path()),
              (Names{"IMG_20240716_093012.jpg", "IMG_20240716_093012_1.jpg"}));
}

} // namespace
