// File times and local time on Linux.
//
// Local time follows the TZ rules of the C library, the offset in force at
// each moment (Windows' own zone settings do not exist here), and the offset
// of one UTC hour is kept in the run's clock for the next photo of that hour.
#include "posix_internal.h"

#include <chrono>
#include <climits>
#include <ctime>

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// How far the local time the system shows at `moment` (seconds from 1970)
// is from it, by the rules of TZ: the zone's offset, less the leap seconds
// a zone that counts them ("right/...") takes off. glibc's localtime_r
// parses the zone's rule string again on every call past the zone's table
// of changes (Shanghai today, every zone in the far future): thousands of
// instructions a photo. No zone changes its offset twice within an hour, so
// where the offsets at both ends of a UTC hour agree they hold for the whole
// hour, and the run's clock keeps that hour's offset for its next photo.
std::optional<long> LocalOffset(std::int64_t moment, const VolumeClock& clock) {
    const auto shownOffset = [](const tm& local, std::int64_t at) {
        const std::chrono::year_month_day day{std::chrono::year{local.tm_year + 1900},
                                              std::chrono::month(local.tm_mon + 1),
                                              std::chrono::day(local.tm_mday)};
        const std::int64_t shown =
            std::chrono::sys_days{day}.time_since_epoch().count() * kSecondsOfDay +
            local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        return static_cast<long>(shown - at);
    };
    const std::int64_t hour = moment - (moment % 3600 + 3600) % 3600;
    if (hour == clock.keptHour) return clock.keptOffset;
    tm start, end, local;
    const time_t hourStart = hour, hourEnd = hour + 3599, at = moment;
    if (localtime_r(&hourStart, &start) == nullptr || localtime_r(&hourEnd, &end) == nullptr)
        return std::nullopt;
    const long startOffset = shownOffset(start, hourStart);
    if (startOffset == shownOffset(end, hourEnd)) {
        clock.keptHour = hour;
        clock.keptOffset = startOffset;
        return startOffset;
    }
    if (localtime_r(&at, &local) == nullptr) return std::nullopt;
    return shownOffset(local, at);
}

} // namespace

std::optional<FileTime> FileTimeOf(const timespec& time) {
    constexpr std::int64_t kLastSecond = INT64_MAX / kTicksOfSecond - kSecondsFrom1601To1970 - 1;
    if (time.tv_sec < -kSecondsFrom1601To1970 || time.tv_sec > kLastSecond) return std::nullopt;
    return FileTime{(time.tv_sec + kSecondsFrom1601To1970) * kTicksOfSecond + time.tv_nsec / 100};
}

std::optional<LocalSecond> LocalSecondOf(FileTime moment, const VolumeClock& clock) {
    if (moment.ticks < 0) return std::nullopt;
    const std::int64_t second = moment.ticks / kTicksOfSecond;
    if (clock.kind == VolumeClock::Local) return second + clock.fatOffsetSeconds;
    const std::optional<long> offset = LocalOffset(second - kSecondsFrom1601To1970, clock);
    if (!offset) return std::nullopt;
    return second + *offset;
}
