// The syslog message builder on fuzzed settings and events, in RFC 5424 and
// RFC 3164 form: every message must be well-formed as its RFC describes it
// (PRI, a valid timestamp of the instant the event means, header fields of
// printable US-ASCII within their limits, structured data whose parameters
// give back the event's fields and whose values are UTF-8, MSG a prefix of
// the layout's text cut at a character boundary) and no longer than the
// maximum size. The appender's destinations cannot be reached, so nothing
// is sent.
#include <sorvane/helpers/loglog.h>
#include <sorvane/patternlayout.h>
#include <sorvane/syslogappender.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_events.h"

namespace {

using sorvane::SyslogAppender;
using sorvane_fuzz::wellFormed;

// Traps instead of returning, so code after a check may rely on its condition, and a build with
// NDEBUG still tests it.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Space (32) is left out because it separates header fields. The parameter is unsigned so that
// bytes from 128 up compare as large values, not negative ones.
bool printable(unsigned char c) { return c >= 33 && c <= 126; }

// A header field as the appender must make it from a configured text.
std::string headerField(const std::string& text, size_t limit) {
  std::string field;
  for (char c : text) {
    if (field.size() == limit) break;
    // Replacement goes byte by byte, so a two-byte UTF-8 character becomes two underscores and the
    // limit counts bytes.
    field += printable(static_cast<unsigned char>(c)) ? c : '_';
  }
  // "-" is RFC 5424's mark for a field without a value.
  return field.empty() ? "-" : field;
}

// Reads the text up to the next space at *at (moving past the space).
std::string token(const std::string& text, size_t* at) {
  const size_t end = text.find(' ', *at);
  // A field must be followed by a space, so a message that ends inside its header fails here.
  check(end != std::string::npos);
  const std::string result = text.substr(*at, end - *at);
  *at = end + 1;
  return result;
}

// Checks form only. It stands alone where the appender picks the value itself, such as the host
// name when none is configured.
void checkField(const std::string& field, size_t limit) {
  check(!field.empty() && field.size() <= limit);
  for (char c : field) check(printable(static_cast<unsigned char>(c)));
}

// The comparisons run from the highest level down, so a level between two named ones takes the
// severity of the lower: anything from WARN up to just below ERROR gives 4. Severities 0, 1 and 5
// are never expected.
int severityOf(sorvane::LogLevel level) {
  if (level >= sorvane::FATAL_LOG_LEVEL) return 2;
  if (level >= sorvane::ERROR_LOG_LEVEL) return 3;
  if (level >= sorvane::WARN_LOG_LEVEL) return 4;
  if (level >= sorvane::INFO_LOG_LEVEL) return 6;
  return 7;
}

long long digitsAt(const std::string& text, size_t at, size_t count) {
  // Tested before the loop so that no index runs past the end of the text.
  check(at + count <= text.size());
  long long value = 0;
  for (size_t i = at; i < at + count; ++i) {
    check(text[i] >= '0' && text[i] <= '9');
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last. For 1970-01-01 the year becomes 1969, era 4, year of era 369 and day of year 306:
// 584388 + 134685 + 92 - 3 + 306 - 719468 = 0.
long long daysFromCivil(long long year, long long month, long long day) {
  year -= month <= 2;
  // Division truncates towards zero, so negative years are shifted first: January of year 0
  // becomes year -1, which must fall in era -1.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
}

// RFC 5424's TIMESTAMP with six fraction digits and a numeric offset (the
// appender writes local time): valid fields, and the instant it names.
sorvane_fuzz::Instant readTimestamp(const std::string& text) {
  // The fixed length makes every position below valid, as in "2024-02-29T12:00:00.000000+01:00". A
  // "Z" in place of the numeric offset would fail.
  check(text.size() == 32);
  const long long year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2),
                  day = digitsAt(text, 8, 2), hour = digitsAt(text, 11, 2),
                  minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2),
                  micros = digitsAt(text, 20, 6), offsetHours = digitsAt(text, 27, 2),
                  offsetMinutes = digitsAt(text, 30, 2);
  check(text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == '.' && (text[26] == '+' || text[26] == '-') &&
        text[29] == ':');
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month's range is tested before it indexes the table. February has 29 days there, and the
  // last condition takes the 29th away in common years.
  check(month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] &&
        (month != 2 || leap || day <= 28));
  // A second of 60 fails, since RFC 5424 does not allow leap seconds.
  check(hour <= 23 && minute <= 59 && second <= 59 && offsetHours <= 23 && offsetMinutes <= 59);
  const long long offset = (offsetHours * 60 + offsetMinutes) * 60 * (text[26] == '-' ? -1 : 1);
  // The fields are local time, so the offset is subtracted to reach UTC: 12:00:00+01:00 names
  // 11:00:00 UTC.
  return sorvane_fuzz::Instant{
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset,
      micros};
}

