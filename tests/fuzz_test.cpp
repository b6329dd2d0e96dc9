// Names as a folder may hold them, made at random around the program's own
// pattern by a seeded driver (run briefly by every suite, the sanitizers'
// too; PHOTO_RENAME_FUZZ_SEED and PHOTO_RENAME_FUZZ_NAMES choose more): the
// program reads each as the tests' model reads it and writes back what it
// read, and a run on folders of such names does what the model predicts.
#include "model.h"
#include "naming/naming.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

namespace {

int Below(std::mt19937& random, int bound) {
    return static_cast<int>(random() % static_cast<unsigned>(bound));
}

std::string Digits(std::mt19937& random, int count) {
    std::string digits;
    for (int i = 0; i < count; ++i)
        digits += static_cast<char>('0' + Below(random, 10));
    return digits;
}

std::string TwoDigits(std::mt19937& random, int most) {
    const int value = Below(random, most + 2); // one past the largest, at times
    std::string digits(2, '0');
    digits[0] = static_cast<char>('0' + value / 10);
    digits[1] = static_cast<char>('0' + value % 10);
    return digits;
}

// A name near the pattern IMG_yyyymmdd_hhmmss[_n].jpg: each part right, or
// off by a little (a letter's case, a digit too many or too few, a date or
// time that is no date or time, a leading zero, a stray byte).
std::string RandomName(std::mt19937& random) {
    const auto pick = [&random](std::initializer_list<const char*> choices) {
        return std::string(*(choices.begin() + Below(random, static_cast<int>(choices.size()))));
    };
    std::string name = Below(random, 8) > 0 ? "IMG_" : pick({"img_", "Img_", "IMG", "IMG__", ""});
    switch (Below(random, 6)) {
    case 0:
        name += Digits(random, Below(random, 11));
        break;
    case 1:
        name += std::to_string(1 + Below(random, 9)); // year 10000 on
        name += Digits(random, 8);
        break;
    default:
        name += Digits(random, 4);
        name += TwoDigits(random, 12);
        name += TwoDigits(random, 31);
    }
    name += Below(random, 10) > 0 ? "_" : pick({"-", "", "__"});
    name += Below(random, 4) > 0
                ? TwoDigits(random, 23) + TwoDigits(random, 59) + TwoDigits(random, 59)
                : Digits(random, Below(random, 8));
    if (Below(random, 2) == 0) {
        name += "_";
        switch (Below(random, 5)) {
        case 0:
            name += '0';
            name += Digits(random, Below(random, 3));
            break;
        case 1:
            name += std::to_string(1 + Below(random, 9));
            name += Digits(random, 8 + Below(random, 4));
            break;
        default:
            name += std::to_string(1 + Below(random, 999));
        }
    }
    name += Below(random, 6) > 0 ? ".jpg" : pick({".JPG", ".Jpg", ".jpeg", "", ".jpg.jpg"});
    if (Below(random, 12) == 0)
        name.insert(static_cast<std::size_t>(Below(random, static_cast<int>(name.size()) + 1)),
                    pick({"\xff", " ", "\xe7\x85\xa7", "9", "a"}));
    return name;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

std::uint32_t Seed() {
    return static_cast<std::uint32_t>(EnvironmentNumber("PHOTO_RENAME_FUZZ_SEED", 20270104));
}

TEST(Fuzz, NamesAreReadAsTheModelReadsThemAndWrittenBack) {
    std::mt19937 random(Seed());
    const int names = EnvironmentNumber("PHOTO_RENAME_FUZZ_NAMES", 200'000);
    int read = 0;
    for (int i = 0; i < names; ++i) {
        const std::string name = RandomName(random);
        const std::optional<PhotoName> reading = ReadPhotoName(NativeName(name));
        const auto [second, number] = HeldName(name);
        ASSERT_EQ(reading.has_value(), !second.empty()) << name;
        if (!reading) continue;
        ++read;
        EXPECT_EQ(reading->number, number) << name;
        NameChar written[kLongestPhotoName + 1];
        const std::string back =
            Utf8(fs::path(NameString(written, WritePhotoName(written, *reading))));
        ASSERT_EQ(Lower(back), Lower(name)) << name;
        const std::string plain =
            Utf8(fs::path(NameString(written, WritePhotoName(written, {reading->second, 0}))));
        ASSERT_EQ(plain, second) << name;
        ASSERT_EQ(ReadPhotoName(NativeName(back)), reading) << name;
    }
    std::printf("%d names, %d of them names of a second\n", names, read);
}

// Small folders of such names, photos of a few seconds, each renamed as the
// model predicts, with nothing lost.
TEST(Fuzz, FoldersOfSuchNamesAreRenamedAsTheModelSays) {
    SetTimeZone("UTC");
    std::mt19937 random(Seed());
    const std::int64_t seconds[] = {UnixSeconds(2024, 7, 16, 9, 30, 12),
                                    UnixSeconds(2024, 7, 16, 9, 30, 13),
                                    UnixSeconds(1999, 12, 31, 23, 59, 59)};
    for (int round = 0; round < 60; ++round) {
        TempFolder folder(FastFolder());
        std::set<std::string> made;
        for (int i = 0; i < 12; ++i) {
            std::string name = RandomName(random);
            // Now and then the name of the photo's own second, to be kept.
            const std::int64_t second = seconds[Below(random, 3)];
            if (Below(random, 4) == 0) name = PhotoNameOf(second);
            if (name.find('/') != std::string::npos || name.empty() || name.size() > 200 ||
                !made.insert(Lower(name)).second)
                continue;
            MakePhoto(folder.path() / PathFromUtf8(name), second, Below(random, 3) * 1000);
        }
        const Prediction expected = PredictRun(folder.path());

        const RunResult result = RunInFolder(folder.path());

        const std::vector<std::string> names = Listing(folder.path());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names)
            << "round " << round;
        EXPECT_EQ(result.output, Message(expected.renamed)) << "round " << round;
        for (const auto& [listed, now] : expected.moves)
            EXPECT_EQ(ReadFile(folder.path() / PathFromUtf8(now)), listed) << "round " << round;
        if (HasFailure()) return;
    }
}

} // namespace
