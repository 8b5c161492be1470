#include <sorvane/helpers/mutex.h>
#include <sorvane/socketappender.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "config/propertyvalues.h"
#include "core/deadline.h"
#include "net/tlsstream.h"

namespace sorvane {

namespace {

const int kDefaultPort = 9998;

// The frame: the record's 4-byte length, then the record.
const std::size_t kMaxFrameSize = helpers::MAX_EVENT_RECORD_SIZE + 4;

const unsigned char kRecordVersion = 2;
const unsigned char kCharacterSize = 1;

// Everything of a record but the characters of its six strings: two bytes,
// six string counts and four integers.
const std::size_t kFixedRecordBytes = 2 + 6 * 4 + 4 * 4;

// A connection idle for longer than this is checked before the next send.
const std::chrono::seconds kIdleCheckAfter(1);

}  // namespace

SocketAppender::SocketAppender(const std::string& serverHost, int serverPort,
                               const std::string& clientName, long timeout)
    : host(serverHost),
      port(serverPort),
      serverName(clientName),
      connectTimeout(timeout),
      reconnectionDelay(0),
      waiting(false),
      dropped(0),
      useTls(false) {
  thread::Guard guard(objectMutex);
  openSocket();
}

SocketAppender::SocketAppender(helpers::Properties properties)
    : Appender(properties),
      port(kDefaultPort),
      connectTimeout(DEFAULT_CONNECT_TIMEOUT),
      reconnectionDelay(0),
      waiting(false),
      dropped(0),
      useTls(false) {
  host = properties.getProperty("host");
  // The port as atoi reads it, as it always was, but no longer silently.
  port = static_cast<int>(detail::readWholeNumber(
      "SocketAppender::ctor()", properties, "port", "a port", 1, 65535, kDefaultPort,
      detail::atoiValue(properties.getProperty("port"))));
  serverName = properties.getProperty("ServerName");
  connectTimeout = static_cast<long>(
      detail::readWholeNumber("SocketAppender::ctor()", properties, "ConnectTimeout",
                              "a number of milliseconds", 0, INT_MAX, connectTimeout,
                              connectTimeout));
  reconnectionDelay = static_cast<long>(
      detail::readWholeNumber("SocketAppender::ctor()", properties, "ReconnectionDelay",
                              "a number of milliseconds", 0, INT_MAX, reconnectionDelay,
                              reconnectionDelay));
  const auto warn = [this](const std::string& key, const std::string& value) {
    getLogLog().warn("SocketAppender: " + key + " \"" + value +
                     "\" is not valid; the default is kept");
  };
  if (properties.exists("Tls")) {
    const std::string value = properties.getProperty("Tls");
    if (value == "true" || value == "TRUE" || value == "True") {
      useTls = true;
    } else if (!(value == "false" || value == "FALSE" || value == "False")) {
      warn("Tls", value);
    }
  }
  net::TlsOptions options;
  options.read(properties, warn);
  tlsOptions = options;
  thread::Guard guard(objectMutex);
  openSocket();
  if (!socket.isOpen()) noteFailedConnect();
  // A refused certificate is a fault of the setting: reported at once.
  reportTls();
}

void SocketAppender::setTls(const helpers::TlsClientOptions& options) {
  thread::Guard guard(objectMutex);
  useTls = true;
  tlsOptions = options;
  socket.close();
  waiting = false;
}

void SocketAppender::reportTls() {
  if (tlsReport.empty()) return;
  const std::string text = tlsReport;
  tlsReport.clear();
  errorHandler->error(text);
}

void SocketAppender::setConnectTimeout(long milliseconds) {
  thread::Guard guard(objectMutex);
  connectTimeout = milliseconds;
}

long SocketAppender::getConnectTimeout() {
  thread::Guard guard(objectMutex);
  return connectTimeout;
}

void SocketAppender::setReconnectionDelay(long milliseconds) {
  thread::Guard guard(objectMutex);
  reconnectionDelay = milliseconds;
  if (milliseconds <= 0) waiting = false;
}

long SocketAppender::getReconnectionDelay() {
  thread::Guard guard(objectMutex);
  return reconnectionDelay;
}

void SocketAppender::noteFailedConnect() {
  if (reconnectionDelay <= 0) return;
  waiting = true;
  retryAt = detail::steadyDeadline(reconnectionDelay);
}

void SocketAppender::reportDropped() {
  if (dropped == 0) return;
  const std::string text = std::to_string(dropped) + " events dropped while disconnected";
  dropped = 0;
  errorHandler->error(text);
}

SocketAppender::~SocketAppender() { destructorImpl(); }

void SocketAppender::close() {
  getLogLog().debug("Entering SocketAppender::close()...");
  // The lock keeps close, which any thread may call (a shutdown, say), from
  // pulling the socket from under an append in progress.
  thread::Guard guard(objectMutex);
  socket.close();
  // The count of dropped events waits for the next connection, which a
  // closed appender never makes: it is reported now, or never.
  reportDropped();
  closed.store(true, std::memory_order_relaxed);
}

void SocketAppender::openSocket() {
  if (socket.isOpen()) return;
  socket = helpers::Socket(host, port, connectTimeout);
  // The handshake has a time-out of its own, as long as the connect's.
  if (socket.isOpen() && useTls) {
    if (!socket.startTls(tlsOptions, host, port, connectTimeout, &tlsReport)) return;
    if (!tlsOptions.verify) {
      tlsReport = net::TlsStream::notVerifiedWarning(net::tlsNameFor(tlsOptions, host));
    }
  }
  if (socket.isOpen()) lastSend = std::chrono::steady_clock::now();
}

void SocketAppender::append(const spi::InternalLoggingEvent& event) {
  if (socket.isOpen() || !waiting) {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // Only an idle connection is checked, so that a busy appender pays
    // nothing: a server that restarted while nothing was sent would
    // otherwise swallow the next event (the send succeeds locally) and
    // refuse the one after.
    if (socket.isOpen() && now - lastSend > kIdleCheckAfter && socket.peerHasGone()) {
      socket.close();
    }
  } else if (std::chrono::steady_clock::now() < retryAt) {
    ++dropped;
    return;
  }
  if (!socket.isOpen()) {
    openSocket();
    reportTls();
    if (!socket.isOpen()) {
      getLogLog().error("SocketAppender::append()- Cannot connect to server");
      if (reconnectionDelay > 0) ++dropped;
      noteFailedConnect();
      return;
    }
    waiting = false;
    if (reconnectionDelay > 0) reportDropped();
  }
  const helpers::SocketBuffer record = helpers::convertToBuffer(event, serverName);
  helpers::SocketBuffer frame(kMaxFrameSize);
  frame.appendSize_t(record.getSize());
  frame.appendBuffer(record);
  // A failed send has closed the socket: the event is lost, and the next
  // one starts with a new connection attempt.
  if (socket.write(frame)) {
    lastSend = std::chrono::steady_clock::now();
  } else if (reconnectionDelay > 0) {
    ++dropped;
  }
}

namespace helpers {

namespace {

// The strings of one record, shortened where needed so that the record fits
// its buffer. Only lengths are kept; the bytes stay where they are.
struct RecordStrings {
  const std::string* text[6];
  std::size_t length[6];
};

}  // namespace

SocketBuffer convertToBuffer(const spi::InternalLoggingEvent& event,
                             const std::string& serverName) {
  // Record order: server name, logger, NDC, message, thread, file.
  enum { SERVER_NAME, LOGGER_NAME, NDC_TEXT, MESSAGE, THREAD_NAME, FILE_NAME, COUNT };
  RecordStrings strings = {{&serverName, &event.getLoggerName(), &event.getNDC(),
                            &event.getMessage(), &event.getThread(), &event.getFile()},
                           {0, 0, 0, 0, 0, 0}};
  std::size_t total = 0;
  for (int i = 0; i < COUNT; ++i) {
    strings.length[i] = strings.text[i]->size();
    total += strings.length[i];
  }
  // A record that would not fit is still a whole record: the message loses
  // its end first; only if that is not enough do the others, in the order
  // below, the short thread name last.
  const std::size_t room = MAX_EVENT_RECORD_SIZE - kFixedRecordBytes;
  if (total > room) {
    std::size_t excess = total - room;
    const int cutOrder[COUNT] = {MESSAGE,     NDC_TEXT,    FILE_NAME,
                                 LOGGER_NAME, SERVER_NAME, THREAD_NAME};
    for (int i = 0; i < COUNT && excess > 0; ++i) {
      std::size_t& length = strings.length[cutOrder[i]];
      const std::size_t cut = excess < length ? excess : length;
      length -= cut;
      excess -= cut;
    }
  }
  SocketBuffer buffer(MAX_EVENT_RECORD_SIZE);
  // Copies a string only when it was cut.
  const auto appendField = [&strings, &buffer](int which) {
    const std::string& text = *strings.text[which];
    if (strings.length[which] == text.size()) {
      buffer.appendString(text);
    } else {
      buffer.appendString(text.substr(0, strings.length[which]));
    }
  };

  buffer.appendByte(kRecordVersion);
  buffer.appendByte(kCharacterSize);
  appendField(SERVER_NAME);
  appendField(LOGGER_NAME);
  buffer.appendInt(static_cast<unsigned int>(event.getLogLevel()));
  appendField(NDC_TEXT);
  appendField(MESSAGE);
  appendField(THREAD_NAME);
  buffer.appendInt(static_cast<unsigned int>(event.getTimestamp().sec()));
  buffer.appendInt(static_cast<unsigned int>(event.getTimestamp().usec()));
  appendField(FILE_NAME);
  buffer.appendInt(static_cast<unsigned int>(event.getLine()));
  return buffer;
}

spi::InternalLoggingEvent readFromBuffer(SocketBuffer& buffer) {
  const unsigned char version = buffer.readByte();
  if (version != kRecordVersion) {
    LogLog::getLogLog()->warn(
        "helpers::readFromBuffer() received socket message with an invalid version");
  }
  const unsigned char sizeOfChar = buffer.readByte();

  const std::string serverName = buffer.readString(sizeOfChar);
  const std::string loggerName = buffer.readString(sizeOfChar);
  const LogLevel level = static_cast<LogLevel>(buffer.readInt());
  std::string ndc = buffer.readString(sizeOfChar);
  if (!serverName.empty()) ndc = ndc.empty() ? serverName : serverName + " - " + ndc;

  const std::string message = buffer.readString(sizeOfChar);
  const std::string thread = buffer.readString(sizeOfChar);
  const long seconds = static_cast<int>(buffer.readInt());
  const long microseconds = static_cast<int>(buffer.readInt());
  const std::string file = buffer.readString(sizeOfChar);
  const int line = static_cast<int>(buffer.readInt());

  return spi::InternalLoggingEvent(loggerName, level, ndc, message, thread,
                                   Time(seconds, microseconds), file, line);
}

}  // namespace helpers
}  // namespace sorvane
