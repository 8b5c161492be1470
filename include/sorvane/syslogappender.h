/// @file
/// SyslogAppender: sends events to a syslog collector (rsyslog, syslog-ng,
/// the local log daemon) in RFC 5424 or RFC 3164 form, over UDP, TCP, RELP or
/// a local datagram socket, or TCP inside TLS (RFC 5425).
#ifndef SORVANE_SYSLOGAPPENDER_H
#define SORVANE_SYSLOGAPPENDER_H

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/tls.h>
#include <sorvane/spi/loggingevent.h>

#include <cstddef>
#include <memory>
#include <string>

namespace sorvane {

/// Sends every event as one syslog message to a collector.
///
/// The message's MSG part is the layout's output without its trailing line
/// feed (the default layout gives the message alone); it starts without a
/// byte order mark. The severity comes from the level: FATAL 2, ERROR 3,
/// WARN 4, INFO 6, DEBUG and TRACE 7 (a level between two named ones takes
/// the lower one's severity).
///
/// In RFC 5424 form a message is
/// `<PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [SD-ID logger="..."
/// thread="..." ndc="..."] MSG`, the timestamp in local time with
/// microseconds and the UTC offset (a time whose microseconds lie outside 0 to 999999, as a
/// peer's record may carry, is normalised first), the header fields cut to the RFC's
/// limits and made of printable US-ASCII (other bytes become `_`, an empty
/// field `-`), the parameter values escaped as the RFC asks (the double quote, the backslash and
/// `]` get a backslash) and made UTF-8 (each ill-formed sequence becomes U+FFFD, as in
/// JsonLayout), `ndc` left out when empty, followed by one
/// parameter per entry of the event's MDC, in key order (the key made a
/// valid parameter name: bytes it may not hold become `_`, cut to 32). In RFC 3164 form it
/// is `<PRI>Mmm dd hh:mm:ss HOSTNAME APP-NAME[PID]: MSG`; over a local
/// socket the host name is left out, as the C library's syslog() does. A
/// message longer than the maximum size (counted from PRI to the end of
/// MSG) loses the end of its MSG, cut at a UTF-8 character boundary.
///
/// Transports: UDP (one datagram per event); TCP, each message framed as
/// `LENGTH SP MESSAGE` (RFC 6587 octet counting); a local datagram socket
/// (POSIX only; default /dev/log); TLS, the TCP framing inside a TLS session
/// (RFC 5425, default port 6514 when read from properties). A TCP connection attempt waits at most
/// the connect time-out, in the constructor too; a failure there is silent,
/// one at an event is reported through the diagnostic channel
/// ("SyslogAppender: cannot connect to HOST:PORT"). After a failed attempt,
/// events are dropped without any system call until the reconnection delay
/// has passed; the first connection made afterwards reports once, through
/// the error handler, how many were dropped ("37 events dropped while
/// disconnected"), as does one that replaces a connection whose send
/// failed; an appender closed before it connects again (at shutdown or at
/// the end of the process, say) reports its count at close. A TCP
/// connection idle for more than a second is checked before the next send,
/// so that a collector which restarted meanwhile costs no event. Sends
/// never raise SIGPIPE; partial sends are completed.
///
/// RELP (rsyslog's Reliable Event Logging Protocol, default port 20514)
/// delivers every message at least once: the appender formats the message
/// and queues it, and a sender thread of the appender's own sends the queue
/// to the collector with up to "Window" messages unacknowledged, removes a
/// message only once the collector acknowledged it, and after a broken
/// session reconnects and sends every unacknowledged message again, in
/// order. A logging call never waits for the collector. The queue is in
/// memory ("QueueSize" messages; when it is full the new message is dropped,
/// and the count is reported once there is room: "N events dropped: the
/// RELP queue was full") or, with "SpoolDir", in files in that folder
/// (at most "SpoolMaxSize" bytes), where a message survives the end of the
/// process and is sent by the next appender that opens the folder.
/// flush() waits (at most "ShutdownTimeout") until the collector has
/// acknowledged everything queued before the call; close() waits as long,
/// then reports what is left: dropped in memory, kept in the spool folder.
/// What the spool found damaged when it was opened is reported through the
/// error handler at the first event, flush or close.
///
/// Over TLS the server's certificate is checked against the trusted
/// authorities ("TlsCAFile", default the system's store) and the name
/// ("TlsServerName", default the host; an IP address is checked against
/// the certificate's IP addresses); the handshake, bounded by the connect
/// time-out, must reach TLS 1.2 or "TlsMinVersion" (1.2 or 1.3). A client
/// certificate ("TlsCertFile" with "TlsKeyFile", or a PKCS#12 file alone) is
/// presented when the collector asks; a key file that others than its owner
/// may read is refused (POSIX). A handshake or certificate that fails is
/// reported through the error handler with its reason ("TLS: certificate of
/// HOST is not trusted (...)") at every attempt, in the constructor too, and
/// is then a failed connect: nothing is ever sent in the clear. With
/// "TlsVerify" false the server is not checked, and every connection
/// reports "TLS certificate of HOST not verified" through the error handler.
/// With Transport=relp, "Tls" true (false by default) runs the RELP session
/// over TLS, with the same keys and checks.
///
/// Properties (besides those of every appender): "Format" (RFC5424 or
/// RFC3164), "Transport" (udp, tcp, tls, unix or relp), "SocketPath", "Host", "Port",
/// "Facility" (kern ... local7), "AppName", "Hostname", "MessageId",
/// "StructuredDataId", "MaxMessageSize", "ConnectTimeout",
/// "ReconnectionDelay", "Tls" (relp), "TlsCAFile", "TlsServerName", "TlsCertFile",
/// "TlsKeyFile", "TlsVerify", "TlsMinVersion", and for RELP "Window",
/// "QueueSize", "SpoolDir", "SpoolMaxSize", "SpoolSync", "ShutdownTimeout".
/// Registered as "sorvane::SyslogAppender".
///
/// Thread-safe, as every appender: messages are formatted and sent one at a
/// time under the appender's lock. The setters take that lock too; those
/// that change the destination close the connection, and the next event
/// opens the new one.
class SORVANE_EXPORT SyslogAppender : public Appender {
 public:
  /// The message format.
  enum Format {
    RFC5424,  ///< the syslog protocol of RFC 5424 (the default)
    RFC3164   ///< the traditional BSD form (the default over a local socket)
  };
  /// How messages travel.
  enum Transport {
    UDP,   ///< one datagram per message (the default)
    TCP,    ///< a stream with octet-counting framing
    LOCAL,  ///< datagrams to a local socket (POSIX only)
    RELP,   ///< acknowledged delivery through a queue and a sender thread
    TLS     ///< TCP's framing inside a verified TLS session (RFC 5425)
  };

