// Test support that reads the same on every platform.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

// Builds the names, times and messages the tests expect, and reads the program's answers back into
// numbers. Numbered and NumberAmongNamesOf write and read the same form of name, as ReportLine and
// NotRenamedIn do for a line of the message. MakePhoto relies on SetWriteTime for the stamp, and
// the calendar name of a moment comes from PhotoNameOf; both are the platform's part.
TempFolder::~TempFolder() {
    // With an error code, remove_all reports a failure without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Through <chrono>, for any year: the platforms' own calendar functions stop
// at 1601, 1970 or 3000.
std::int64_t UnixSeconds(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days date{year_month_day{std::chrono::year{year},
                                       std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}}};
    // The day count is widened to 64 bits before multiplying, since 32 bits run out in 2038.
    // 1970-01-02 00:01:05 gives 1 * 86400 + 60 + 5 = 86465.
    return date.time_since_epoch().count() * std::int64_t{86400} + hour * 3600 + minute * 60 +
           second;
}

std::string Numbered(const std::string& stem, int number) {
    return stem + "_" + std::to_string(number) + ".jpg";
}

int NumberAmongNamesOf(std::int64_t seconds, const std::string& name) {
    const std::string plain = PhotoNameOf(seconds);
    if (plain.empty()) return -1;
    if (name == plain) return 0;
    const std::string stem = plain.substr(0, plain.size() - 4) + "_";
    if (!name.starts_with(stem) || !name.ends_with(".jpg")) return -1;
    // The stem ends in "_", which ".jpg" does not contain, so the two cannot overlap and this
    // length never goes below zero.
    const std::string digits = name.substr(stem.size(), name.size() - stem.size() - 4);
    // Nine digits fit an int. A leading zero is refused, so "_0" and "_007" give -1 and each
    // number has one spelling.
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

FileTime FileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
    // Ticks of 100 ns since 1601: 0 seconds and 250 ns give 116,444,736,000,000,002, the last 50
    // ns dropped.
    return {(seconds + 11'644'473'600) * 10'000'000 + nanoseconds / 100};
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

void MakePhoto(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    // The stream is a temporary, closed at the end of this statement; a write after the time is
    // set would change it again.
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

std::string ReportLine(const Text& text, long long count) {
    std::string line = Localized(text, count);
    const std::size_t at = line.find("%d");
    if (at != std::string::npos) line.replace(at, 2, std::to_string(count));
    return line + "\n";
}

int NotRenamedIn(const std::string& message) {
    std::istringstream lines(message);
    std::string renamed;
    std::getline(lines, renamed);
    for (std::string line; std::getline(lines, line);) {
        // The line's words before and after the count, in the form for one
        // and the form for more.
        for (const long long form : {1, 2}) {
            const std::string text = Localized(kNotRenamedText, form);
            const std::size_t digits = text.find("%d");
            const std::string before = text.substr(0, digits), after = text.substr(digits + 2);
            // The <= leaves at least one character for the count, so std::stoi never gets an empty
            // text.
            if (line.size() <= before.size() + after.size() || !line.starts_with(before) ||
                !line.ends_with(after))
                continue;
            const std::string count =
                line.substr(before.size(), line.size() - before.size() - after.size());
            if (count.find_first_not_of("0123456789") == std::string::npos) return std::stoi(count);
        }
    }
    return 0;
}

std::string Message(int renamed, int notRenamed, int emptyKept, int unnamable) {
    std::string text = ReportLine(kRenamedText, renamed);
    // The parameter order is not the line order: unnamable photos come before empty files. The
    // renamed line is there even for 0, and NotRenamedIn skips it unread.
    if (notRenamed > 0) text += ReportLine(kNotRenamedText, notRenamed);
    if (unnamable > 0) text += ReportLine(kUnnamableText, unnamable);
    if (emptyKept > 0) text += ReportLine(kEmptyKeptText, emptyKept);
    return text;
}

int EnvironmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    int number = 0;
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, number);
    // "12x" stops early, an empty text or a number too large for int gives an error, and "-1" is
    // negative: all are refused.
    if (error != std::errc() || stop != end || number < 0)
        throw std::invalid_argument(std::string(name) + " is not a whole number: " + text);
    return number;
}
