#include <sorvane/helpers/mutex.h>
#include <sorvane/loglevel.h>
#include <sorvane/patternlayout.h>
#include <sorvane/syslogappender.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "appenders/relpdelivery.h"
#include "config/propertyvalues.h"
#include "core/deadline.h"
#include "core/timeformat.h"
#include "net/tlsstream.h"
#include "platform/platform.h"

namespace sorvane {

namespace {

const char kDefaultSocketPath[] = "/dev/log";
const char kDefaultStructuredDataId[] = "sorvane@32473";
const std::size_t kDefaultDatagramSize = 2048;
const std::size_t kDefaultStreamSize = 65536;
const int kFacilityUser = 1;

// RFC 5424's field limits.
const std::size_t kMaxHostname = 255;
const std::size_t kMaxAppName = 48;
const std::size_t kMaxMessageId = 32;
const std::size_t kMaxSdName = 32;
// RFC 3164 keeps the tag to 32 characters.
const std::size_t kMaxTag = 32;

// The TCP send buffer. Left to itself the system grows it to megabytes for
// a collector slower than the application, and whatever it holds when the
// collector dies is lost without a trace; this keeps that to a few hundred
// messages while still filling a fast network.
const int kStreamSendBuffer = 64 * 1024;

// A connection idle for longer than this is checked before the next send.
const std::chrono::seconds kIdleCheckAfter(1);

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct FacilityName {
  const char* name;
  int code;
};

const FacilityName kFacilities[] = {
    {"kern", 0},          {"user", 1},    {"mail", 2},    {"daemon", 3},    {"auth", 4},
    {"syslog", 5},        {"lpr", 6},     {"news", 7},    {"uucp", 8},      {"cron", 9},
    {"authpriv", 10},     {"ftp", 11},    {"ntp", 12},    {"security", 13}, {"console", 14},
    {"solaris-cron", 15}, {"local0", 16}, {"local1", 17}, {"local2", 18},   {"local3", 19},
    {"local4", 20},       {"local5", 21}, {"local6", 22}, {"local7", 23}};

bool lookUpFacility(const std::string& name, int* code) {
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const FacilityName& facility : kFacilities) {
    if (lower == facility.name) {
      *code = facility.code;
      return true;
    }
  }
  return false;
}

int severityOf(LogLevel level) {
  if (level >= FATAL_LOG_LEVEL) return 2;
  if (level >= ERROR_LOG_LEVEL) return 3;
  if (level >= WARN_LOG_LEVEL) return 4;
  if (level >= INFO_LOG_LEVEL) return 6;
  return 7;
}

// A header field: printable US-ASCII only (other bytes become '_'), at most
// limit bytes, "-" when empty.
std::string headerField(const std::string& text, std::size_t limit) {
  std::string field;
  for (const char c : text) {
    if (field.size() == limit) break;
    const unsigned char byte = static_cast<unsigned char>(c);
    field += byte >= 33 && byte <= 126 ? c : '_';
  }
  if (field.empty()) field = "-";
  return field;
}

// An SD-NAME: printable US-ASCII without '=', ' ', ']' and '"', at most 32.
std::string sdName(const std::string& text) {
  std::string name;
  for (const char c : text) {
    if (name.size() == kMaxSdName) break;
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126 || c == '=' || c == ']' || c == '"') continue;
    name += c;
  }
  return name;
}

// An MDC key as a PARAM-NAME: each byte an SD-NAME may not hold becomes '_'
// (so that distinct keys mostly stay distinct), cut to 32; empty for an
// empty key, which is left out.
std::string paramName(const std::string& key) {
  std::string name;
  for (const char c : key) {
    if (name.size() == kMaxSdName) break;
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool valid = byte >= 33 && byte <= 126 && c != '=' && c != ']' && c != '"';
    name += valid ? c : '_';
  }
  return name;
}

