/// @file
/// SocketAppender: sends events as binary records to a remote logging server
/// over TCP, and the encoder and decoder of that record.
#ifndef SORVANE_SOCKETAPPENDER_H
#define SORVANE_SOCKETAPPENDER_H

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/helpers/socketbuffer.h>
#include <sorvane/spi/loggingevent.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace sorvane {

/// Sends every event it receives over a TCP connection to a logging server,
/// which rebuilds the event with helpers::readFromBuffer. The layout is not
/// used: the event's fields travel separately, as the record that
/// helpers::convertToBuffer makes, each in a frame of a 4-byte big-endian
/// length followed by the record.
///
/// The appender tries to connect when it is constructed and again at every
/// event while it is not connected, without delay or back-off; it never
/// gives up. While the server cannot be reached, each event costs one
/// blocking connection attempt in the logging thread, is reported as
/// "SocketAppender::append()- Cannot connect to server" and is dropped. A
/// send that fails closes the connection and loses that event; the next one
/// reconnects.
///
/// A connection attempt waits at most the connect time-out (default 2000 ms)
/// for the server's answer, in the constructor as well, instead of the
/// system's own time-out of about two minutes for a server that does not
/// answer. With a positive reconnection delay (default 0: none), a failed
/// attempt is followed by that many milliseconds in which events are
/// dropped at once, without any system call and without a report; the
/// first connection made afterwards reports once, through the error
/// handler, how many events were dropped ("37 events dropped while
/// disconnected"); an appender closed before it connects again (at
/// shutdown or at the end of the process, say) reports its count at close.
///
/// A connection that has been idle for more than a second is checked
/// before the next send (one non-blocking poll), so that a server which
/// restarted meanwhile costs no event: the appender reconnects first.
///
/// With "Tls" true the records travel, unchanged, inside a TLS session: the
/// server's certificate is checked against "TlsCAFile" (default the
/// system's store) and "TlsServerName" (default the host), the handshake is
/// bounded by the connect time-out, and "TlsCertFile"/"TlsKeyFile" present
/// a client certificate to a server that requires one (see
/// helpers::TlsClientOptions). A handshake or certificate that fails is
/// reported through the error handler with its reason and is a failed
/// connect; nothing is sent in the clear. With "TlsVerify" false, every
/// connection reports "TLS certificate of HOST not verified".
///
/// Properties (besides those of every appender): "host", "port" (default
/// 9998), "ServerName" (a name for this client, sent with every event),
/// "ConnectTimeout" and "ReconnectionDelay" (milliseconds), "Tls" (false by
/// default), "TlsCAFile", "TlsServerName", "TlsCertFile", "TlsKeyFile",
/// "TlsVerify" and "TlsMinVersion" (1.2 or 1.3).
/// Registered as "sorvane::SocketAppender".
///
/// Thread-safe, as every appender: events are sent one at a time under the
/// appender's lock, so a connection attempt or a slow send holds up every
/// thread logging to this appender.
class SORVANE_EXPORT SocketAppender : public Appender {
 public:
  /// Sends to the server at host and port, naming this client serverName; connects now,
  /// and again for an event after a failure.
  /// Waits at most connectTimeout milliseconds for the connection (0 or less: the system's
  /// own time-out).
  SocketAppender(const std::string& host, int port, const std::string& serverName = std::string(),
                 long connectTimeout = DEFAULT_CONNECT_TIMEOUT);
  /// Reads "host", "port", "ServerName", "ConnectTimeout" and "ReconnectionDelay", besides
  /// the keys of every appender.
  explicit SocketAppender(helpers::Properties properties);
  SocketAppender(const SocketAppender&) = delete;
  SocketAppender& operator=(const SocketAppender&) = delete;

  /// Closes the connection; later events are refused by doAppend. Events
  /// dropped during reconnection delays since the last connection are
  /// reported through the error handler ("N events dropped while
  /// disconnected").
  void close() override;

  /// The default connect time-out, in milliseconds: enough for one lost SYN.
  static constexpr long DEFAULT_CONNECT_TIMEOUT = 2000;

  /// Sets the longest wait for one connection attempt, in milliseconds (0 or
  /// less: the system's own time-out). Applies from the next attempt.
  void setConnectTimeout(long milliseconds);
  /// The connect time-out in milliseconds.
  long getConnectTimeout();
  /// Sets the pause after a failed connection attempt, in milliseconds,
  /// during which events are dropped without a system call (0: every event
  /// tries to connect, as by default).
  void setReconnectionDelay(long milliseconds);
  /// The reconnection delay in milliseconds.
  long getReconnectionDelay();
  /// Sends over TLS with options from the next connection on (the current
  /// one is closed).
  void setTls(const helpers::TlsClientOptions& options);

 protected:
  ~SocketAppender() override;
  /// Called with the appender's lock held.
  void append(const spi::InternalLoggingEvent& event) override;
  /// Connects unless connected; a failure leaves the socket not open,
  /// silently. Caller holds the appender's lock (objectMutex).
  void openSocket();

  helpers::Socket socket;  ///< guarded by objectMutex
  std::string host;  ///< the server's host name or IPv4 address
  int port;  ///< the server's TCP port
  /// Sent with every event; the receiver puts it before the event's context.
  std::string serverName;

 private:
  void noteFailedConnect();
  void reportDropped();
  // Reports what the last TLS handshake left to say. Caller holds
  // objectMutex.
  void reportTls();

  long connectTimeout;     // guarded by objectMutex
  long reconnectionDelay;  // guarded by objectMutex
  // While waiting: no connection attempt before retryAt.
  bool waiting;
  std::chrono::steady_clock::time_point retryAt;
  std::chrono::steady_clock::time_point lastSend;
  unsigned long dropped;  // events dropped since the last connection
  bool useTls;                          // guarded by objectMutex
  helpers::TlsClientOptions tlsOptions;  // guarded by objectMutex
  // Why the last TLS connection failed, or the warning of an unverified
  // one; reported through the error handler.
  std::string tlsReport;
};

namespace helpers {

/// The largest event record: 8188 bytes, so that a frame (the 4-byte length
/// and the record) fits in 8192.
constexpr std::size_t MAX_EVENT_RECORD_SIZE = 8188;

/// The record of event and serverName, without the frame's length, in a
/// buffer of maximum size MAX_EVENT_RECORD_SIZE: version 2, character size
/// 1, the server name, the logger name, level, NDC, message, thread,
/// timestamp seconds and microseconds, file and line. Strings are a 4-byte
/// count and their bytes; integers are 32-bit big-endian.
///
/// A record always follows that layout. When the strings of an event would
/// make it longer than MAX_EVENT_RECORD_SIZE, they are shortened (their ends
/// cut) until it fits, the message first and then, only if that is not
/// enough, the NDC, the file, the logger name, the server name and the
/// thread, in that order.
SORVANE_EXPORT SocketBuffer convertToBuffer(const spi::InternalLoggingEvent& event,
                                            const std::string& serverName);

/// The event decoded from a record that starts at the buffer's position.
/// Every read is bounded by the buffer, so a short or damaged record cannot
/// make it read outside the buffer: missing fields read as 0 or empty, each
/// with the buffer's error report. A version other than 2 is reported as a
/// warning and decoded all the same. A non-empty server name is put in
/// front of the NDC ("server - ndc", or the server name alone for an empty
/// NDC).
SORVANE_EXPORT spi::InternalLoggingEvent readFromBuffer(SocketBuffer& buffer);

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_SOCKETAPPENDER_H
