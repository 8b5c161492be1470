// Times a peer sends: the wire carries the microseconds as any signed 32-bit
// value, and a rebuilt event keeps them as given. Records with microseconds
// outside 0 to 999,999 go through the receiver into a JsonLayout and into
// SyslogAppenders (RFC 5424 and RFC 3164); each line is read back by a
// strict parser and must show the instant the record means.
#include <gtest/gtest.h>
#include <sorvane/helpers/socketbuffer.h>
#include <sorvane/hierarchy.h>
#include <sorvane/jsonlayout.h>
#include <sorvane/nullappender.h>
#include <sorvane/socketappender.h>
#include <sorvane/syslogappender.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datagram_receiver.h"
#include "platform/platform.h"
#include "testing_support.h"

#define SORVANE_RECEIVER_NO_MAIN
#include "../../examples/receiver.cpp"

namespace {

using sorvane::helpers::SharedObjectPtr;
using sorvane::helpers::Time;
using sorvane_test::props;

using sorvane_test::DatagramReceiver;

// An instant: seconds since the epoch and microseconds, 0 to 999,999.
struct Instant {
  long long seconds;
  long micros;
  bool operator==(const Instant& other) const {
    return seconds == other.seconds && micros == other.micros;
  }
};

std::ostream& operator<<(std::ostream& out, const Instant& instant) {
  return out << instant.seconds << " s " << instant.micros << " us";
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long year, int month, int day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(long long year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads `count` decimal digits at text[*at]; false unless all are digits.
bool digits(const std::string& text, std::size_t* at, std::size_t count, long* value) {
  if (*at + count > text.size()) return false;
  *value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[*at + i];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  *at += count;
  return true;
}

bool literal(const std::string& text, std::size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

// RFC 3339 as RFC 5424 narrows it: YYYY-MM-DDThh:mm:ss, a fraction of one to
// six digits, then Z or an offset +hh:mm / -hh:mm; every field in range, and
// nothing after it. The instant it names, or false.
bool parseRfc3339(const std::string& text, Instant* instant) {
  std::size_t at = 0;
  long year, month, day, hour, minute, second;
  if (!digits(text, &at, 4, &year) || !literal(text, &at, '-') || !digits(text, &at, 2, &month) ||
      !literal(text, &at, '-') || !digits(text, &at, 2, &day) || !literal(text, &at, 'T') ||
      !digits(text, &at, 2, &hour) || !literal(text, &at, ':') || !digits(text, &at, 2, &minute) ||
      !literal(text, &at, ':') || !digits(text, &at, 2, &second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  long micros = 0;
  if (literal(text, &at, '.')) {
    std::size_t count = 0;
    while (at + count < text.size() && text[at + count] >= '0' && text[at + count] <= '9') ++count;
    if (count < 1 || count > 6 || !digits(text, &at, count, &micros)) return false;
    for (std::size_t i = count; i < 6; ++i) micros *= 10;
  }
  long offset = 0;
  if (!literal(text, &at, 'Z')) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    const bool west = text[at++] == '-';
    long offsetHours, offsetMinutes;
    if (!digits(text, &at, 2, &offsetHours) || !literal(text, &at, ':') ||
        !digits(text, &at, 2, &offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return false;
    }
    offset = (offsetHours * 60 + offsetMinutes) * 60 * (west ? -1 : 1);
  }
  if (at != text.size()) return false;
  instant->seconds = daysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) * 86400 +
                     hour * 3600 + minute * 60 + second - offset;
  instant->micros = micros;
  return true;
}

// RFC 3164's "Mmm dd hh:mm:ss" (the day padded with a space), strictly; the
// broken-down fields, or false.
bool parseRfc3164(const std::string& text, struct tm* fields) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 15) return false;
  int month = -1;
  for (int m = 0; m < 12; ++m) {
    if (text.compare(0, 3, months[m]) == 0) month = m;
  }
  std::size_t at = 3;
  long day, hour, minute, second;
  if (month < 0 || !literal(text, &at, ' ')) return false;
  if (text[at] == ' ') {
    ++at;
    if (!digits(text, &at, 1, &day)) return false;
  } else if (!digits(text, &at, 2, &day) || day < 10) {
    return false;
  }
  if (!literal(text, &at, ' ') || !digits(text, &at, 2, &hour) || !literal(text, &at, ':') ||
      !digits(text, &at, 2, &minute) || !literal(text, &at, ':') || !digits(text, &at, 2, &second)) {
    return false;
  }
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  fields->tm_mon = month;
  fields->tm_mday = static_cast<int>(day);
  fields->tm_hour = static_cast<int>(hour);
  fields->tm_min = static_cast<int>(minute);
  fields->tm_sec = static_cast<int>(second);
  return true;
}

struct PeerTime {
  long seconds;
  long micros;  // as the record carries them
  Instant meant;
  bool beforeTheEpoch;  // the Windows C library converts no such time
};

// 1614834367 is 2021-03-04T05:06:07Z.
const PeerTime kPeerTimes[] = {
    {1614834367, 45000, {1614834367, 45000}, false},
    {1614834367, 999999, {1614834367, 999999}, false},
    {1614834367, -5, {1614834366, 999995}, false},
    {1614834367, 1500000, {1614834368, 500000}, false},
    {1614834367, 1000000, {1614834368, 0}, false},
    {1614834367, 2147483647L, {1614836514, 483647}, false},
    {1614834367, -2147483647L - 1, {1614832219, 516352}, false},
    {2147483647L, 999999, {2147483647LL, 999999}, false},
    // A carry past the end of a 32-bit long stays at its end.
    {2147483647L, 1000000,
     LONG_MAX > 2147483647L ? Instant{2147483648LL, 0} : Instant{2147483647LL, 999999}, false},
    // The second before the epoch, once the syslog stamp's "nothing cached".
    {-1, 0, {-1, 0}, true},
    {0, -1, {-1, 999999}, true},
};

class PeerTimes : public ::testing::Test {
 protected:
  PeerTimes() : json(new sorvane_test::MemoryAppender) {
    json->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::JsonLayout(false)));
    sorvane::Logger root = destination.getRoot();
    root.setLogLevel(sorvane::TRACE_LOG_LEVEL);
    root.addAppender(sorvane::SharedAppenderPtr(json.get()));
    for (const char* format : {"RFC5424", "RFC3164"}) {
      DatagramReceiver& to = format[3] == '5' ? rfc5424 : rfc3164;
      root.addAppender(new sorvane::SyslogAppender(props({{"Host", "127.0.0.1"},
                                                          {"Port", std::to_string(to.port())},
                                                          {"Format", format},
                                                          {"AppName", "app"},
                                                          {"Hostname", "host"}})));
    }
    // The receiver's own reports stay out of the lines checked.
    sorvane::Logger reports = destination.getInstance("receiver");
    reports.setAdditivity(false);
    reports.addAppender(new sorvane::NullAppender);
  }

  sorvane::Hierarchy destination;
  SharedObjectPtr<sorvane_test::MemoryAppender> json;
  DatagramReceiver rfc5424;
  DatagramReceiver rfc3164;
};

TEST_F(PeerTimes, JsonAndSyslogLinesAreWellFormedWhateverTheMicroseconds) {
  receiver::LogReceiver logReceiver(destination, 0, false);
  ASSERT_TRUE(logReceiver.isListening());
  logReceiver.start();
  {
    sorvane::SharedAppenderPtr peer(
        new sorvane::SocketAppender("127.0.0.1", logReceiver.port(), ""));
    for (std::size_t row = 0; row < sizeof kPeerTimes / sizeof kPeerTimes[0]; ++row) {
      peer->doAppend(sorvane::spi::InternalLoggingEvent(
          "peer", sorvane::INFO_LOG_LEVEL, "", "row " + std::to_string(row), "7",
          Time(kPeerTimes[row].seconds, kPeerTimes[row].micros), "", -1));
    }
    peer->close();
  }
  logReceiver.waitForFinishedSessions(1);

  const std::vector<std::string> jsonLines = sorvane_test::linesOf(json->str());
  ASSERT_EQ(jsonLines.size(), sizeof kPeerTimes / sizeof kPeerTimes[0]);
  for (std::size_t row = 0; row < jsonLines.size(); ++row) {
    const PeerTime& time = kPeerTimes[row];
    SCOPED_TRACE("row " + std::to_string(row) + ": " + std::to_string(time.seconds) + " s " +
                 std::to_string(time.micros) + " us");
#if defined(_WIN32)
    const bool converted = !time.beforeTheEpoch;
#else
    const bool converted = true;
#endif

    // JSON: a strict parser for the line, then for its UTC time.
    nlohmann::json object;
    ASSERT_NO_THROW(object = nlohmann::json::parse(jsonLines[row])) << jsonLines[row];
    EXPECT_EQ(object["message"], "row " + std::to_string(row));
    const std::string jsonTime = object["time"].get<std::string>();
    Instant instant{};
    ASSERT_TRUE(parseRfc3339(jsonTime, &instant)) << jsonTime;
    EXPECT_EQ(jsonTime.back(), 'Z');
    if (converted) {
      EXPECT_EQ(instant, time.meant) << jsonTime;
    }

    // RFC 5424: <14>1 TIMESTAMP host app PROCID - [sd...] row N
    const std::string message5424 = rfc5424.receive();
    ASSERT_EQ(message5424.compare(0, 6, "<14>1 "), 0) << message5424;
    const std::string::size_type stampEnd = message5424.find(' ', 6);
    ASSERT_NE(stampEnd, std::string::npos) << message5424;
    const std::string stamp5424 = message5424.substr(6, stampEnd - 6);
    ASSERT_TRUE(parseRfc3339(stamp5424, &instant)) << message5424;
    if (converted) {
      EXPECT_EQ(instant, time.meant) << message5424;
    }
    EXPECT_EQ(message5424.compare(stampEnd, 10, " host app "), 0) << message5424;
    const std::string tail = " row " + std::to_string(row);
    EXPECT_EQ(message5424.substr(message5424.size() - tail.size()), tail) << message5424;

    // RFC 3164: <14>Mmm dd hh:mm:ss host app[PID]: row N, in local time.
    const std::string message3164 = rfc3164.receive();
    ASSERT_EQ(message3164.compare(0, 4, "<14>"), 0) << message3164;
    struct tm fields = {};
    ASSERT_TRUE(parseRfc3164(message3164.substr(4, 15), &fields)) << message3164;
    EXPECT_EQ(message3164.compare(19, 10, " host app["), 0) << message3164;
    EXPECT_EQ(message3164.substr(message3164.size() - tail.size()), tail) << message3164;
    if (converted) {
      struct tm local;
      Time(static_cast<long>(time.meant.seconds), 0).localtime(&local);
      EXPECT_EQ(fields.tm_mon, local.tm_mon) << message3164;
      EXPECT_EQ(fields.tm_mday, local.tm_mday) << message3164;
      EXPECT_EQ(fields.tm_hour, local.tm_hour) << message3164;
      EXPECT_EQ(fields.tm_min, local.tm_min) << message3164;
      EXPECT_EQ(fields.tm_sec, local.tm_sec) << message3164;
    }
  }
}

}  // namespace
