// SyslogAppender: the messages it builds (RFC 5424 and RFC 3164), and what
// reaches a UDP socket and a TCP listener of the test's own. The real
// collectors are tested in tests/engines.
#include <gtest/gtest.h>
#include <sorvane/configurator.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/hierarchy.h>
#include <sorvane/layout.h>
#include <sorvane/loglevel.h>
#include <sorvane/mdc.h>
#include <sorvane/patternlayout.h>
#include <sorvane/syslogappender.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datagram_receiver.h"
#include "platform/platform.h"
#include "testing_support.h"

namespace {

using sorvane::SharedAppenderPtr;
using sorvane::SyslogAppender;
using sorvane::helpers::ServerSocket;
using sorvane::helpers::Socket;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::capture;
using sorvane_test::props;

// Counted pointer: assigning a new appender to such a variable releases the one it held, and the
// last release destroys the appender, which some tests below rely on.
typedef sorvane::helpers::SharedObjectPtr<SyslogAppender> SyslogPtr;

// The appender runs in this process, so the PID field it writes can be compared with this text.
const std::string kPid = std::to_string(sorvane::platform::processId());

// Keeps every message the appender reports through its error handler.
class CollectingErrorHandler : public sorvane::ErrorHandler {
 public:
  // The vector is borrowed, not owned. It has to outlive the appender that holds this handler,
  // because an appender can still report its dropped events while it is being destroyed.
  explicit CollectingErrorHandler(std::vector<std::string>* messages) : messages_(messages) {}
  void error(const std::string& message) override { messages_->push_back(message); }

 private:
  std::vector<std::string>* messages_;
};

// The time is fixed at 1766398764 s and 123456 µs, so two events made from the same arguments
// format to the same bytes. That lets a test send one event and compare what arrives with
// formatMessage() of another.
InternalLoggingEvent eventOf(sorvane::LogLevel level, const std::string& message,
                             const std::string& ndc = "", const std::string& logger = "app.db",
                             const std::string& thread = "7") {
  return InternalLoggingEvent(logger, level, ndc, message, thread, Time(1766398764, 123456), "",
                              -1);
}

// An appender with fixed header fields that sends nowhere in particular.
SyslogPtr fixedAppender(std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
  sorvane::helpers::Properties p =
      props({{"Host", "127.0.0.1"}, {"Port", "9"}, {"AppName", "app"}, {"Hostname", "host"}});
  // Applied after the base values, so an entry in extra replaces the base entry with the same key,
  // as the tests that pass their own AppName need.
  for (const auto& entry : extra) p.setProperty(entry.first, entry.second);
  return SyslogPtr(new SyslogAppender(p));
}

// Splits an RFC 5424 message after its timestamp: the PRI and version, the
// timestamp, and the rest.
struct Parsed5424 {
  std::string head;  // "<PRI>1"
  std::string timestamp;
  std::string rest;
};

// Cuts at the first two spaces, which the PRI, version and timestamp cannot contain themselves. A
// text without any space does not throw: npos + 1 wraps to 0, and all three parts become the whole
// text, which the caller's comparison then shows.
Parsed5424 split5424(const std::string& message) {
  Parsed5424 parsed;
  const std::string::size_type first = message.find(' ');
  const std::string::size_type second = message.find(' ', first + 1);
  parsed.head = message.substr(0, first);
  parsed.timestamp = message.substr(first + 1, second - first - 1);
  parsed.rest = message.substr(second + 1);
  return parsed;
}

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS.uuuuuu+hh:mm", or -1 when
// the text is not of that form.
long long epochOf(const std::string& stamp, long* micros) {
  // The tail character catches trailing text: a good stamp fills exactly ten conversions, and an
  // eleventh would mean something follows the offset. The length check of 32 comes first because
  // %2d and %6ld also accept fewer digits than their width.
  int year, month, day, hour, minute, second, offsetHours, offsetMinutes;
  char sign;
  long fraction;
  char tail;
  if (stamp.size() != 32 ||
      std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6ld%c%2d:%2d%c", &year, &month, &day,
                  &hour, &minute, &second, &fraction, &sign, &offsetHours, &offsetMinutes,
                  &tail) != 10 ||
      (sign != '+' && sign != '-')) {
    // *micros is left untouched here, so a caller that presets it to -1 can tell that nothing was
    // parsed.
    return -1;
  }
  // Days from the civil date (proleptic Gregorian).
  const int y = year - (month <= 2 ? 1 : 0);
  // Years are counted from March, so a leap day is the last day of its year and shifts no later
  // month. An era is 400 years, or 146097 days. The constant 719468 moves day 0 to the epoch: for
  // 1 January 1970, y is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 -
  // 719468 is 0.
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097LL + doe - 719468;
  // The sign covers hours and minutes alike: "-05:30" is -19800 s. Local time is UTC plus the
  // offset, so the offset is subtracted below to get back to UTC.
  const long long offset = (offsetHours * 3600LL + offsetMinutes * 60LL) * (sign == '-' ? -1 : 1);
  *micros = fraction;
  return days * 86400 + hour * 3600LL + minute * 60LL + second - offset;
}

