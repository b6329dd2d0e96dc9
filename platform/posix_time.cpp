// FILETIME, the calendar and local time on Linux.
//
// FILETIME counts 100-nanosecond ticks from 1601; the calendar comes from
// <chrono>, for every year FILETIME reaches. Local time follows the TZ rules
// of the C library, the offset in force at each moment (Windows' own zone
// settings do not exist here), and the offset of one UTC hour is kept for
// the next photo of that hour.
#include "platform.h"
#include "posix_internal.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

using SysSeconds = std::chrono::sys_time<std::chrono::duration<std::int64_t>>;

// The calendar fields of a moment: any year that FILETIME reaches.
void WriteCalendar(SysSeconds moment, WORD milliseconds, SYSTEMTIME* out) {
    using namespace std::chrono;
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    out->wYear = static_cast<WORD>(static_cast<int>(date.year()));
    out->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    out->wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    out->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    out->wHour = static_cast<WORD>(time.hours().count());
    out->wMinute = static_cast<WORD>(time.minutes().count());
    out->wSecond = static_cast<WORD>(time.seconds().count());
    out->wMilliseconds = milliseconds;
}

// The offset of local time at `moment`, by the rules of TZ. glibc's
// localtime_r parses the zone's rule string again on every call past the
// zone's table of changes (Shanghai today, every zone in the far future):
// thousands of instructions a photo. No zone changes its offset twice within
// an hour, so where the offsets at both ends of a UTC hour agree they hold
// for the whole hour, and that hour's offset serves the next photo of it. A
// kept hour counts only under the zone it was found in, by TZ itself: zones
// share abbreviations (CST is Shanghai's and Chicago's).
bool LocalOffset(std::int64_t moment, long& offset) {
    static struct {
        std::int64_t hour = INT64_MIN;
        long offset = 0;
        std::string zone;
    } kept;
    const char* zone = std::getenv("TZ");
    const std::string_view zoneNow = zone != nullptr ? zone : "";
    const std::int64_t hour = moment - (moment % 3600 + 3600) % 3600;
    if (hour == kept.hour && zoneNow == kept.zone) {
        offset = kept.offset;
        return true;
    }
    tm start, end, local;
    const time_t hourStart = hour, hourEnd = hour + 3599, at = moment;
    if (localtime_r(&hourStart, &start) == nullptr || localtime_r(&hourEnd, &end) == nullptr)
        return false;
    if (start.tm_gmtoff == end.tm_gmtoff) {
        kept.hour = hour;
        kept.offset = start.tm_gmtoff;
        kept.zone = zoneNow;
        offset = start.tm_gmtoff;
        return true;
    }
    if (localtime_r(&at, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
}

} // namespace

FILETIME FileTimeFromTimespec(const timespec& time) {
    // A moment before 1601 or past the 63-bit tick range gets a tick count
    // with the high bit set, which FileTimeToSystemTime refuses.
    constexpr std::int64_t kLastSecond = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 - 1;
    std::uint64_t ticks = UINT64_MAX;
    if (time.tv_sec >= -kSecondsFrom1601To1970 && time.tv_sec <= kLastSecond)
        ticks = static_cast<std::uint64_t>(
            (time.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond + time.tv_nsec / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    std::uint64_t ticks = std::uint64_t{fileTime->dwHighDateTime} << 32 | fileTime->dwLowDateTime;
    if (ticks > static_cast<std::uint64_t>(INT64_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    WriteCalendar(SysSeconds{SysSeconds::duration{seconds - kSecondsFrom1601To1970}},
                  static_cast<WORD>(ticks % kTicksPerSecond / 10'000), systemTime);
    return 1;
}

BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* universalTime,
                                     SYSTEMTIME* localTime) {
    using namespace std::chrono;
    const SYSTEMTIME& utc = *universalTime;
    const year_month_day date{year{utc.wYear}, month{utc.wMonth}, day{utc.wDay}};
    if (timeZone != nullptr || !date.ok()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const SysSeconds moment = sys_days{date} + hours{utc.wHour} + minutes{utc.wMinute} +
                              SysSeconds::duration{utc.wSecond};
    long offset = 0;
    if (!LocalOffset(moment.time_since_epoch().count(), offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WriteCalendar(moment + SysSeconds::duration{offset}, utc.wMilliseconds, localTime);
    if (localTime->wYear < 1601 || localTime->wYear > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 1;
}

BOOL UniversalToLocalTime(const SYSTEMTIME& universal, SYSTEMTIME* local) {
    return SystemTimeToTzSpecificLocalTime(nullptr, &universal, local);
}