  /// The standard syslog port, for UDP and TCP alike.
  static constexpr int DEFAULT_PORT = 514;
  /// The default port of RELP (rsyslog's imrelp examples use it).
  static constexpr int DEFAULT_RELP_PORT = 20514;
  /// The default number of RELP messages unacknowledged at once.
  static constexpr std::size_t DEFAULT_WINDOW = 128;
  /// The default capacity of the in-memory RELP queue, in messages.
  static constexpr std::size_t DEFAULT_QUEUE_SIZE = 100000;
  /// The default bound of the spool folder's files, in bytes (1 GB).
  static constexpr long long DEFAULT_SPOOL_MAX_SIZE = 1024LL * 1024 * 1024;
  /// The default wait of flush() and close() for acknowledgements, in
  /// milliseconds.
  static constexpr long DEFAULT_SHUTDOWN_TIMEOUT = 5000;
  /// The port of syslog over TLS (RFC 5425), the default of Transport=tls.
  static constexpr int DEFAULT_TLS_PORT = 6514;
  /// The default connect time-out, in milliseconds.
  static constexpr long DEFAULT_CONNECT_TIMEOUT = 2000;
  /// The default reconnection delay, in milliseconds.
  static constexpr long DEFAULT_RECONNECTION_DELAY = 5000;
  /// The smallest maximum message size accepted: what RFC 5424 requires
  /// every receiver to take.
  static constexpr std::size_t MIN_MESSAGE_SIZE = 480;

  /// Sends to host:port over transport in RFC 5424 form, with every other
  /// setting at its default. A TCP appender connects at once, waiting at
  /// most the connect time-out. For LOCAL, host is the socket's path (empty:
  /// /dev/log) and port is not used.
  SyslogAppender(const std::string& host, int port = DEFAULT_PORT, Transport transport = UDP);
  /// Reads the keys above (a wrong value is reported as a warning and the
  /// default kept), then connects.
  explicit SyslogAppender(helpers::Properties properties);
  SyslogAppender(const SyslogAppender&) = delete;
  SyslogAppender& operator=(const SyslogAppender&) = delete;