// ---------------------------------------------------------------------------
// RFC 5424 messages.

TEST(SyslogAppenderFormat, TimestampIsLocalTimeWithMicrosecondsAndItsOffset) {
  // The local hour in the stamp depends on the time zone of the machine. Converting the stamp back
  // to epoch seconds with its own offset makes the expected value the same everywhere.
  SyslogPtr appender = fixedAppender();
  const Parsed5424 parsed =
      split5424(appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "x")));
  long micros = -1;
  EXPECT_EQ(epochOf(parsed.timestamp, &micros), 1766398764) << parsed.timestamp;
  EXPECT_EQ(micros, 123456);
}

// One row of the table below. The settings are laid over the same base properties that
// fixedAppender() uses, so a row lists just what differs from them.
struct FormatCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  InternalLoggingEvent event;
  std::string expected;  // everything after the timestamp
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class SyslogAppenderFields : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SyslogAppenderFields, AfterTheTimestamp) {
  const FormatCase& c = GetParam();
  SyslogPtr appender = fixedAppender();
  sorvane::helpers::Properties p =
      props({{"Host", "127.0.0.1"}, {"Port", "9"}, {"AppName", "app"}, {"Hostname", "host"}});
  // The row's settings go in before the appender is built, since the constructor reads the
  // properties. A row can replace a base value, such as Hostname "h st" for "host".
  for (const auto& entry : c.settings) p.setProperty(entry.first, entry.second);
  appender = SyslogPtr(new SyslogAppender(p));
  const std::string message = appender->formatMessage(c.event);
  const Parsed5424 parsed = split5424(message);
  // The default facility is user (1) and INFO is severity 6, so the priority is 1 * 8 + 6 = 14. A
  // row therefore has to use INFO and leave Facility alone.
  EXPECT_EQ(parsed.head, "<14>1");
  EXPECT_EQ(parsed.rest, c.expected) << message;
}

// The structured data of an event from eventOf() with the default logger and thread and no NDC. An
// empty NDC leaves its parameter out instead of writing ndc="".
const std::string kSd = "[sorvane@32473 logger=\"app.db\" thread=\"7\"]";