// One SD-PARAM at *at: ` NAME="VALUE"`, its value unescaped.
bool readParam(const std::string& text, size_t* at, std::string* name, std::string* value) {
  // Returning false leaves *at where it was, so the caller's loop stops on the byte after the last
  // parameter and can check that it is the closing bracket.
  if (*at >= text.size() || text[*at] != ' ') return false;
  const size_t equals = text.find('=', *at + 1);
  check(equals != std::string::npos);
  *name = text.substr(*at + 1, equals - *at - 1);
  check(!name->empty() && name->size() <= 32);
  // '=' needs no test, because the name was cut at the first one.
  for (char c : *name) check(printable(static_cast<unsigned char>(c)) && c != ']' && c != '"' && c != ' ');
  check(equals + 1 < text.size() && text[equals + 1] == '"');
  value->clear();
  size_t i = equals + 2;
  for (;; ++i) {
    check(i < text.size());
    const char c = text[i];
    if (c == '"') break;
    check(c != ']');  // unescaped
    if (c == '\\') {
      check(i + 1 < text.size());
      // Stepping over the escaped character keeps an escaped quote from ending the value: a\"b
      // reads as a"b. A backslash before any other character fails.
      const char next = text[++i];
      check(next == '"' || next == '\\' || next == ']');
      *value += next;
    } else {
      *value += c;
    }
  }
  // PARAM-VALUE is UTF-8.
  check(wellFormed(*value) == *value);
  *at = i + 1;
  return true;
}

// The text MSG is compared with. One line end, "\n" or "\r\n", is removed, so "a\n\n" keeps its
// first line feed.
std::string layoutText(sorvane::Layout& layout, const sorvane::spi::InternalLoggingEvent& event) {
  std::ostringstream out;
  layout.formatAndAppend(out, event);
  std::string text = out.str();
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

// MSG after the header at `at`: the layout's text, or the longest prefix of
// it that fits the size, cut where no character continues.
void checkMessage(const std::string& message, size_t at, const std::string& text, size_t limit) {
  // Without text there is no separating space either: the message ends with its header.
  if (text.empty()) {
    check(at == message.size());
    return;
  }
  check(at < message.size() && message[at] == ' ');
  const std::string msg = message.substr(at + 1);
  // Also fails when msg is longer than the text, so the else branch below means the two are equal.
  check(text.compare(0, msg.size(), msg) == 0);
  if (msg.size() < text.size()) {
    // Cut only where the size ends, and never inside a character.
    check(msg.empty() || message.size() <= limit);
    // A byte of the form 10xxxxxx continues a character. For "aé" (61 C3 A9), a cut after one byte
    // leaves C3 next and passes, while a cut after two leaves A9 and fails.
    check(msg.empty() || (static_cast<unsigned char>(text[msg.size()]) & 0xC0) != 0x80);
  } else {
    check(message.size() <= limit);
  }
}

}  // namespace

