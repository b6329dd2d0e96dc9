// The name of a photo's moment in the local time of the zone in force then.
#include "naming/naming.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* zone;
    std::int64_t seconds;
    long nanoseconds;
    const char* expected;
    int ruleOfYear = 0; // a year whose rule differs from today's
    friend void PrintTo(const NameCase& c, std::ostream* out) {
        *out << c.zone << " " << c.expected;
    }
};

class PhotoNameTest : public testing::TestWithParam<NameCase> {
  protected:
    void TearDown() override { SetTimeZone("UTC"); }
};

TEST_P(PhotoNameTest, LocalTimeAtTheStoredMoment) {
    const NameCase& c = GetParam();
    ASSERT_TRUE(SetTimeZone(c.zone)) << "this process names photos in another zone";
    if (c.ruleOfYear != 0 && !ZoneRulesKnowTheYear(c.ruleOfYear))
        GTEST_SKIP() << "this system's zone data has no rule of " << c.ruleOfYear << " for "
                     << c.zone;
    EXPECT_EQ(Utf8(FileTimeToPhotoName(FileTimeFromUnix(c.seconds, c.nanoseconds))), c.expected);
}

// Grouped by zone: on Windows each group runs in a process started in its zone.
// Each case named by the name it expects, and a fraction of a second.
std::string NameOfCase(const testing::TestParamInfo<NameCase>& row) {
    std::string name = row.param.expected;
    name = name.empty() ? "NoName" : name.substr(0, name.find('.'));
    return row.param.nanoseconds > 0 ? name + "_AndAFraction" : name;
}