// In the UTF-8 row, \xE2\x82 is one sequence cut short and gives one U+FFFD, while \xC0\xAF gives
// two and \xED\xA0\x80 three, because their first two bytes cannot belong together. Header fields
// work byte by byte instead: the e-acute in AppName becomes two underscores. In
// "no_structured_data" the first dash is the message id and the second the absent element. The
// literal after \x01 is split because a hex escape would otherwise take the following c as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Table, SyslogAppenderFields,
    ::testing::Values(
        FormatCase{"plain",
                   {},
                   eventOf(sorvane::INFO_LOG_LEVEL, "hello world"),
                   "host app " + kPid + " - " + kSd + " hello world"},
        FormatCase{
            "ndc_escaped",
            {},
            eventOf(sorvane::INFO_LOG_LEVEL, "m", "a\"b\\c]d[e"),
            "host app " + kPid +
                " - [sorvane@32473 logger=\"app.db\" thread=\"7\" ndc=\"a\\\"b\\\\c\\]d[e\"] m"},
        FormatCase{"logger_and_thread_escaped",
                   {},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m", "", "a]b", "t\"1"),
                   "host app " + kPid + " - [sorvane@32473 logger=\"a\\]b\" thread=\"t\\\"1\"] m"},
        // PARAM-VALUE is UTF-8: each maximal ill-formed subpart (a stray
        // continuation byte, a sequence cut short, an overlong form) is one
        // U+FFFD; well-formed characters stay.
        FormatCase{"param_values_made_utf8",
                   {},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m", "\x80x\xE2\x82", "caf\xC3\xA9\xC0\xAF",
                           "\xF0\x9F\x98\x80\xED\xA0\x80"),
                   "host app " + kPid +
                       " - [sorvane@32473 logger=\"caf\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\" "
                       "thread=\"\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\" "
                       "ndc=\"\xEF\xBF\xBDx\xEF\xBF\xBD\"] m"},
        FormatCase{"message_id",
                   {{"MessageId", "ID47"}},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m"),
                   "host app " + kPid + " ID47 " + kSd + " m"},
        FormatCase{"header_fields_printable_ascii",
                   {{"AppName", "my app\x01\xc3\xa9"}, {"Hostname", "h st"}, {"MessageId", "a b"}},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m"),
                   "h_st my_app___ " + kPid + " a_b " + kSd + " m"},
        FormatCase{"header_fields_within_limits",
                   {{"AppName", std::string(60, 'a')}, {"MessageId", std::string(40, 'm')}},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m"),
                   "host " + std::string(48, 'a') + " " + kPid + " " + std::string(32, 'm') + " " +
                       kSd + " m"},
        FormatCase{"other_sd_id",
                   {{"StructuredDataId", "app@99999"}},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m"),
                   "host app " + kPid + " - [app@99999 logger=\"app.db\" thread=\"7\"] m"},
        FormatCase{"no_structured_data",
                   {{"StructuredDataId", ""}},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m"),
                   "host app " + kPid + " - - m"},
        FormatCase{"empty_message",
                   {},
                   eventOf(sorvane::INFO_LOG_LEVEL, ""),
                   "host app " + kPid + " - " + kSd},
        FormatCase{"control_characters_kept",
                   {},
                   eventOf(sorvane::INFO_LOG_LEVEL,
                           "a\tb\x01"
                           "c\nd"),
                   "host app " + kPid + " - " + kSd +
                       " a\tb\x01"
                       "c\nd"},
        FormatCase{"layout_line_feed_removed",
                   {{"layout", "sorvane::PatternLayout"}, {"layout.ConversionPattern", "%p %m%n"}},
                   eventOf(sorvane::INFO_LOG_LEVEL, "m"),
                   "host app " + kPid + " - " + kSd + " INFO m"}),
    [](const ::testing::TestParamInfo<FormatCase>& param) {
      // GoogleTest makes this part of the test's name, so each row's name has to be unique and
      // consist of letters, digits and underscores.
      return std::string(param.param.name);
    });

// The logging thread's MDC travels as further parameters of the element.
TEST(SyslogAppenderFormat, MdcEntriesAreParametersOfTheElement) {
  // The scopes are opened before the event is built and stay open until it is formatted. The
  // entries are expected as k, req, user id, which is the order of their keys and not the order in
  // which they are set here.
  SyslogPtr appender = fixedAppender();
  sorvane::MDCScope user("user id", "a\"b]c\\");
  sorvane::MDCScope request("req", "7");
  // This key tests the limit of 32 characters on a parameter name: k, five replaced bytes (the
  // equals sign, the quote, the bracket and the two bytes of e-acute) and 26 of the 40 x make 32.
  sorvane::MDCScope awkward("k=\"]\xc3\xa9" + std::string(40, 'x'), "v");
  // Unlike eventOf(), this constructor takes no thread name, so the expected text asks the event
  // for it.
  const InternalLoggingEvent live("app.db", sorvane::INFO_LOG_LEVEL, "m", nullptr, -1);
  const std::string expected = "[sorvane@32473 logger=\"app.db\" thread=\"" + live.getThread() +
                               "\" k_____" + std::string(26, 'x') +
                               "=\"v\" req=\"7\" user_id=\"a\\\"b\\]c\\\\\"] m";
  EXPECT_EQ(split5424(appender->formatMessage(live)).rest, "host app " + kPid + " - " + expected);
}

