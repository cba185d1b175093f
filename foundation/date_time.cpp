#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

#include <velmora/date_time.h>

namespace {

enum Field {
  kYearHigh,
  kYearLow,
  kMonth,
  kDay,
  kHour,
  kMinutes,
  kSeconds,
  kDeciseconds,
  kZoneDirection,
  kZoneHours,
  kZoneMinutes,
};

constexpr int kShortLength = 8;
constexpr int kZonedLength = 11;
constexpr int kFirstTmYear = 1900;

constexpr struct {
  Field field;
  int min;
  int max;
} kRanges[] = {{kMonth, 1, 12},   {kDay, 1, 31},        {kHour, 0, 23},      {kMinutes, 0, 59},
               {kSeconds, 0, 60}, {kDeciseconds, 0, 9}, {kZoneHours, 0, 13}, {kZoneMinutes, 0, 59}};

std::atomic<time_t> start_time = 0;

int SetLocalTime(KW_DATETIME_T* dt, time_t time, unsigned deciseconds, int with_zone) {
  if (dt == nullptr) return 0;
  tm local{};
  if (localtime_r(&time, &local) == nullptr) {
    *dt = {};
    return 1;
  }
  return KWDateTimeSet(dt, local.tm_year + kFirstTmYear, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, deciseconds, with_zone);
}

}  // namespace

void KWDateTimeInit() {
  tzset();
  start_time = time(nullptr);
}

int KWDateTimeSet(KW_DATETIME_T* dt, unsigned short year, unsigned char month, unsigned char day,
                  unsigned char hour, unsigned char minutes, unsigned char seconds,
                  unsigned char deciseconds, int withZone) {
  const int fields[] = {year >> 8, year & 0xFF, month, day, hour, minutes, seconds, deciseconds};
  std::copy_n(fields, kShortLength, dt->octets);
  if (withZone == 1) {
    tzset();  // a module in C cannot call KWDateTimeInit
    const long minutes_from_utc = std::labs(timezone) / 60;
    dt->octets[kZoneDirection] = timezone < 0 ? '+' : '-';
    dt->octets[kZoneHours] = minutes_from_utc / 60;
    dt->octets[kZoneMinutes] = minutes_from_utc % 60;
  }
  dt->withZone = withZone;
  return 1;
}

int KWDateTimeFromCTime(KW_DATETIME_T* dt, time_t time) { return SetLocalTime(dt, time, 0, 0); }

int KWDateTimeFromUpTime(KW_DATETIME_T* dt, unsigned ticks, int withZone) {
  return SetLocalTime(dt, start_time + ticks / 100, ticks % 100 / 10, withZone);
}

time_t KWDateTimeToCTime(const KW_DATETIME_T* dt) {
  tm local{};
  local.tm_year = (dt->octets[kYearHigh] << 8 | dt->octets[kYearLow]) - kFirstTmYear;
  local.tm_mon = dt->octets[kMonth] - 1;
  local.tm_mday = dt->octets[kDay];
  local.tm_hour = dt->octets[kHour];
  local.tm_min = dt->octets[kMinutes];
  local.tm_sec = dt->octets[kSeconds];
  local.tm_isdst = -1;
  return mktime(&local);
}

int KWDateTimeToOctetString(const KW_DATETIME_T* dt, KW_OCTETSTRING_T* os) {
  KWOctetStringSetN(os, dt->octets, dt->withZone != 0 ? kZonedLength : kShortLength);
  return 1;
}

int KWOctetStringToDateTime(const KW_OCTETSTRING_T* os, KW_DATETIME_T* dt) {
  const bool zoned = os->len == kZonedLength;
  if (!zoned && os->len != kShortLength) return 0;
  if (zoned && os->data[kZoneDirection] != '+' && os->data[kZoneDirection] != '-') return 0;
  for (const auto& [field, min, max] : kRanges) {
    if (field < os->len && (os->data[field] < min || os->data[field] > max)) return 0;
  }
  std::copy_n(os->data, os->len, dt->octets);
  dt->withZone = zoned;
  return 1;
}
