#ifndef VORX_DATETIMELAYOUT_H
#define VORX_DATETIMELAYOUT_H

#include "procTypes.h"

/* Which components a date-time value type carries; the time zone part is
 * present in every kind (EXI 1.0 §7.1.8). */
struct DateTimeParts
{
    bool year;
    bool monthDay;
    bool time;
};

/* FALSE for a value type that is not a date-time kind. */
inline bool dateTimePartsOf(EXIType dtType, DateTimeParts* parts)
{
    switch (dtType) {
    case VALUE_TYPE_DATE_TIME: *parts = {true, true, true}; return true;
    case VALUE_TYPE_YEAR: *parts = {true, false, false}; return true;
    case VALUE_TYPE_DATE: *parts = {true, true, false}; return true;
    case VALUE_TYPE_MONTH: *parts = {false, true, false}; return true;
    case VALUE_TYPE_TIME: *parts = {false, false, true}; return true;
    default: return false;
    }
}

/* Zone offsets as hours * 64 + minutes: -14:00 and +14:59; the 11-bit field
 * holds the offset minus the minimum (0 to 1851). */
constexpr int DATE_TIME_ZONE_MIN = -896;
constexpr int DATE_TIME_ZONE_MAX = 955;

#endif