TEST(SyslogAppenderFormat, PriorityFromFacilityAndLevel) {
  struct Case {
    sorvane::LogLevel level;
    int severity;
  };
  // The last entry lies between two named levels and gets the severity of the named level below
  // it, WARN. DEBUG and TRACE share 7, the lowest severity syslog has.
  const Case cases[] = {{sorvane::FATAL_LOG_LEVEL, 2},   {sorvane::ERROR_LOG_LEVEL, 3},
                        {sorvane::WARN_LOG_LEVEL, 4},    {sorvane::INFO_LOG_LEVEL, 6},
                        {sorvane::DEBUG_LOG_LEVEL, 7},   {sorvane::TRACE_LOG_LEVEL, 7},
                        {sorvane::WARN_LOG_LEVEL + 1, 4}};
  SyslogPtr appender = fixedAppender({{"Facility", "local3"}});
  for (const Case& c : cases) {
    const std::string message = appender->formatMessage(eventOf(c.level, "m"));
    // The priority is the facility times 8 plus the severity; local3 is facility 19, so WARN gives
    // 19 * 8 + 4 = 156.
    EXPECT_EQ(split5424(message).head, "<" + std::to_string(19 * 8 + c.severity) + ">1")
        << "level " << c.level;
  }
  // The level stays at ERROR (3) here while the facility varies: LOCAL7 gives 23 * 8 + 3 = 187.
  // Its capitals show that the case of the name does not matter.
  const std::pair<const char*, int> facilities[] = {{"kern", 0}, {"user", 1},    {"daemon", 3},
                                                    {"auth", 4}, {"local0", 16}, {"LOCAL7", 23}};
  for (const auto& facility : facilities) {
    appender = fixedAppender({{"Facility", facility.first}});
    EXPECT_EQ(split5424(appender->formatMessage(eventOf(sorvane::ERROR_LOG_LEVEL, "m"))).head,
              "<" + std::to_string(facility.second * 8 + 3) + ">1")
        << facility.first;
  }
}

TEST(SyslogAppenderFormat, WrongValuesWarnAndKeepTheDefaults) {
  SyslogPtr appender;
  const auto seen = capture([&] {
    appender =
        fixedAppender({{"Facility", "nowhere"}, {"Format", "RFC9999"}, {"Transport", "sctp"}});
  });
  // One comparison covers the texts, their number and their order. The order is that in which the
  // appender reads the keys, not that of the list above, where Facility comes first.
  EXPECT_EQ(
      seen.err,
      "sorvane:WARN SyslogAppender: Format \"RFC9999\" is not valid; the default is kept\n"
      "sorvane:WARN SyslogAppender: Transport \"sctp\" is not valid; the default is kept\n"
      "sorvane:WARN SyslogAppender: Facility \"nowhere\" is not valid; the default is kept\n");
  // With the default facility user, ERROR is 1 * 8 + 3 = 11. That the text splits as RFC 5424 also
  // shows that the default format held.
  EXPECT_EQ(split5424(appender->formatMessage(eventOf(sorvane::ERROR_LOG_LEVEL, "m"))).head,
            "<11>1");
  // The setter tells of an unknown name by its result. The accepted name takes effect on the
  // existing appender: mail is facility 2, so ERROR becomes 2 * 8 + 3 = 19.
  EXPECT_FALSE(appender->setFacility("nowhere"));
  EXPECT_TRUE(appender->setFacility("mail"));
  EXPECT_EQ(split5424(appender->formatMessage(eventOf(sorvane::ERROR_LOG_LEVEL, "m"))).head,
            "<19>1");
}

