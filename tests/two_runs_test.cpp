// Two runs started at once in one folder, as a double-click made twice: they
// take turns, so nothing is lost, every photo is named after its own time
// as one run names it, and neither run reports as failed a photo that the
// other renamed.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

namespace {

// The count of a message without a second line, or -1.
int RenamedCount(const std::string& output) {
    const std::size_t digits = output.find_first_of("0123456789");
    if (digits == std::string::npos) return -1;
    const int count = std::stoi(output.substr(digits));
    return output == Message(count) ? count : -1;
}

TEST(TwoRunsTest, StartedAtOnceTheyTakeTurns) {
    ASSERT_TRUE(SetTimeZone("UTC"));
    // Wine starts and lists slowly: fewer photos there.
    const int photos = RunningUnderWine() ? 300 : 5000;
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    const std::int64_t stale = UnixSeconds(2020, 1, 1, 0, 0, 0);

    for (const fs::path& parent : {fs::temp_directory_path(), FastFolder()}) {
        for (int round = 0; round < 3; ++round) {
            TempFolder folder(parent);
            std::map<std::string, std::int64_t> timeOf; // by content, the photo's first name
            for (int i = 0; i < photos; ++i) {
                const std::string name = "DSC_" + std::to_string(i) + ".JPG";
                // Most of one second, some of a few nearby ones, the rest apart.
                timeOf[name] = i % 3 != 2 ? second + i % 4 : second + 3600 + i;
            }
            // Numbered names of that second left by an earlier run, some stale.
            for (int number = 1; number <= photos / 10; number += 2)
                timeOf["IMG_20240716_093012_" + std::to_string(number) + ".jpg"] =
                    number % 4 == 1 ? stale + number : second;
            for (const auto& [name, time] : timeOf)
                MakePhoto(folder.path() / name, time);

            const Prediction expected = PredictRun(folder.path());
            auto runOne = [&] { return RunProgram(folder.path()); };
            auto first = std::async(std::launch::async, runOne);
            auto other = std::async(std::launch::async, runOne);
            const RunResult results[] = {first.get(), other.get()};

            const std::string where = folder.path().string();
            int reported = 0;
            for (const RunResult& result : results) {
                EXPECT_EQ(result.status, 0) << where << ": " << result.output;
                ASSERT_GE(RenamedCount(result.output), 0) << where << ": " << result.output;
                reported += RenamedCount(result.output);
            }

            const std::vector<std::string> names = Listing(folder.path());
            ASSERT_EQ(names.size(), timeOf.size()) << where;
            std::set<std::string> contents;
            int changed = 0;
            for (const std::string& name : names) {
                const std::string content = ReadFile(folder.path() / name);
                ASSERT_EQ(timeOf.count(content), 1u) << where << ": " << name;
                contents.insert(content);
                changed += name != content;
                ASSERT_GE(NumberAmongNamesOf(timeOf[content], name), 0)
                    << where << ": " << name << " holds " << content;
            }
            EXPECT_EQ(contents.size(), timeOf.size()) << where;
            // As one run names them: the runs took turns.
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names) << where;
            EXPECT_EQ(reported, changed) << where;

            EXPECT_EQ(RunProgram(folder.path()).output, Message(0)) << where;
            if (testing::Test::HasFailure()) return;
        }
    }
}

} // namespace