// The bytes at text[i] taken as one unit of UTF-8 (Unicode's table 3-7: no
// overlong forms, surrogates or code points past U+10FFFF): the length of
// the well-formed sequence there, with *whole true, or the length of the
// maximal ill-formed subpart there (one U+FFFD's worth), with *whole false.
std::size_t utf8UnitAt(const std::string& text, std::size_t i, bool* whole) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  *whole = true;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *whole = false;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    if (i + k >= text.size() || next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      *whole = false;
      return k;
    }
  }
  return length;
}

// A PARAM-VALUE is UTF-8 with '"', '\\' and ']' escaped: each maximal
// ill-formed subpart becomes U+FFFD, as JsonLayout does.
void appendParam(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    bool whole = true;
    const std::size_t length = utf8UnitAt(value, i, &whole);
    if (!whole) {
      out += "\xEF\xBF\xBD";
    } else {
      if (c == '"' || c == '\\' || c == ']') out += '\\';
      out.append(value, i, length);
    }
    i += length;
  }
  out += '"';
}

// The length of the longest prefix of text[0, limit) that ends at a UTF-8
// character boundary.
std::size_t utf8Prefix(const std::string& text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t end = limit;
  // Step back over continuation bytes (10xxxxxx) to the lead byte; the
  // character starting there does not fit whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long daysFromCivil(long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long>(dayOfEra) - 719468;
}

long secondsOf(const struct tm& t) {
  return daysFromCivil(t.tm_year + 1900L, static_cast<unsigned>(t.tm_mon + 1),
                       static_cast<unsigned>(t.tm_mday)) *
             86400L +
         t.tm_hour * 3600L + t.tm_min * 60L + t.tm_sec;
}

}  // namespace

struct SyslogAppender::State {
  Format format = RFC5424;
  bool formatSet = false;  // whether Format was chosen (else it follows the transport)
  Transport transport = UDP;
  std::string socketPath = kDefaultSocketPath;
  std::string host;
  int port = DEFAULT_PORT;
  int facility = kFacilityUser;
  std::string appName;
  std::string hostname;
  std::string messageId;
  std::string structuredDataId = kDefaultStructuredDataId;
  std::size_t maxMessageSize = 0;  // 0: by transport
  long connectTimeout = DEFAULT_CONNECT_TIMEOUT;
  long reconnectionDelay = DEFAULT_RECONNECTION_DELAY;
  detail::RelpOptions relpOptions;
  bool relpTls = false;  // Transport=relp runs over TLS
  std::unique_ptr<detail::RelpDelivery> relp;  // the RELP queue and sender, once started
  net::TlsOptions tlsOptions;

  // The header fields as sent, rebuilt when a setting changes.
  std::string appNameField;
  std::string hostnameField;
  std::string procIdField;
  std::string messageIdField;
  std::string tagField;
  std::string sdId;

  platform::SocketHandle socket = platform::kInvalidSocketHandle;
  std::unique_ptr<net::TlsStream> tls;  // over socket, with Transport TLS
  // Set by connect: the reason a TLS connection failed, or the warning of an
  // unverified one; the caller reports it through the error handler.
  std::string tlsReport;
  bool waiting = false;  // no connection attempt before retryAt
  std::chrono::steady_clock::time_point retryAt;
  std::chrono::steady_clock::time_point lastSend;
  unsigned long dropped = 0;

  // Reused per event.
  std::ostringstream layoutOutput;
  std::string text;     // the layout's output
  std::string message;  // the syslog message
  std::string frame;    // the TCP frame

  // The formatted local time of the last second seen, once cacheValid.
  bool cacheValid = false;
  long cachedSecond = 0;
  bool cachedFormat5424 = true;
  std::string cachedStamp;  // RFC 5424: up to the seconds; RFC 3164: whole
  std::string cachedOffset;

  ~State() { disconnect(); }

  Format effectiveFormat() const {
    if (!formatSet && transport == LOCAL) return RFC3164;
    return format;
  }

  std::size_t effectiveMaxSize() const {
    if (maxMessageSize != 0) return maxMessageSize;
    return isStream() || transport == RELP ? kDefaultStreamSize : kDefaultDatagramSize;
  }

  bool isStream() const { return transport == TCP || transport == TLS; }

