#ifndef VORX_TEST_DATETIMEVALUES_H
#define VORX_TEST_DATETIMEVALUES_H

/* Date-time values as the decoder gives them: calendar numbers as written
 * (month 1 to 12), ABSENT for a field the value's type does not have. */

#include <climits>

#include "procTypes.h"

constexpr int ABSENT = INT_MIN;

inline VORXDateTime makeDateTime(int year, int month, int day, int hour, int minute, int second)
{
    VORXDateTime v{};
    v.dateTime.tm_year = year == ABSENT ? ABSENT : year - 1900;
    v.dateTime.tm_mon = month == ABSENT ? ABSENT : month - 1;
    v.dateTime.tm_mday = day;
    v.dateTime.tm_hour = hour;
    v.dateTime.tm_min = minute;
    v.dateTime.tm_sec = second;
    return v;
}

/* A zone offset in hours * 64 + minutes. */
inline VORXDateTime withZone(VORXDateTime v, int zone)
{
    v.TimeZone = static_cast<int16_t>(zone);
    v.presenceMask |= TZONE_PRESENCE;
    return v;
}

/* `value` with offset + 1 fraction digits (zeros on its left). */
inline VORXDateTime withFraction(VORXDateTime v, unsigned offset, unsigned value)
{
    v.fSecs.offset = static_cast<unsigned char>(offset);
    v.fSecs.value = value;
    v.presenceMask |= FRACT_PRESENCE;
    return v;
}

#endif