// Settings are drawn first, then up to six events go through the same appender. Each expected part
// is rebuilt here from those settings and compared as `at` moves through the message. The order of
// the draws decides what an input means, so changing it changes what saved inputs reproduce.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (sorvane::helpers::LogLog::getLogLog()->setQuietMode(true), true);
  (void)quiet;
  FuzzedDataProvider in(data, size);

  static const SyslogAppender::Transport transports[] = {SyslogAppender::UDP, SyslogAppender::TCP,
                                                         SyslogAppender::LOCAL};
  const SyslogAppender::Transport transport = in.PickValueInArray(transports);
  // Unreachable on purpose: no host name, no such local socket.
  sorvane::helpers::SharedObjectPtr<SyslogAppender> appender(new SyslogAppender(
      transport == SyslogAppender::LOCAL ? "/nonexistent/sorvane-fuzz/log" : "", 514, transport));
  const bool rfc5424 = in.ConsumeBool();
  appender->setFormat(rfc5424 ? SyslogAppender::RFC5424 : SyslogAppender::RFC3164);
  static const char* const facilities[] = {"kern", "user", "LOCAL7", "daemon", "no-such"};
  // Pairs with facilities by index; the unknown name is expected to give 1, the code of "user".
  static const int codes[] = {0, 1, 23, 3, 1};
  const size_t facilityIndex = in.ConsumeIntegralInRange<size_t>(0, 4);
  appender->setFacility(facilities[facilityIndex]);
  const int facility = codes[facilityIndex];
  // The longest strings drawn here exceed the limits checked later (64 against 48, 300 against
  // 255, 40 against 32), so cutting is exercised too.
  const std::string appName = in.ConsumeRandomLengthString(64);
  const std::string hostname = in.ConsumeRandomLengthString(300);
  const std::string messageId = in.ConsumeRandomLengthString(40);
  const std::string sdId = in.ConsumeRandomLengthString(40);
  appender->setAppName(appName);
  appender->setHostname(hostname);
  appender->setMessageId(messageId);
  appender->setStructuredDataId(sdId);
  const size_t maxSize = in.ConsumeIntegralInRange<size_t>(0, 4096);
  appender->setMaxMessageSize(maxSize);
  // Zero selects the transport's default, and a small setting is raised to the minimum.
  const size_t limit = maxSize == 0 ? (transport == SyslogAppender::TCP ? 65536 : 2048)
                                    : std::max(maxSize, SyslogAppender::MIN_MESSAGE_SIZE);
  static const char* const patterns[] = {"%m", "%m%n", "%-5p [%t] %c <%x> - %m%n"};
  const char* const pattern = in.PickValueInArray(patterns);
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(pattern)));
  std::string sdName;
  for (char c : sdId) {
    if (sdName.size() == 32) break;
    // Unfit characters are dropped here, not replaced as in headerField: "my id]" gives "myid". If
    // nothing remains, no element is expected.
    if (printable(static_cast<unsigned char>(c)) && c != '=' && c != ']' && c != '"') sdName += c;
  }

  for (int n = 0; n < 6 && in.remaining_bytes() > 0; ++n) {
    const std::unique_ptr<sorvane::spi::InternalLoggingEvent> event = sorvane_fuzz::fuzzedEvent(in);
    const std::string message = appender->formatMessage(*event);
    const std::string text = layoutText(*appender->getLayout(), *event);
    const sorvane_fuzz::Instant meant = sorvane_fuzz::writtenInstant(event->getTimestamp());

    // <PRI>
    check(message.size() > 3 && message[0] == '<');
    const size_t close = message.find('>');
    check(close != std::string::npos && close >= 2 && close <= 4);
    // Facility "daemon" with an ERROR event gives 3 * 8 + 3 = 27.
    check(digitsAt(message, 1, close - 1) == facility * 8 + severityOf(event->getLogLevel()));
    size_t at = close + 1;

    if (rfc5424) {
      check(message.compare(at, 2, "1 ") == 0);
      at += 2;
      const sorvane_fuzz::Instant written = readTimestamp(token(message, &at));
      // Instants are compared, not texts, so the local time zone does not matter.
      check(written.seconds == meant.seconds && written.micros == meant.micros);
      const std::string host = token(message, &at);
      checkField(host, 255);
      if (!hostname.empty()) check(host == headerField(hostname, 255));
      const std::string app = token(message, &at);
      checkField(app, 48);
      if (!appName.empty()) check(app == headerField(appName, 48));
      const std::string procId = token(message, &at);
      checkField(procId, 128);
      check(token(message, &at) == headerField(messageId, 32));
      // STRUCTURED-DATA: one element of this appender's SD-ID, or "-" when
      // there is none or it does not fit the size whole.
      std::string element = "[" + sdName;
      const auto param = [&element](const std::string& name, const std::string& value) {
        element += " " + name + "=\"";
        // The value is made well-formed before it is escaped, the reverse of readParam's
        // unescaping.
        for (char c : wellFormed(value)) {
          if (c == '"' || c == '\\' || c == ']') element += '\\';
          element += c;
        }
        element += '"';
      };
      param("logger", event->getLoggerName());
      param("thread", event->getThread());
      if (!event->getNDC().empty()) param("ndc", event->getNDC());
      for (const auto& entry : event->getMDCMap()) {
        std::string name;
        for (char c : entry.first) {
          if (name.size() == 32) break;
          const unsigned char byte = static_cast<unsigned char>(c);
          // Map keys keep their length up to 32 bytes, with unfit ones replaced: "user id" becomes
          // "user_id". An empty key adds no parameter.
          name += printable(byte) && c != '=' && c != ']' && c != '"' ? c : '_';
        }
        if (!name.empty()) param(name, entry.second);
      }
      element += ']';
      // One byte is kept free beyond the element. With a limit of 2048 and `at` at 100, an element
      // of 1947 bytes fits and one of 1948 becomes "-".
      if (sdName.empty() || at + element.size() + 1 > limit) {
        check(message.compare(at, 1, "-") == 0);
        ++at;
      } else {
        check(message.compare(at, element.size(), element) == 0);
        // And read as a collector reads it.
        const size_t start = at;
        at += 1 + sdName.size();
        std::string name, value;
        while (readParam(message, &at, &name, &value)) {
        }
        check(at < message.size() && message[at] == ']');
        ++at;
        // Reading must end exactly where the built element ends, so a value that closed too early
        // would show.
        check(at - start == element.size());
      }
      checkMessage(message, at, text, limit);
    } else {
      // Mmm dd hh:mm:ss, in local time.
      static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
      check(message.size() >= at + 15);
      const std::string stamp = message.substr(at, 15);
      struct tm local;
      sorvane::helpers::Time(static_cast<long>(meant.seconds)).localtime(&local);
      char expected[32];
      // The day is padded with a space, as in "Mar  4". The month is found by offset: tm_mon 2
      // starts at byte 6.
      std::snprintf(expected, sizeof expected, "%.3s %2d %02d:%02d:%02d", months + 3 * local.tm_mon,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
      check(stamp == expected);
      at += 15;
      check(message.compare(at, 1, " ") == 0);
      ++at;
      // The local transport's form has no host field, so the tag follows the timestamp directly.
      if (transport != SyslogAppender::LOCAL) {
        const std::string host = token(message, &at);
        checkField(host, 255);
        if (!hostname.empty()) check(host == headerField(hostname, 255));
      }
      const size_t open = message.find('[', at);
      if (!appName.empty()) {
        // A configured name may itself contain '[', so the tag's length, not the first bracket,
        // tells where the process id starts.
        const std::string tag = headerField(appName, 32);
        check(message.compare(at, tag.size(), tag) == 0);
        at += tag.size();
        check(message.compare(at, 1, "[") == 0);
      } else {
        check(open != std::string::npos);
        checkField(message.substr(at, open - at), 32);
        at = open;
      }
      const size_t end = message.find("]:", at);
      check(end != std::string::npos);
      // Called for its checks alone: only digits may stand between the brackets.
      digitsAt(message, at + 1, end - at - 1);
      at = end + 2;
      checkMessage(message, at, text, limit);
    }
    sorvane_fuzz::clearContext();
  }
  return 0;
}
