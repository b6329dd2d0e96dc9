// Test support that reads the same on every platform.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <system_error>

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, for any
// year: the platforms' own calendar functions stop at 1601, 1970 or 3000.
std::int64_t UnixSeconds(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
    auto ticks =
        static_cast<std::uint64_t>((seconds + 11'644'473'600) * 10'000'000 + nanoseconds / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

void MakePhoto(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    std::ofstream(path) << Utf8(path.filename());
    ASSERT_TRUE(SetWriteTime(path, seconds, nanoseconds)) << path;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string Message(int renamed, int notRenamed) {
    std::string text = "处理完毕，共重命名了 " + std::to_string(renamed) + " 张照片\n";
    if (notRenamed > 0) text += "另有 " + std::to_string(notRenamed) + " 张照片无法重命名\n";
    return text;
}