// True when text is well-formed UTF-8 (no character cut short).
bool wellFormedUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length of the sequence: 0xC3 >> 5 is 6, so 2 bytes;
    // 0xE2 >> 4 is 14, so 3 bytes. A continuation byte in this place, such as 0x80, matches no row
    // and gives 0.
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    // Length 0 has to be refused before i advances, or the loop would not end. The second test
    // catches a character cut off by the end of the text, and keeps the loop below within it.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(SyslogAppenderFormat, LongMessagesAreCutAtACharacterBoundary) {
  std::string text;
  // 400 pairs of 5 bytes make 2000 bytes, more than the largest limit below, so every message in
  // the loop has to be cut.
  for (int i = 0; i < 400; ++i) text += "\xc3\xa9\xe2\x82\xac";  // e-acute, euro: 2 and 3 bytes
  // The five consecutive limits from 480 to 484 span one 5-byte pair, so the cut falls once on
  // each position within a pair, however long the header is with this process id.
  for (const std::size_t limit : {480, 481, 482, 483, 484, 1000}) {
    SyslogPtr appender = fixedAppender({{"MaxMessageSize", std::to_string(limit)}});
    const std::string message = appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, text));
    EXPECT_LE(message.size(), limit);
    EXPECT_GT(message.size(), limit - 3);  // at most a 3-byte character short
    // Dropping the known prefix by its length leaves the message part alone, which has to be an
    // unchanged beginning of text and end on a whole character.
    const std::string msg =
        split5424(message).rest.substr(("host app " + kPid + " - " + kSd + " ").size());
    EXPECT_EQ(text.compare(0, msg.size(), msg), 0);
    EXPECT_TRUE(wellFormedUtf8(msg)) << limit;
  }
  // Below the RFC's minimum the value is refused and the default holds.
  SyslogPtr small;
  const auto seen = capture([&] { small = fixedAppender({{"MaxMessageSize", "100"}}); });
  EXPECT_EQ(seen.err,
            "sorvane:WARN SyslogAppender::ctor()- MaxMessageSize: \"100\" is not a size from 480 "
            "to 1048576; using 2048\n");
  // With one-byte characters every position is a character boundary, so the cut message fills the
  // limit exactly.
  EXPECT_EQ(small->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, std::string(5000, 'x'))).size(),
            2048u);
  // The default over UDP is 2048.
  SyslogPtr plain = fixedAppender();
  EXPECT_EQ(plain->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, std::string(5000, 'x'))).size(),
            2048u);
}

TEST(SyslogAppenderFormat, StructuredDataTooLargeForTheMessageIsLeftOut) {
  // An NDC of 600 bytes cannot fit into 480. The whole element gives way to a dash instead of
  // being cut, since a cut would lose its closing quote and bracket, and the message text stays.
  SyslogPtr appender = fixedAppender({{"MaxMessageSize", "480"}});
  const std::string message =
      appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "m", std::string(600, 'n')));
  EXPECT_EQ(split5424(message).rest, "host app " + kPid + " - - m");
}

// ---------------------------------------------------------------------------
// RFC 3164 messages.

TEST(SyslogAppenderFormat, Rfc3164HasTheTraditionalHeaderAndTag) {
  // The priority is daemon (3) * 8 + WARN (4) = 28. The event carries an NDC to show that this
  // format leaves it out.
  SyslogPtr appender = fixedAppender({{"Format", "RFC3164"}, {"Facility", "daemon"}});
  const std::string message =
      appender->formatMessage(eventOf(sorvane::WARN_LOG_LEVEL, "hello", "ignored"));
  // "<28>Mmm dd hh:mm:ss host app[PID]: hello", the date in local time.
  ASSERT_GE(message.size(), 20u);
  EXPECT_EQ(message.substr(0, 4), "<28>");
  // "<28>" takes 4 characters and "Mmm dd hh:mm:ss" 15, so what follows the stamp starts at 19.
  // The length is asserted first because substr() throws when its start lies past the end.
  const std::string stamp = message.substr(4, 15);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  EXPECT_NE(months.find(stamp.substr(0, 3)), std::string::npos) << stamp;
  EXPECT_EQ(stamp[3], ' ');
  // A day below 10 is padded with a space, not a zero, so the first of its two characters is a
  // space or a digit from 1 to 3.
  EXPECT_TRUE(stamp[4] == ' ' || (stamp[4] >= '1' && stamp[4] <= '3')) << stamp;
  EXPECT_EQ(stamp[9], ':');
  EXPECT_EQ(message.substr(19), " host app[" + kPid + "]: hello");
}

TEST(SyslogAppenderFormat, Rfc3164TagIsCutTo32Characters) {
  // The limit applies to the name alone: the bracketed process id follows after the 32 characters
  // and is not counted in them.
  SyslogPtr appender = fixedAppender({{"Format", "RFC3164"}, {"AppName", std::string(40, 't')}});
  const std::string message = appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "m"));
  EXPECT_EQ(message.substr(19), " host " + std::string(32, 't') + "[" + kPid + "]: m");
}

// ---------------------------------------------------------------------------
// Transports.

using sorvane_test::DatagramReceiver;

