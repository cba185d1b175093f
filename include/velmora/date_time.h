/// DateAndTime values (RFC 2579), in local time.
#pragma once

#include <time.h>

#include <velmora/export.h>
#include <velmora/values.h>

KW_BEGIN_C

typedef struct KW_DATETIME_T {
  unsigned char octets[11];
  int withZone;  ///< Nonzero when the last three octets, the distance from UTC, are valid.
} KW_DATETIME_T;

/// With `withZone` 1 the local zone's standard-time offset is stored as well. Returns 1.
KW_API int KWDateTimeSet(KW_DATETIME_T* dt, unsigned short year, unsigned char month,
                         unsigned char day, unsigned char hour, unsigned char minutes,
                         unsigned char seconds, unsigned char deciseconds, int withZone);
/// A time that has no calendar date gives an all-zero value. Returns 0 only for a null `dt`.
KW_API int KWDateTimeFromCTime(KW_DATETIME_T* dt, time_t time);
/// The moment `ticks` hundredths of a second after the last KWDateTimeInit.
KW_API int KWDateTimeFromUpTime(KW_DATETIME_T* dt, unsigned ticks, int withZone);
/// Reads the fields as local time, with daylight saving as it applied on that date.
KW_API time_t KWDateTimeToCTime(const KW_DATETIME_T* dt);
KW_API int KWDateTimeToOctetString(const KW_DATETIME_T* dt, KW_OCTETSTRING_T* os);
/// Returns 0 and leaves `dt` alone when the octets are no DateAndTime.
KW_API int KWOctetStringToDateTime(const KW_OCTETSTRING_T* os, KW_DATETIME_T* dt);

KW_END_C

#ifdef __cplusplus

/// Reads the time zone from the environment and makes now the start for KWDateTimeFromUpTime.
KW_API void KWDateTimeInit();

#endif