  void rebuildFields() {
    appNameField = headerField(appName, kMaxAppName);
    hostnameField = headerField(hostname, kMaxHostname);
    messageIdField = headerField(messageId, kMaxMessageId);
    procIdField = std::to_string(platform::processId());
    tagField = headerField(appName, kMaxTag);
    sdId = sdName(structuredDataId);
  }

  void disconnect() {
    if (relp) relp->close();
    relp.reset();
    tls.reset();  // close_notify first
    if (socket != platform::kInvalidSocketHandle) platform::socketClose(socket);
    socket = platform::kInvalidSocketHandle;
  }

  // Opens the socket of the transport; false (socket not open) on failure.
  bool connect() {
    disconnect();
    if (transport == RELP) return true;  // the sender connects
    if (transport == LOCAL) {
      socket = platform::localDatagramSocketConnect(socketPath.empty() ? kDefaultSocketPath
                                                                       : socketPath);
      return socket != platform::kInvalidSocketHandle;
    }
    unsigned int address = 0;
    if (!platform::resolveIPv4(host, &address)) return false;
    socket = isStream() ? platform::socketCreate() : platform::datagramSocketCreate();
    if (socket == platform::kInvalidSocketHandle) return false;
    if (isStream()) platform::socketSetSendBuffer(socket, kStreamSendBuffer);
    const bool connected =
        isStream()
            ? platform::socketConnectWithin(socket, address, static_cast<unsigned short>(port),
                                            connectTimeout)
            : platform::socketConnect(socket, address, static_cast<unsigned short>(port));
    if (!connected) {
      disconnect();
      return false;
    }
    if (transport == TLS) {
      // A handshake that fails is a failed connect: nothing goes in the clear.
      tls = net::TlsStream::connect(socket, tlsOptions, host, port, connectTimeout, &tlsReport);
      if (!tls) {
        disconnect();
        return false;
      }
      if (!tlsOptions.verify) {
        tlsReport = net::TlsStream::notVerifiedWarning(net::tlsNameFor(tlsOptions, host));
      }
    }
    lastSend = std::chrono::steady_clock::now();
    return true;
  }

  void noteFailedConnect() {
    if (reconnectionDelay <= 0) return;
    waiting = true;
    retryAt = detail::steadyDeadline(reconnectionDelay);
  }