TEST(SyslogAppenderTransport, UdpSendsOneDatagramPerEvent) {
  DatagramReceiver receiver;
  SyslogPtr appender(new SyslogAppender(props({{"Host", "127.0.0.1"},
                                               {"Port", std::to_string(receiver.port())},
                                               {"AppName", "app"},
                                               {"Hostname", "host"}})));
  // Each datagram is received before the next event is sent, so two events joined in one datagram,
  // or one event spread over two, would fail the comparison.
  for (const char* text : {"one", "two", "three"}) {
    const InternalLoggingEvent event = eventOf(sorvane::INFO_LOG_LEVEL, text);
    appender->doAppend(event);
    EXPECT_EQ(receiver.receive(), appender->formatMessage(event));
  }
}

// Reads one octet-counted frame: "LEN SP MSG". Empty when the stream ended.
std::string readFrame(Socket& connection) {
  // The length is read one byte at a time, so that nothing of the message after the space is
  // consumed with it.
  std::string length;
  for (;;) {
    sorvane::helpers::SocketBuffer byte(1);
    if (!connection.read(byte)) return std::string();
    const char c = byte.getBuffer()[0];
    if (c == ' ') break;
    // The bad text is returned instead of an empty string, so the failed comparison in the test
    // shows what arrived. The limit on the digits also keeps std::stoul() below from overflowing.
    if (c < '0' || c > '9' || length.size() > 6) return "<bad frame length " + length + c + ">";
    length += c;
  }
  const std::size_t size = std::stoul(length);
  sorvane::helpers::SocketBuffer body(size);
  // The comparison in the tests needs the whole message, so this depends on read() filling the
  // buffer even when the data arrives in several pieces.
  if (!connection.read(body)) return std::string();
  return std::string(body.getBuffer(), size);
}

// Port 0 lets the system choose a free port, which is then read back from the listener. The
// listener has to be declared before port, because members are initialised in the order of their
// declaration.
struct TcpServer {
  TcpServer() : listener(0, "127.0.0.1"), port(listener.getLocalPort()) {}
  ServerSocket listener;
  int port;
};

sorvane::helpers::Properties tcpProperties(
    int port, std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
  sorvane::helpers::Properties p = props({{"Host", "127.0.0.1"},
                                          {"Port", std::to_string(port)},
                                          {"Transport", "tcp"},
                                          {"AppName", "app"},
                                          {"Hostname", "host"}});
  // Set last, so that a test can add keys such as ReconnectionDelay or replace one of the values
  // above.
  for (const auto& entry : extra) p.setProperty(entry.first, entry.second);
  return p;
}

TEST(SyslogAppenderTransport, TcpFramesByOctetCounting) {
  TcpServer server;
  // The appender connects in its constructor. The connection then waits in the listener's backlog,
  // so accept() on this same thread finds it there and does not block.
  SyslogPtr appender(new SyslogAppender(tcpProperties(server.port)));
  Socket connection = server.listener.accept();
  // The default size over TCP is 65536; a 60 KiB message goes whole, over
  // several partial sends at the system's discretion.
  const std::vector<std::string> texts = {"one", std::string(60 * 1024, 'x'), "line\nfeed", ""};
  std::vector<std::string> expected;
  for (const std::string& text : texts) {
    const InternalLoggingEvent event = eventOf(sorvane::INFO_LOG_LEVEL, text);
    expected.push_back(appender->formatMessage(event));
  }
  // The events are sent from a second thread because the large message may not fit into the socket
  // buffers: doAppend() could then wait for a reader, and the reader is this thread.
  std::thread sender([&] {
    for (const std::string& text : texts)
      appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, text));
  });
  for (const std::string& message : expected) EXPECT_EQ(readFrame(connection), message);
  sender.join();
}

// The collector restarts while the appender is idle: the next events go to
// the new one, none lost.
TEST(SyslogAppenderTransport, TcpCollectorRestartedWhileIdleLosesNothing) {
  // Held by pointer so that the server can be destroyed in the middle of the test while the
  // appender lives on.
  std::unique_ptr<TcpServer> server(new TcpServer);
  const int port = server->port;
  SyslogPtr appender(new SyslogAppender(tcpProperties(port)));
  {
    // The block closes the accepted connection at its end. Reading one frame first proves that the
    // connection worked before the restart.
    Socket first = server->listener.accept();
    appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, "before"));
    EXPECT_EQ(readFrame(first),
              appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "before")));
  }
  server.reset();  // the first connection and the listener close
  // The new listener has to take the same port, because the appender keeps the address it was
  // configured with.
  ServerSocket restarted(port, "127.0.0.1");
  ASSERT_TRUE(restarted.isOpen());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // idle for over a second
  for (int i = 0; i < 3; ++i)
    appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, std::to_string(i)));
  const std::vector<std::string> expected = {
      appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "0")),
      appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "1")),
      appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "2"))};
  appender->close();  // so that a missing frame ends the reading below
  // The connection and its frames wait in the system until they are taken here, so accepting after
  // the appender has closed still yields all three.
  Socket second = restarted.accept();
  for (const std::string& message : expected) EXPECT_EQ(readFrame(second), message);
}

