/// @file
/// Time: seconds and microseconds since the Unix epoch, with arithmetic,
/// comparison and formatting.
#ifndef SORVANE_HELPERS_TIMEHELPER_H
#define SORVANE_HELPERS_TIMEHELPER_H

#include <ctime>
#include <string>

#include <sorvane/config.h>

namespace sorvane {
namespace helpers {

/// A point in time or a duration: whole seconds since 1970-01-01 00:00:00 UTC
/// plus microseconds. Constructors and setters store their arguments as
/// given; the arithmetic keeps normalised operands (0 <= usec < 1000000)
/// normalised. A plain value type: thread-compatible.
class SORVANE_EXPORT Time {
 public:
  Time() : seconds(0), microseconds(0) {}
  /// sec seconds and usec microseconds, as given.
  Time(long sec, long usec) : seconds(sec), microseconds(usec) {}
  /// sec whole seconds.
  explicit Time(long sec) : seconds(sec), microseconds(0) {}

  /// The current wall-clock time, at millisecond resolution (the microsecond
  /// field is a multiple of 1000).
  static Time gettimeofday();

  ///@{
  /// The seconds and the microseconds; the setters store the value as given.
  long sec() const { return seconds; }
  long usec() const { return microseconds; }
  void sec(long s) { seconds = s; }
  void usec(long us) { microseconds = us; }
  ///@}

  /// The seconds field, as sec().
  long getTime() const { return seconds; }
  /// Sets the seconds from a broken-down local time through mktime (which may
  /// normalise *t). Returns the mktime result; on -1 nothing changes. The
  /// microseconds are never touched.
  int setTime(struct tm* t);

  ///@{
  /// The broken-down UTC or local time of the seconds field. Safe to call
  /// from many threads. A value the C library cannot convert gives
  /// 1970-01-01 00:00:00.
  void gmtime(struct tm* t) const;
  void localtime(struct tm* t) const;
  ///@}

  /// Expands fmt with strftime (UTC when gmt is true, local time otherwise)
  /// into at most 39 characters, then replaces the first "%q" and then the
  /// first "%Q" of the result by the milliseconds as three digits. An
  /// expansion that does not fit gives the empty string.
  std::string getFormattedTime(const std::string& fmt, bool gmt = false) const;

  ///@{
  /// Arithmetic in place; the result is normalised.
  Time& operator+=(const Time& rhs);
  Time& operator-=(const Time& rhs);
  Time& operator/=(long rhs);
  Time& operator*=(long rhs);
  ///@}

  ///@{
  /// Equal when both fields are equal.
  bool operator==(const Time& rhs) const { return seconds == rhs.seconds && microseconds == rhs.microseconds; }
  bool operator!=(const Time& rhs) const { return !(*this == rhs); }
  ///@}

 private:
  long seconds;
  long microseconds;
};

}  // namespace helpers
}  // namespace sorvane

///@{
/// Arithmetic on times and durations; the result is normalised.
SORVANE_EXPORT const sorvane::helpers::Time operator+(const sorvane::helpers::Time& lhs,
                                                      const sorvane::helpers::Time& rhs);
SORVANE_EXPORT const sorvane::helpers::Time operator-(const sorvane::helpers::Time& lhs,
                                                      const sorvane::helpers::Time& rhs);
SORVANE_EXPORT const sorvane::helpers::Time operator/(const sorvane::helpers::Time& lhs, long rhs);
SORVANE_EXPORT const sorvane::helpers::Time operator*(const sorvane::helpers::Time& lhs, long rhs);
///@}
///@{
/// Order by seconds, then microseconds.
SORVANE_EXPORT bool operator<(const sorvane::helpers::Time& lhs, const sorvane::helpers::Time& rhs);
SORVANE_EXPORT bool operator<=(const sorvane::helpers::Time& lhs, const sorvane::helpers::Time& rhs);
SORVANE_EXPORT bool operator>(const sorvane::helpers::Time& lhs, const sorvane::helpers::Time& rhs);
SORVANE_EXPORT bool operator>=(const sorvane::helpers::Time& lhs, const sorvane::helpers::Time& rhs);
///@}

#endif  // SORVANE_HELPERS_TIMEHELPER_H
