// A real camera card: an exFAT image on a loop device, mounted through FUSE.
// The file system ignores letter case and refuses both the no-replace rename
// and hard links. Needs root, /dev/fuse, a free loop device, exfat-fuse and
// exfatprogs; where one is missing the test is skipped, saying which.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

bool Succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FirstLineOf(const std::string& command) {
    std::string line;
    if (std::FILE* out = popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, out) != nullptr) line = buffer;
        pclose(out);
    }
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

class CameraCardTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            skipReason = "mounting a card needs root";
            return;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            skipReason = "no /dev/fuse";
            return;
        }
        if (!Succeeds("command -v mkfs.exfat mount.exfat-fuse losetup")) {
            skipReason =
                "mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse) or losetup missing";
            return;
        }
        work = new TempFolder();
        const fs::path image = work->path() / "card.img";
        std::ofstream(image).close();
        fs::resize_file(image, 32 << 20);
        if (!Succeeds("mkfs.exfat " + image.string())) {
            skipReason = "mkfs.exfat failed";
            return;
        }
        loopDevice = FirstLineOf("losetup -f --show " + image.string() + " 2>/dev/null");
        if (loopDevice.empty()) {
            skipReason = "no free loop device";
            return;
        }
        fs::create_directory(work->path() / "card");
        if (!Succeeds("mount.exfat-fuse " + loopDevice + " " + (work->path() / "card").string())) {
            skipReason = "mount.exfat-fuse failed";
            return;
        }
        card = work->path() / "card";
    }

    static void TearDownTestSuite() {
        if (!card.empty()) Succeeds("umount " + card.string());
        if (!loopDevice.empty()) Succeeds("losetup -d " + loopDevice);
        delete work;
        work = nullptr;
        card.clear();
        loopDevice.clear();
    }

    void SetUp() override {
        if (card.empty()) GTEST_SKIP() << skipReason;
        SetTimeZone("UTC");
    }

    static inline TempFolder* work = nullptr;
    static inline std::string loopDevice;
    static inline fs::path card;
    static inline std::string skipReason;
};

TEST_F(CameraCardTest, PhotosAreRenamedAndASecondRunRenamesNothing) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(card / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 10, 0, 1));
    MakePhoto(card / "DSC_0002.JPG", UnixSeconds(2024, 7, 16, 10, 0, 2));
    MakePhoto(card / "c.jpg", second);
    MakePhoto(card / "d.jpg", second);
    // Its own name but for letter case.
    MakePhoto(card / "img_20240716_110003.JPG", UnixSeconds(2024, 7, 16, 11, 0, 3));
    // A numbered name of another time in other letters. The card lists the
    // newest first, so it moves away before that second's photos are
    // numbered: through FUSE a name looked up in other letters keeps leading
    // to the old entry for a second after it moved, so a number freed later
    // in the run would look taken.
    MakePhoto(card / "img_20240716_093012_1.JPG", UnixSeconds(2023, 5, 6, 7, 8, 9));

    RunResult first = RunProgram(card);

    EXPECT_EQ(first.output, Message(6));
    EXPECT_EQ(first.status, 0);
    const Names renamed = {"IMG_20230506_070809.jpg",   "IMG_20240716_093012.jpg",
                           "IMG_20240716_093012_1.jpg", "IMG_20240716_100001.jpg",
                           "IMG_20240716_100002.jpg",   "IMG_20240716_110003.jpg"};
    ASSERT_EQ(Listing(card), renamed);
    EXPECT_EQ(ReadFile(card / "IMG_20240716_100001.jpg"), "DSC_0001.JPG");
    EXPECT_EQ(ReadFile(card / "IMG_20240716_110003.jpg"), "img_20240716_110003.JPG");
    EXPECT_EQ(ReadFile(card / "IMG_20230506_070809.jpg"), "img_20240716_093012_1.JPG");
    EXPECT_EQ((std::set<std::string>{ReadFile(card / "IMG_20240716_093012.jpg"),
                                     ReadFile(card / "IMG_20240716_093012_1.jpg")}),
              (std::set<std::string>{"c.jpg", "d.jpg"}));

    RunResult again = RunProgram(card);
    EXPECT_EQ(again.output, Message(0));
    EXPECT_EQ(Listing(card), renamed);
}

} // namespace