TEST(SyslogAppenderTransport, TcpDropsDuringTheDelayAndReportsThemOnceReconnected) {
  int port;
  {
    // Binding to port 0 and closing again yields a port on which nothing listens, so the
    // constructor's attempt below fails at once instead of waiting for a time-out.
    ServerSocket probe(0, "127.0.0.1");
    port = probe.getLocalPort();
  }
  // Declared before the appender, and so destroyed after it: the handler writes into this vector.
  std::vector<std::string> reported;
  SyslogPtr appender;
  auto seen = capture([&] {
    appender = SyslogPtr(new SyslogAppender(tcpProperties(port, {{"ReconnectionDelay", "1000"}})));
    // The handler is set after construction, so it cannot see the constructor's own attempt. The
    // capture around both shows that this attempt printed nothing either.
    appender->setErrorHandler(
        std::unique_ptr<sorvane::ErrorHandler>(new CollectingErrorHandler(&reported)));
    for (int i = 0; i < 5; ++i) appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, "lost"));
  });
  // Only the constructor tried to connect, silently.
  EXPECT_EQ(seen.err, "");
  // Opened while the delay may still run. The appender notices nothing until an event comes after
  // the delay, which is why the test sleeps 1100 ms against a delay of 1000 ms.
  ServerSocket listener(port, "127.0.0.1");
  ASSERT_TRUE(listener.isOpen());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // This event triggers the reconnection and is itself delivered, so the report counts the five
  // earlier events and not six.
  seen = capture([&] { appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, "back")); });
  EXPECT_EQ(seen.err, "");
  ASSERT_EQ(reported, std::vector<std::string>{"5 events dropped while disconnected"});
  Socket connection = listener.accept();
  EXPECT_EQ(readFrame(connection),
            appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, "back")));
  appender->close();  // nothing dropped since the report
  EXPECT_EQ(reported.size(), 1u);
}

// No connection comes to report the count of an appender that ends while
// the collector is away: it is reported when the appender is closed, or
// destroyed without a close, and only once.
TEST(SyslogAppenderTransport, TcpReportsItsDropsWhenClosedWhileDisconnected) {
  int port;
  {
    ServerSocket probe(0, "127.0.0.1");
    port = probe.getLocalPort();
  }
  // Both ways of ending run through the same steps. The vector lives outside the lambda because,
  // without close(), the report comes when the lambda's end destroys the appender.
  for (const bool closeFirst : {true, false}) {
    std::vector<std::string> reported;
    auto seen = capture([&] {
      // The delay of a minute outlasts the test, so no event tries to connect again and all three
      // are counted as dropped.
      SyslogPtr appender(new SyslogAppender(tcpProperties(port, {{"ReconnectionDelay", "60000"}})));
      appender->setErrorHandler(
          std::unique_ptr<sorvane::ErrorHandler>(new CollectingErrorHandler(&reported)));
      for (int i = 0; i < 3; ++i) appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, "lost"));
      // After this close the destructor still runs. The comparison with a single entry below shows
      // that it does not repeat the report.
      if (closeFirst) appender->close();
    });
    EXPECT_EQ(seen.err, "");
    EXPECT_EQ(reported, std::vector<std::string>{"3 events dropped while disconnected"})
        << (closeFirst ? "closed" : "destroyed");
  }
}

