#include <sorvane/helpers/timehelper.h>

#include <climits>
#include <cstring>

#include <sorvane/helpers/stringhelper.h>

#include "platform/platform.h"
#include "timeformat.h"

namespace sorvane {
namespace helpers {

namespace {

// The C library's time expansion is limited to this buffer: at most 39
// characters of text.
const size_t formatBufferSize = 40;

// What gmtime and localtime give for a value the C library cannot convert:
// the epoch, 1970-01-01 00:00:00, so that a logging call never fails on it.
void setToEpoch(struct tm* t) {
  std::memset(t, 0, sizeof *t);
  t->tm_mday = 1;
  t->tm_year = 70;
  t->tm_wday = 4;  // a Thursday
}

// Doubles the percent sign of every "%q" and "%Q" conversion, so that the
// C library turns them into the two characters "%q"/"%Q" on every platform,
// as it does for "%%q"; the milliseconds are substituted into that text.
std::string protectMillisecondConversions(const std::string& fmt) {
  std::string result;
  result.reserve(fmt.size() + 4);
  for (std::string::size_type i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      const char next = fmt[i + 1];
      if (next == 'q' || next == 'Q') result += '%';
      result += c;
      result += next;
      ++i;
    } else {
      result += c;
    }
  }
  return result;
}

void replaceFirst(std::string& text, const char* conversion, const std::string& millis) {
  const std::string::size_type at = text.find(conversion);
  if (at != std::string::npos) text.replace(at, 2, millis);
}

}  // namespace

Time Time::gettimeofday() {
  long seconds = 0;
  long milliseconds = 0;
  platform::wallClock(&seconds, &milliseconds);
  return Time(seconds, milliseconds * 1000);
}

int Time::setTime(struct tm* t) {
  const long r = platform::makeTime(t);
  if (r != -1) seconds = r;
  return static_cast<int>(r);
}

void Time::gmtime(struct tm* t) const {
  if (!platform::utcTime(seconds, t)) setToEpoch(t);
}

void Time::localtime(struct tm* t) const {
  if (!platform::localTime(seconds, t)) setToEpoch(t);
}

std::string Time::getFormattedTime(const std::string& fmt, bool gmt) const {
  std::string text;
  detail::substituteMilliseconds(detail::expandTimeFormat(fmt, seconds, gmt), microseconds, text);
  return text;
}

Time& Time::operator+=(const Time& rhs) {
  seconds += rhs.seconds;
  microseconds += rhs.microseconds;
  if (microseconds >= 1000000) {
    ++seconds;
    microseconds -= 1000000;
  }
  return *this;
}

Time& Time::operator-=(const Time& rhs) {
  seconds -= rhs.seconds;
  microseconds -= rhs.microseconds;
  if (microseconds < 0) {
    --seconds;
    microseconds += 1000000;
  }
  return *this;
}

Time& Time::operator/=(long rhs) {
  const long remainder = seconds % rhs;
  seconds /= rhs;
  microseconds = (remainder * 1000000) / rhs + microseconds / rhs;
  return *this;
}

Time& Time::operator*=(long rhs) {
  const long product = microseconds * rhs;
  microseconds = product % 1000000;
  seconds = seconds * rhs + product / 1000000;
  return *this;
}

}  // namespace helpers

namespace detail {

std::string expandTimeFormat(const std::string& fmt, long seconds, bool gmt) {
  if (fmt.empty()) return std::string();
  struct tm broken;
  const helpers::Time t(seconds);
  if (gmt) {
    t.gmtime(&broken);
  } else {
    t.localtime(&broken);
  }
  char buffer[helpers::formatBufferSize];
  const std::string protectedFormat = helpers::protectMillisecondConversions(fmt);
  const size_t length =
      platform::formatTime(buffer, sizeof buffer, protectedFormat.c_str(), &broken);
  return std::string(buffer, length);
}

void substituteMilliseconds(const std::string& expanded, long usec, std::string& out) {
  out.assign(expanded);
  if (out.find('%') == std::string::npos) return;
  char millis[16];
  const long m = usec / 1000;
  // Three digits at least, as integerToString would give them padded.
  const std::string digits = helpers::integerToString(static_cast<int>(m));
  std::string::size_type n = 0;
  for (std::string::size_type pad = digits.size(); pad < 3; ++pad) millis[n++] = '0';
  for (char c : digits) millis[n++] = c;
  const std::string text(millis, n);
  helpers::replaceFirst(out, "%q", text);
  helpers::replaceFirst(out, "%Q", text);
}

helpers::Time writableTime(const helpers::Time& time) {
  // 0000-01-02T00:00:00Z and 9999-12-30T23:59:59Z.
  const long long earliest = -62167132800LL;
  const long long latest = 253402214399LL;
  long long seconds = time.sec();
  long long micros = time.usec();
  // The carry is below 10^13 either way: seconds held that far outside the
  // range first end up at the same bound, and the sum cannot overflow.
  const long long margin = 10000000000000LL;
  if (seconds < earliest - margin) seconds = earliest - margin;
  if (seconds > latest + margin) seconds = latest + margin;
  seconds += micros / 1000000;
  micros %= 1000000;
  if (micros < 0) {
    micros += 1000000;
    --seconds;
  }
  if (seconds < earliest) {
    seconds = earliest;
    micros = 0;
  } else if (seconds > latest) {
    seconds = latest;
    micros = 999999;
  }
  // Where long is 32 bits its range is narrower still (1901 to 2038): a
  // carry past its end stays at the end.
  if (seconds < LONG_MIN) {
    seconds = LONG_MIN;
    micros = 0;
  } else if (seconds > LONG_MAX) {
    seconds = LONG_MAX;
    micros = 999999;
  }
  return helpers::Time(static_cast<long>(seconds), static_cast<long>(micros));
}

}  // namespace detail

}  // namespace sorvane

using sorvane::helpers::Time;

const Time operator+(const Time& lhs, const Time& rhs) { return Time(lhs) += rhs; }

const Time operator-(const Time& lhs, const Time& rhs) { return Time(lhs) -= rhs; }

const Time operator/(const Time& lhs, long rhs) { return Time(lhs) /= rhs; }

const Time operator*(const Time& lhs, long rhs) { return Time(lhs) *= rhs; }

bool operator<(const Time& lhs, const Time& rhs) {
  return lhs.sec() < rhs.sec() || (lhs.sec() == rhs.sec() && lhs.usec() < rhs.usec());
}

bool operator>(const Time& lhs, const Time& rhs) { return rhs < lhs; }

bool operator<=(const Time& lhs, const Time& rhs) { return !(rhs < lhs); }

bool operator>=(const Time& lhs, const Time& rhs) { return !(lhs < rhs); }