  // time: normalised (detail::writableTime).
  void stamp(const helpers::Time& time, bool rfc5424) {
    const long second = time.sec();
    if (cacheValid && second == cachedSecond && rfc5424 == cachedFormat5424) return;
    struct tm local;
    struct tm utc;
    // A time the C library cannot convert is written as the epoch, in UTC.
    const bool converted = platform::localTime(second, &local);
    if (!converted) helpers::Time(0).gmtime(&local);
    char formatted[64];
    if (rfc5424) {
      std::snprintf(formatted, sizeof formatted, "%04d-%02d-%02dT%02d:%02d:%02d",
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec);
      long offset = 0;
      if (converted && platform::utcTime(second, &utc)) offset = secondsOf(local) - secondsOf(utc);
      const long minutes = (offset < 0 ? -offset : offset) / 60;
      char zone[48];
      std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                    minutes % 60);
      cachedOffset = zone;
    } else {
      std::snprintf(formatted, sizeof formatted, "%s %2d %02d:%02d:%02d",
                    kMonthNames[local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0],
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    cachedStamp = formatted;
    cachedSecond = second;
    cachedFormat5424 = rfc5424;
    cacheValid = true;
  }

  // Builds the message for event into `message`, MSG from `msg`.
  void compose(const spi::InternalLoggingEvent& event, const std::string& msg) {
    const bool rfc5424 = effectiveFormat() == RFC5424;
    const int priority = facility * 8 + severityOf(event.getLogLevel());
    message.clear();
    message += '<';
    message += std::to_string(priority);
    message += '>';
    // A peer's record may carry any microseconds; the header's time is
    // well-formed whatever they are.
    const helpers::Time time = detail::writableTime(event.getTimestamp());
    stamp(time, rfc5424);
    if (rfc5424) {
      char micros[16];
      std::snprintf(micros, sizeof micros, ".%06ld", time.usec());
      message += "1 ";
      message += cachedStamp;
      message += micros;
      message += cachedOffset;
      message += ' ';
      message += hostnameField;
      message += ' ';
      message += appNameField;
      message += ' ';
      message += procIdField;
      message += ' ';
      message += messageIdField;
      message += ' ';
      const std::size_t sdStart = message.size();
      if (sdId.empty()) {
        message += '-';
      } else {
        message += '[';
        message += sdId;
        appendParam(message, "logger", event.getLoggerName());
        appendParam(message, "thread", event.getThread());
        if (!event.getNDC().empty()) appendParam(message, "ndc", event.getNDC());
        // The thread's MDC, one parameter per entry, in key order.
        for (const auto& entry : event.getMDCMap()) {
          const std::string name = paramName(entry.first);
          if (!name.empty()) appendParam(message, name.c_str(), entry.second);
        }
        message += ']';
      }
      // Structured data too large for the message is left out whole rather
      // than cut into a malformed element.
      if (message.size() + 1 > effectiveMaxSize()) {
        message.resize(sdStart);
        message += '-';
      }
    } else {
      message += cachedStamp;
      message += ' ';
      if (transport != LOCAL) {
        message += hostnameField;
        message += ' ';
      }
      message += tagField;
      message += '[';
      message += procIdField;
      message += "]:";
    }
    if (!msg.empty()) {
      message += ' ';
      const std::size_t limit = effectiveMaxSize();
      const std::size_t room = message.size() < limit ? limit - message.size() : 0;
      message.append(msg, 0, utf8Prefix(msg, room));
    }
  }

  // MSG: the layout's output without its trailing line feed.
  const std::string& layoutText(Layout& layout, const spi::InternalLoggingEvent& event) {
    layoutOutput.str(std::string());
    layoutOutput.clear();
    layout.formatAndAppend(layoutOutput, event);
    text = layoutOutput.str();
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
  }

  // Sends `message`; false when the send failed.
  bool send() {
    if (isStream()) {
      // RFC 6587 octet counting: the length, a space, the message (RFC 5425
      // frames the same way inside TLS).
      const std::string length = std::to_string(message.size()) + ' ';
      frame.assign(length);
      frame += message;
      if (tls) return tls->sendAll(frame.data(), frame.size());
      const platform::SocketHandle s = socket;
      return platform::sendWhole(frame.data(), frame.size(),
                                 [s](const char* data, std::size_t size) {
                                   return platform::socketSend(s, data, size);
                                 }) >= 0;
    }
    return platform::socketSend(socket, message.data(), message.size()) ==
           static_cast<long>(message.size());
  }
};

SyslogAppender::SyslogAppender(const std::string& host, int port, Transport transport)
    : state(new State) {
  if (transport == LOCAL) {
    state->socketPath = host.empty() ? kDefaultSocketPath : host;
  } else {
    state->host = host;
  }
  state->port = port;
  state->transport = transport;
  setLayout(std::unique_ptr<Layout>(new PatternLayout("%m")));
  initialise();
}

SyslogAppender::SyslogAppender(helpers::Properties properties)
    : Appender(properties), state(new State) {
  // The message alone unless a layout is configured.
  if (!properties.exists("layout")) setLayout(std::unique_ptr<Layout>(new PatternLayout("%m")));
  const auto warn = [this](const std::string& key, const std::string& value) {
    getLogLog().warn("SyslogAppender: " + key + " \"" + value +
                     "\" is not valid; the default is kept");
  };
  if (properties.exists("Format")) {
    const std::string value = properties.getProperty("Format");
    if (value == "RFC5424" || value == "rfc5424") {
      state->format = RFC5424;
      state->formatSet = true;
    } else if (value == "RFC3164" || value == "rfc3164") {
      state->format = RFC3164;
      state->formatSet = true;
    } else {
      warn("Format", value);
    }
  }
  if (properties.exists("Transport")) {
    const std::string value = properties.getProperty("Transport");
    if (value == "udp" || value == "UDP") {
      state->transport = UDP;
    } else if (value == "tcp" || value == "TCP") {
      state->transport = TCP;
    } else if (value == "tls" || value == "TLS") {
      state->transport = TLS;
      if (!properties.exists("Port")) state->port = DEFAULT_TLS_PORT;
    } else if (value == "unix" || value == "UNIX") {
      state->transport = LOCAL;
    } else if (value == "relp" || value == "RELP") {
      state->transport = RELP;
      if (!properties.exists("Port")) state->port = DEFAULT_RELP_PORT;
    } else {
      warn("Transport", value);
    }
  }
  if (properties.exists("SocketPath")) state->socketPath = properties.getProperty("SocketPath");
  state->host = properties.getProperty("Host");
  state->port = static_cast<int>(detail::readWholeNumber(
      "SyslogAppender::ctor()", properties, "Port", "a port", 1, 65535, state->port, state->port));
  if (properties.exists("Facility")) {
    const std::string value = properties.getProperty("Facility");
    if (!lookUpFacility(value, &state->facility)) warn("Facility", value);
  }
  if (properties.exists("AppName")) state->appName = properties.getProperty("AppName");
  if (properties.exists("Hostname")) state->hostname = properties.getProperty("Hostname");
  if (properties.exists("MessageId")) state->messageId = properties.getProperty("MessageId");
  if (properties.exists("StructuredDataId")) {
    state->structuredDataId = properties.getProperty("StructuredDataId");
  }
  if (properties.exists("MaxMessageSize")) {
    // Out of range, the transport's default size stays.
    const long long largest = 1 << 20;
    const std::string value = properties.getProperty("MaxMessageSize");
    long long size = 0;
    if (detail::parseWholeNumber(value, MIN_MESSAGE_SIZE, largest, &size)) {
      state->maxMessageSize = static_cast<std::size_t>(size);
    } else {
      detail::warnInvalidValue("SyslogAppender::ctor()", properties, "MaxMessageSize", value,
                               "a size from " + std::to_string(MIN_MESSAGE_SIZE) + " to " +
                                   std::to_string(largest),
                               std::to_string(state->effectiveMaxSize()));
    }
  }
  state->connectTimeout = static_cast<long>(
      detail::readWholeNumber("SyslogAppender::ctor()", properties, "ConnectTimeout",
                              "a number of milliseconds", 0, INT_MAX, state->connectTimeout,
                              state->connectTimeout));
  state->reconnectionDelay = static_cast<long>(
      detail::readWholeNumber("SyslogAppender::ctor()", properties, "ReconnectionDelay",
                              "a number of milliseconds", 0, INT_MAX, state->reconnectionDelay,
                              state->reconnectionDelay));
  readRelpProperties(properties, state->relpOptions, warn);
  if (properties.exists("Tls")) {
    const std::string value = properties.getProperty("Tls");
    if (value == "true" || value == "TRUE" || value == "True") {
      state->relpTls = true;
    } else if (!(value == "false" || value == "FALSE" || value == "False")) {
      warn("Tls", value);
    }
  }
  state->tlsOptions.read(properties, warn);
  initialise();
}

void SyslogAppender::initialise() {
  thread::Guard guard(objectMutex);
  if (state->appName.empty()) state->appName = platform::programName();
  if (state->hostname.empty()) state->hostname = platform::hostName();
  state->rebuildFields();
  // A failure to reach the collector here is silent, as for the socket
  // appender: the events that are dropped until a connection is made are
  // counted and reported. What TLS found (a refused certificate, an
  // unverified one) is reported at once: it is a fault of the setting.
  if (!state->connect()) state->noteFailedConnect();
  // RELP's sender starts at once, so that a spool left by an earlier run
  // is delivered without waiting for an event.
  if (state->transport == RELP) startRelp();
  reportTls();
}

void SyslogAppender::reportTls() {
  if (state->tlsReport.empty()) return;
  const std::string text = state->tlsReport;
  state->tlsReport.clear();
  errorHandler->error(text);
}

SyslogAppender::~SyslogAppender() { destructorImpl(); }

void SyslogAppender::close() {
  thread::Guard guard(objectMutex);
  state->disconnect();
  // The count of dropped events waits for the next connection, which a
  // closed appender never makes: it is reported now, or never.
  if (state->dropped > 0) {
    const std::string text = std::to_string(state->dropped) + " events dropped while disconnected";
    state->dropped = 0;
    errorHandler->error(text);
  }
  closed.store(true, std::memory_order_relaxed);
}

// A RELP setting changed after the sender started: the sender ends (after
// the acknowledgements it waits for) and the next event starts a new one
// with the new setting.
void SyslogAppender::restartRelp() {
  if (state->relp) {
    state->relp->close();
    state->relp.reset();
  }
}

void SyslogAppender::startRelp() {
  detail::RelpOptions options = state->relpOptions;
  options.session.host = state->host;
  options.session.port = state->port;
  options.session.connectTimeout = state->connectTimeout;
  options.session.reconnectionDelay = state->reconnectionDelay;
  options.tls = state->relpTls;
  options.tlsOptions = state->tlsOptions;
  state->relp.reset(new detail::RelpDelivery(options, objectMutex,
                                             [this](const std::string& text) {
                                               errorHandler->error(text);
                                             }));
}

void SyslogAppender::flush() {
  helpers::SharedObjectPtr<net::RelpSender> sender;
  long timeout = 0;
  {
    thread::Guard guard(objectMutex);
    if (!state->relp) return;
    state->relp->deliverReports();
    sender = state->relp->sender();
    timeout = state->relpOptions.shutdownTimeout;
  }
  // Without the appender's lock: other threads go on logging meanwhile.
  sender->flush(timeout);
  thread::Guard guard(objectMutex);
  if (state->relp) state->relp->deliverReports();
}

std::size_t SyslogAppender::getQueuedCount() {
  thread::Guard guard(objectMutex);
  return state->relp ? state->relp->queued() : 0;
}

void SyslogAppender::setWindow(std::size_t messages) {
  thread::Guard guard(objectMutex);
  state->relpOptions.session.window = messages < 1 ? 1 : messages;
  restartRelp();
}

void SyslogAppender::setQueueSize(std::size_t messages) {
  thread::Guard guard(objectMutex);
  state->relpOptions.queueSize = messages;
  restartRelp();
}

void SyslogAppender::setSpoolDir(const std::string& folder) {
  thread::Guard guard(objectMutex);
  state->relpOptions.spoolDir = folder;
  restartRelp();
}

void SyslogAppender::setSpoolMaxSize(long long bytes) {
  thread::Guard guard(objectMutex);
  state->relpOptions.spoolMaxSize = bytes;
  restartRelp();
}

void SyslogAppender::setSpoolSync(bool sync) {
  thread::Guard guard(objectMutex);
  state->relpOptions.spoolSync = sync;
  restartRelp();
}

void SyslogAppender::setShutdownTimeout(long milliseconds) {
  thread::Guard guard(objectMutex);
  state->relpOptions.shutdownTimeout = milliseconds;
  restartRelp();
}

void SyslogAppender::setFormat(Format format) {
  thread::Guard guard(objectMutex);
  state->format = format;
  state->formatSet = true;
  state->cacheValid = false;
}

void SyslogAppender::setTransport(Transport transport) {
  thread::Guard guard(objectMutex);
  state->transport = transport;
  state->disconnect();
  state->waiting = false;
}

void SyslogAppender::setSocketPath(const std::string& path) {
  thread::Guard guard(objectMutex);
  state->socketPath = path;
  state->disconnect();
  state->waiting = false;
}

void SyslogAppender::setHost(const std::string& host) {
  thread::Guard guard(objectMutex);
  state->host = host;
  state->disconnect();
  state->waiting = false;
}

void SyslogAppender::setPort(int port) {
  thread::Guard guard(objectMutex);
  state->port = port;
  state->disconnect();
  state->waiting = false;
}

bool SyslogAppender::setFacility(const std::string& text) {
  thread::Guard guard(objectMutex);
  return lookUpFacility(text, &state->facility);
}

void SyslogAppender::setAppName(const std::string& text) {
  thread::Guard guard(objectMutex);
  state->appName = text.empty() ? platform::programName() : text;
  state->rebuildFields();
}

void SyslogAppender::setHostname(const std::string& text) {
  thread::Guard guard(objectMutex);
  state->hostname = text.empty() ? platform::hostName() : text;
  state->rebuildFields();
}

void SyslogAppender::setMessageId(const std::string& id) {
  thread::Guard guard(objectMutex);
  state->messageId = id;
  state->rebuildFields();
}

void SyslogAppender::setStructuredDataId(const std::string& id) {
  thread::Guard guard(objectMutex);
  state->structuredDataId = id;
  state->rebuildFields();
}

void SyslogAppender::setMaxMessageSize(std::size_t bytes) {
  thread::Guard guard(objectMutex);
  state->maxMessageSize = bytes == 0 || bytes >= MIN_MESSAGE_SIZE ? bytes : MIN_MESSAGE_SIZE;
}

void SyslogAppender::setConnectTimeout(long milliseconds) {
  thread::Guard guard(objectMutex);
  state->connectTimeout = milliseconds;
}

void SyslogAppender::setReconnectionDelay(long milliseconds) {
  thread::Guard guard(objectMutex);
  state->reconnectionDelay = milliseconds;
  if (milliseconds <= 0) state->waiting = false;
}

void SyslogAppender::setTls(const helpers::TlsClientOptions& options) {
  thread::Guard guard(objectMutex);
  static_cast<helpers::TlsClientOptions&>(state->tlsOptions) = options;
  state->disconnect();
  state->waiting = false;
}

std::string SyslogAppender::getTlsProtocol() {
  thread::Guard guard(objectMutex);
  return state->tls ? state->tls->protocol() : std::string();
}

std::string SyslogAppender::formatMessage(const spi::InternalLoggingEvent& event) {
  thread::Guard guard(objectMutex);
  const std::string msg = state->layoutText(*layout, event);
  state->compose(event, msg);
  return state->message;
}

void SyslogAppender::append(const spi::InternalLoggingEvent& event) {
  State& s = *state;
  if (s.transport == RELP) {
    if (!s.relp) startRelp();
    s.compose(event, s.layoutText(*layout, event));
    s.relp->offer(s.message);
    return;
  }
  const bool open = s.socket != platform::kInvalidSocketHandle;
  if (!open && s.waiting) {
    // Nothing but a clock read while the delay runs.
    if (std::chrono::steady_clock::now() < s.retryAt) {
      ++s.dropped;
      return;
    }
  }
  if (open && s.isStream() &&
      std::chrono::steady_clock::now() - s.lastSend > kIdleCheckAfter &&
      platform::socketPeerHasGone(s.socket)) {
    s.disconnect();
  }
  if (s.socket == platform::kInvalidSocketHandle) {
    if (!s.connect()) {
      ++s.dropped;
      s.noteFailedConnect();
      reportTls();
      getLogLog().error(
          "SyslogAppender: cannot connect to " +
          (s.transport == LOCAL ? s.socketPath : s.host + ":" + std::to_string(s.port)));
      return;
    }
    s.waiting = false;
    reportTls();
    if (s.dropped > 0) {
      const std::string text = std::to_string(s.dropped) + " events dropped while disconnected";
      s.dropped = 0;
      errorHandler->error(text);
    }
  }
  const std::string msg = s.layoutText(*layout, event);
  s.compose(event, msg);
  bool sent = s.send();
  if (!sent && !s.isStream()) {
    // A datagram socket refuses after the collector restarted (a new local
    // socket at the same path) or answered an earlier datagram with "port
    // unreachable": open it again and send once more.
    sent = s.connect() && s.send();
  }
  if (sent) {
    s.lastSend = std::chrono::steady_clock::now();
  } else {
    // A stream that failed part-way is unusable: the next event opens a new
    // one, so no frame is ever continued on another connection.
    ++s.dropped;
    s.disconnect();
  }
}

}  // namespace sorvane