#if !defined(_WIN32)
// A local datagram socket at a path, as the log daemon binds /dev/log.
class LocalReceiver {
 public:
  explicit LocalReceiver(const std::string& path)
      : path_(path), socket_(sorvane::platform::localDatagramSocketBind(path)) {}
  ~LocalReceiver() {
    // Closing a local socket leaves its file in place, and a bind to an existing path fails. The
    // file has to go as well before another receiver can use the path.
    sorvane::platform::socketClose(socket_);
    std::remove(path_.c_str());
  }
  bool isOpen() const { return socket_ != sorvane::platform::kInvalidSocketHandle; }
  std::string receive() {
    if (!sorvane::platform::socketWaitReadable(socket_, 2000)) return "<none>";
    std::vector<char> data(8192);
    const long size = sorvane::platform::socketReceive(socket_, data.data(), data.size());
    return size < 0 ? "<error>" : std::string(data.data(), static_cast<std::size_t>(size));
  }

 private:
  std::string path_;
  sorvane::platform::SocketHandle socket_;
};

// Over the local socket the default form is the C library's: no host name.
// A daemon that restarts binds a new socket at the same path; the next
// message reaches it.
TEST(SyslogAppenderTransport, LocalSocketGetsTheLocalFormAndSurvivesADaemonRestart) {
  sorvane_test::TempDir dir;
  const std::string path = dir.file("log");
  std::unique_ptr<LocalReceiver> daemon(new LocalReceiver(path));
  ASSERT_TRUE(daemon->isOpen());
  SyslogPtr appender(new SyslogAppender(props(
      {{"Transport", "unix"}, {"SocketPath", path}, {"AppName", "app"}, {"Facility", "local2"}})));
  // The lambda captures daemon by reference and so reads from whichever receiver is current, also
  // after the restart. "<150>" is local2 (18) * 8 + INFO (6); with the 15 characters of the stamp,
  // the tag starts at 20.
  const auto expectMessage = [&](const std::string& text) {
    const std::string message = daemon->receive();
    ASSERT_GE(message.size(), 19u) << message;
    EXPECT_EQ(message.substr(0, 5), "<150>");
    EXPECT_EQ(message.substr(20), " app[" + kPid + "]: " + text);
    EXPECT_EQ(message, appender->formatMessage(eventOf(sorvane::INFO_LOG_LEVEL, text)));
  };
  appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, "first"));
  expectMessage("first");
  // The old receiver has to be gone before the new one is made. With the reset below alone, the
  // new one would be constructed first, while the path is still taken, and the old one's
  // destructor would then remove the file.
  daemon.reset();
  daemon.reset(new LocalReceiver(path));
  ASSERT_TRUE(daemon->isOpen());
  // The appender was set up with the first daemon and is not told of the restart. It has to
  // deliver this very event to the new socket, and without a warning.
  const auto seen = capture([&] { appender->doAppend(eventOf(sorvane::INFO_LOG_LEVEL, "after")); });
  EXPECT_EQ(seen.err, "");
  expectMessage("after");
}
#endif

TEST(SyslogAppenderTransport, ConfiguredByTheBuiltInFactory) {
  DatagramReceiver receiver;
  // A hierarchy of its own keeps this configuration away from the default one that other tests may
  // use.
  sorvane::Hierarchy hierarchy;
  sorvane_test::TempDir dir;
  const std::string file = dir.write("syslog.properties",
                                     "sorvane.rootLogger=INFO, SYSLOG\n"
                                     "sorvane.appender.SYSLOG=sorvane::SyslogAppender\n"
                                     "sorvane.appender.SYSLOG.Host=127.0.0.1\n"
                                     "sorvane.appender.SYSLOG.Port=" +
                                         std::to_string(receiver.port()) +
                                         "\n"
                                         "sorvane.appender.SYSLOG.Format=RFC3164\n"
                                         "sorvane.appender.SYSLOG.AppName=factory\n"
                                         "sorvane.appender.SYSLOG.Hostname=host\n"
                                         "sorvane.appender.SYSLOG.Facility=local1\n");
  sorvane::PropertyConfigurator::doConfigure(file, hierarchy);
  // This event carries the real time, so the test compares just the parts around the timestamp.
  // "<139>" is local1 (17) * 8 + ERROR (3).
  hierarchy.getInstance("a").log(sorvane::ERROR_LOG_LEVEL, "configured");
  const std::string message = receiver.receive();
  EXPECT_EQ(message.substr(0, 5), "<139>");
  // The start is limited to the message's size, so a short or missing message gives an empty
  // string and a failed comparison instead of an exception from substr().
  EXPECT_EQ(message.substr(std::min<std::size_t>(message.size(), 20)),
            " host factory[" + kPid + "]: configured");
  hierarchy.shutdown();
}

}  // namespace
