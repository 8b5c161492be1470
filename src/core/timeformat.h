// The two halves of Time::getFormattedTime, for callers that cache the
// first one per second (the pattern layout's timestamps). Internal.
#ifndef SORVANE_SRC_TIMEFORMAT_H
#define SORVANE_SRC_TIMEFORMAT_H

#include <string>

#include <sorvane/helpers/timehelper.h>

namespace sorvane {
namespace detail {

// The C library's expansion of fmt for the given seconds (UTC or local), in
// at most 39 characters, with each "%q" and "%Q" conversion left as those
// two characters; the empty string when it does not fit.
std::string expandTimeFormat(const std::string& fmt, long seconds, bool gmt);

// Replaces the first "%q", then the first "%Q", of expanded by the
// milliseconds of usec as three digits, writing the result to out (which is
// cleared first). Allocates nothing when out has room.
void substituteMilliseconds(const std::string& expanded, long usec, std::string& out);

// A time as the layouts and appenders that promise a well-formed timestamp
// (JSON's RFC 3339 text, syslog's headers) write it. A Time keeps its fields
// as given, and one rebuilt from a peer's record may hold any microseconds:
// here they are carried into the seconds (0 <= usec < 1000000), and the
// seconds are held to the years 0000 to 9999 that four digits can show,
// with a day to spare at each end for any time zone. No overflow on either
// width of long.
helpers::Time writableTime(const helpers::Time& time);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_TIMEFORMAT_H