INSTANTIATE_TEST_SUITE_P(
    InUtc, PhotoNameTest,
    testing::Values(
        NameCase{"UTC", UnixSeconds(2024, 7, 16, 9, 30, 12), 0, "IMG_20240716_093012.jpg"},
        NameCase{"UTC", UnixSeconds(2024, 1, 2, 3, 4, 5), 0, "IMG_20240102_030405.jpg"},
        NameCase{"UTC", UnixSeconds(2024, 3, 1, 0, 0, 0), 0, "IMG_20240301_000000.jpg"},
        // A fraction of a second later is the same second.
        NameCase{"UTC", UnixSeconds(2024, 7, 16, 9, 30, 12), 999'999'900,
                 "IMG_20240716_093012.jpg"},
        // 0 is a time never set: the first day of 1601 is named in no zone.
        NameCase{"UTC", -11'644'473'600, 0, ""},
        NameCase{"UTC", -11'644'473'600 + 86'400, 0, "IMG_16010102_000000.jpg"},
        NameCase{"UTC", UnixSeconds(10000, 1, 1, 0, 0, 0), 0, "IMG_100000101_000000.jpg"}),
    NameOfCase);

INSTANTIATE_TEST_SUITE_P(
    InShanghai, PhotoNameTest,
    testing::Values(NameCase{"Asia/Shanghai", UnixSeconds(2024, 7, 16, 1, 30, 12), 0,
                             "IMG_20240716_093012.jpg"},
                    NameCase{"Asia/Shanghai", UnixSeconds(2024, 12, 31, 20, 0, 0), 0,
                             "IMG_20250101_040000.jpg"},
                    NameCase{"Asia/Shanghai", -11'644'473'600 + 3600, 0, ""}),
    NameOfCase);

INSTANTIATE_TEST_SUITE_P(InNewYork, PhotoNameTest,
                         testing::Values(
                             // Summer (UTC-4) and winter (UTC-5), whenever the test runs.
                             NameCase{"America/New_York", UnixSeconds(2024, 7, 16, 13, 30, 12), 0,
                                      "IMG_20240716_093012.jpg"},
                             NameCase{"America/New_York", UnixSeconds(2024, 1, 16, 14, 30, 12), 0,
                                      "IMG_20240116_093012.jpg"},
                             // Either side of the spring change, 2024-03-10 02:00 EST.
                             NameCase{"America/New_York", UnixSeconds(2024, 3, 10, 6, 59, 59), 0,
                                      "IMG_20240310_015959.jpg"},
                             NameCase{"America/New_York", UnixSeconds(2024, 3, 10, 7, 0, 0), 0,
                                      "IMG_20240310_030000.jpg"},
                             NameCase{"America/New_York", UnixSeconds(2099, 8, 1, 16, 0, 0), 0,
                                      "IMG_20990801_120000.jpg"},
                             // 1601-01-01 00:00 UTC is still 1600 in New York: no name.
                             NameCase{"America/New_York", -11'644'473'600, 0, ""},
                             // Each year by its own rule: summer time from the first
                             // Sunday of April to the last of October until 2006, from
                             // the second Sunday of March to the first of November since.
                             NameCase{"America/New_York", UnixSeconds(2006, 3, 20, 12, 0, 0), 0,
                                      "IMG_20060320_070000.jpg"},
                             NameCase{"America/New_York", UnixSeconds(2006, 10, 30, 12, 0, 0), 0,
                                      "IMG_20061030_070000.jpg"},
                             NameCase{"America/New_York", UnixSeconds(2007, 3, 20, 12, 0, 0), 0,
                                      "IMG_20070320_080000.jpg"}),
                         NameOfCase);

// Moscow kept UTC+4 all year from 2011 to 2014; UTC+3 since.
INSTANTIATE_TEST_SUITE_P(InMoscow, PhotoNameTest,
                         testing::Values(NameCase{"Europe/Moscow",
                                                  UnixSeconds(2012, 1, 15, 12, 0, 0), 0,
                                                  "IMG_20120115_160000.jpg", 2012}),
                         NameOfCase);

// Brazil kept summer time until 2019: UTC-2 in December 2018.
INSTANTIATE_TEST_SUITE_P(InSaoPaulo, PhotoNameTest,
                         testing::Values(NameCase{"America/Sao_Paulo",
                                                  UnixSeconds(2018, 12, 1, 12, 0, 0), 0,
                                                  "IMG_20181201_100000.jpg", 2018}),
                         NameOfCase);

// The tests' own file times, against tick counts known from elsewhere.
TEST(TestFileTimes, AreTheKnownTickCounts) {
    EXPECT_EQ(FileTimeFromUnix(0).ticks, 116'444'736'000'000'000);
    EXPECT_EQ(FileTimeFromUnix(-11'644'473'600).ticks, 0); // 1601-01-01
    EXPECT_EQ(FileTimeFromUnix(UnixSeconds(2024, 7, 16, 9, 30, 12), 123'456'700).ticks,
              133'655'958'121'234'567);
}

// Ticks Windows' calendar calls refuse (the high bit set), and the last
// moments of the tick range, whose local year is past 30827 east of UTC.
TEST(PhotoNameUnconvertible, GivesNoName) {
    SetTimeZone("Asia/Tokyo");
    EXPECT_EQ(FileTimeToPhotoName(FileTime{-1}), NameString());
    EXPECT_EQ(FileTimeToPhotoName(FileTime{INT64_MIN}), NameString());
    EXPECT_EQ(FileTimeToPhotoName(FileTime{INT64_MAX}), NameString());
    SetTimeZone("UTC");
}

// Names read back as this program writes them, in any letter case, and
// written again in its own spelling; anything else, a day or time that does
// not exist included, is no name of ours.
struct ReadCase {
    const char* name;
    const char* written; // null: not read
};

TEST(ReadPhotoName, ReadsOnlyNamesThisProgramWrites) {
    const ReadCase cases[] = {
        {"IMG_20240716_093012.jpg", "IMG_20240716_093012.jpg"},
        {"img_20240716_093012_12.JPG", "IMG_20240716_093012_12.jpg"},
        {"IMG_100000102_030405_1.jpg", "IMG_100000102_030405_1.jpg"},
        {"IMG_16010101_000000.jpg", "IMG_16010101_000000.jpg"},
        {"IMG_327671231_235959.jpg", "IMG_327671231_235959.jpg"},
        // Before 1601 no file time lies; past 32767 the calendar ends.
        {"IMG_16001231_235959.jpg", nullptr},
        {"IMG_15231223_150012.jpg", nullptr},
        {"IMG_327680101_000000.jpg", nullptr},
        {"IMG_776091019_072445.jpg", nullptr},
        {"IMG_20240229_235959.jpg", "IMG_20240229_235959.jpg"},
        {"IMG_20230229_120000.jpg", nullptr},
        {"IMG_20240716_240000.jpg", nullptr},
        {"IMG_20240716_096012.jpg", nullptr},
        {"IMG_20241301_093012.jpg", nullptr},
        {"IMG_20240716_093012_.jpg", nullptr},
        {"IMG_20240716_093012_0.jpg", nullptr},
        {"IMG_20240716_093012_01.jpg", nullptr},
        {"IMG_20240716_093012_1a.jpg", nullptr},
        {"IMG_20240716_093012_99999999999.jpg", nullptr},
        {"IMG_020240716_093012.jpg", nullptr},
        {"IMG_2024071_093012.jpg", nullptr},
        {"IMG_20240716_09301.jpg", nullptr},
        {"IMG_20240716_093012.jpeg", nullptr},
        {"IMG-20240716_093012.jpg", nullptr},
    };
    for (const ReadCase& c : cases) {
        const std::optional<PhotoName> read = ReadPhotoName(NativeName(c.name));
        ASSERT_EQ(read.has_value(), c.written != nullptr) << c.name;
        if (!read) continue;
        NameChar written[kLongestPhotoName + 1];
        EXPECT_EQ(NameString(written, WritePhotoName(written, *read)), NativeName(c.written));
    }
}

} // namespace