  /// Closes the connection; later events are refused by doAppend. With
  /// RELP, first waits up to the shutdown time-out for acknowledgements.
  /// Events dropped since the last connection are reported through the
  /// error handler ("N events dropped while disconnected").
  void close() override;
  /// With RELP, waits (at most the shutdown time-out) until every message
  /// queued before the call has been acknowledged. Otherwise does nothing.
  void flush() override;

  /// Sets the message format.
  void setFormat(Format format);
  /// Sets the transport; closes the connection.
  void setTransport(Transport transport);
  /// Sets the path of the local socket (LOCAL transport); closes the
  /// connection.
  void setSocketPath(const std::string& path);
  /// Sets the collector's host name or IPv4 address; closes the connection.
  void setHost(const std::string& host);
  /// Sets the collector's port; closes the connection.
  void setPort(int port);
  /// Sets the facility by name ("kern", "user", "mail", "daemon", "auth",
  /// "syslog", "lpr", "news", "uucp", "cron", "authpriv", "ftp", "ntp",
  /// "security", "console", "solaris-cron", "local0" ... "local7"). Returns
  /// false, changing nothing, for an unknown name.
  bool setFacility(const std::string& facility);
  /// Sets APP-NAME (and the RFC 3164 tag); default the program's file name.
  void setAppName(const std::string& appName);
  /// Sets HOSTNAME; default the machine's name.
  void setHostname(const std::string& hostname);
  /// Sets MSGID; default none (`-`).
  void setMessageId(const std::string& id);
  /// Sets the SD-ID of the structured data element; default "sorvane@32473".
  /// Empty leaves the structured data out (`-`).
  void setStructuredDataId(const std::string& id);
  /// Sets the maximum message size in bytes (at least MIN_MESSAGE_SIZE);
  /// 0 restores the default, 2048 for UDP and LOCAL and 65536 for TCP.
  void setMaxMessageSize(std::size_t bytes);
  /// Sets the longest wait for one TCP connection attempt, in milliseconds
  /// (0 or less: the system's own time-out).
  void setConnectTimeout(long milliseconds);
  /// Sets the pause after a failed connection attempt, in milliseconds (0:
  /// every event tries to connect).
  void setReconnectionDelay(long milliseconds);

  /// RELP: sets how many messages may be unacknowledged at once (at
  /// least 1). This and the other RELP setters below end a sender that is
  /// running (after the acknowledgements it waits for, as close does); the
  /// next event starts one with the new setting.
  void setWindow(std::size_t messages);
  /// RELP: sets the capacity of the in-memory queue, in messages.
  void setQueueSize(std::size_t messages);
  /// RELP: keeps the queue in files in folder (empty: in memory).
  void setSpoolDir(const std::string& folder);
  /// RELP: sets the bound of the spool folder's files, in bytes.
  void setSpoolMaxSize(long long bytes);
  /// RELP: whether the spool forces its files to the device once per batch
  /// that the sender takes.
  void setSpoolSync(bool sync);
  /// RELP: sets the wait of flush() and close() for acknowledgements, in
  /// milliseconds.
  void setShutdownTimeout(long milliseconds);
  /// RELP: how many messages are queued and not yet acknowledged (0 for
  /// the other transports).
  std::size_t getQueuedCount();
  /// Sets what Transport=tls checks and presents (the Tls* keys); closes
  /// the connection.
  void setTls(const helpers::TlsClientOptions& options);

  /// The message that would be sent for event, without TCP framing. For
  /// tests and tools; takes the appender's lock.
  std::string formatMessage(const spi::InternalLoggingEvent& event);

  /// The protocol of the current TLS connection ("TLSv1.2", "TLSv1.3");
  /// empty without one. Takes the appender's lock.
  std::string getTlsProtocol();

 protected:
  ~SyslogAppender() override;
  /// Called with the appender's lock held.
  void append(const spi::InternalLoggingEvent& event) override;

 private:
  struct State;
  void initialise();
  void startRelp();
  void restartRelp();
  // Reports, through the error handler, what the last TLS connection
  // attempt left to say. Caller holds objectMutex.
  void reportTls();
  std::unique_ptr<State> state;  // guarded by objectMutex
};

}  // namespace sorvane

#endif  // SORVANE_SYSLOGAPPENDER_H
