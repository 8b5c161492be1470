// A log receiver: accepts the connections of socket appenders and writes the
// events they send through a hierarchy of its own.
//
//   receiver [--port N] [--all-interfaces] [--config FILE] [--max-clients N]
//            [--idle-timeout SECONDS]
//            [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]]
//
// With --tls-cert and --tls-key every client must speak TLS (a socket
// appender with Tls=true); with --tls-client-ca as well, it must present a
// certificate issued by one of that file's authorities, or it is refused.
// Listening on every interface without TLS lets anyone who can reach the
// port write events: the receiver warns about it at start.
//
// Listens on port 9998 unless told otherwise, on 127.0.0.1 only unless
// --all-interfaces is given. At most 64 clients are served at once (a
// further one is refused with a warning), and a client silent for 300
// seconds is disconnected, unless told otherwise. Each client gets a thread of its own that reads
// frames (a 4-byte big-endian length, then the event record), decodes them
// with helpers::readFromBuffer and hands the events to the appenders of the
// hierarchy's root logger: here a console appender whose pattern shows the
// client's server name and NDC.
//
// The part that serves clients (LogReceiver) is kept apart from main so that
// the tests and the benchmark can run it in their own process; they define
// SORVANE_RECEIVER_NO_MAIN before including this file.
#include <sorvane/sorvane.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace receiver {

const int kDefaultPort = 9998;

// The largest record a client may announce. A frame's length comes from the
// peer, so a larger one closes that connection instead of having the
// receiver allocate and wait for whatever the peer asks.
const std::size_t kMaxRecordLength = 1024 * 1024;

// Clients served at once; a further one is refused, so that connections
// cannot take every thread and descriptor the receiver has.
const unsigned long kDefaultMaxClients = 64;
// A client silent for this long is disconnected, so that dead peers whose
// hang-up never arrived do not hold a place for ever.
const long kDefaultIdleTimeoutSeconds = 300;
// The longest single wait for a client's bytes. A longer idle time-out is
// waited out in turns of this length, since a wait takes a long of
// milliseconds, which holds under 25 days on 32-bit Windows.
const std::chrono::milliseconds kLongestWait = std::chrono::hours(1);

// A client's TLS handshake must be done within this time.
const long kTlsHandshakeTimeoutMilliseconds = 10000;

// Listens for socket appenders and serves each client in a thread of its
// own, writing every decoded event through the appenders of the root logger
// of `destination` (when the root is enabled for the event's level). The
// receiver's own reports (connections, refused frames) go to the logger
// "receiver" of the same hierarchy.
//
// Events are not routed by logger name on purpose: the names come from the
// peer, and a logger made for each would let any client grow the receiver's
// hierarchy without bound.
//
// Borrows `destination`, which must outlive the receiver. start, stop and
// the waits are thread-safe; run blocks the calling thread.
class LogReceiver {
 public:
  LogReceiver(sorvane::Hierarchy& destination, int port, bool allInterfaces,
              std::size_t maxRecordLength = kMaxRecordLength,
              unsigned long maxClients = kDefaultMaxClients,
              std::chrono::milliseconds idleTimeout =
                  std::chrono::seconds(kDefaultIdleTimeoutSeconds),
              const sorvane::helpers::TlsServerContext* tls = nullptr)
      : destination_(destination),
        tls_(tls),
        server_(allInterfaces ? sorvane::helpers::ServerSocket(port)
                              : sorvane::helpers::ServerSocket(port, "127.0.0.1")),
        allInterfaces_(allInterfaces),
        maxRecordLength_(maxRecordLength),
        maxClients_(maxClients),
        idleTimeout_(idleTimeout),
        port_(server_.getLocalPort()),
        stopping_(false),
        nextClient_(1),
        activeSessions_(0),
        finishedSessions_(0) {}

  // Stops accepting, then waits until every client has disconnected.
  ~LogReceiver() {
    stop();
    std::unique_lock<std::mutex> lock(sessionsMutex_);
    sessionsChanged_.wait(lock, [this] { return activeSessions_ == 0; });
  }

  LogReceiver(const LogReceiver&) = delete;
  LogReceiver& operator=(const LogReceiver&) = delete;

  bool isListening() const { return port_ > 0; }
  // The port listened on (the system's choice when 0 was asked), or -1.
  int port() const { return port_; }
  std::string address() const { return allInterfaces_ ? "0.0.0.0" : "127.0.0.1"; }

  // Accepts clients until stop(); each is served in a new thread.
  void run() {
    while (!stopping_.load()) {
      sorvane::helpers::Socket client = server_.accept();
      if (stopping_.load()) break;
      if (!client.isOpen()) {
        // A failed accept (no descriptors left, say): try again shortly
        // rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      const unsigned long number = nextClient_++;
      {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        if (activeSessions_ >= maxClients_) {
          client.close();
          report(sorvane::WARN_LOG_LEVEL, "client " + std::to_string(number) + " refused: " +
                                              std::to_string(maxClients_) +
                                              " clients connected already (--max-clients)");
          continue;
        }
        ++activeSessions_;
      }
      report(sorvane::INFO_LOG_LEVEL, "client " + std::to_string(number) + " connected");
      // The copy of a Socket takes the connection over: the thread owns it.
      try {
        std::thread([this, client, number]() mutable { serve(client, number); }).detach();
      } catch (const std::system_error& e) {
        // No thread to be had: the lambda, and with it the connection, is
        // gone already.
        report(sorvane::ERROR_LOG_LEVEL,
               "client " + std::to_string(number) + " refused: no thread to serve it: " + e.what());
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        --activeSessions_;
        ++finishedSessions_;
        sessionsChanged_.notify_all();
      }
    }
  }

  // Runs run() in a thread of its own.
  void start() {
    acceptThread_ = std::thread([this] { run(); });
  }

  // Stops accepting: wakes the accept with a connection of its own and
  // waits for the accepting thread. Clients being served go on until they
  // disconnect. Idempotent.
  void stop() {
    if (stopping_.exchange(true)) return;
    if (acceptThread_.joinable()) {
      sorvane::helpers::Socket wake("127.0.0.1", port_);
      acceptThread_.join();
    }
    server_.close();
  }

  // Blocks until `count` client sessions in all have ended.
  void waitForFinishedSessions(unsigned long count) {
    std::unique_lock<std::mutex> lock(sessionsMutex_);
    sessionsChanged_.wait(lock, [this, count] { return finishedSessions_ >= count; });
  }

 private:
  void serve(sorvane::helpers::Socket& client, unsigned long number) {
    try {
      std::string refusal;
      if (tls_ != nullptr &&
          !client.acceptTls(*tls_, kTlsHandshakeTimeoutMilliseconds, &refusal)) {
        report(sorvane::WARN_LOG_LEVEL, "client " + std::to_string(number) + " refused: " + refusal);
      } else {
        readFrames(client, "client " + std::to_string(number));
      }
    } catch (const std::exception& e) {
      report(sorvane::ERROR_LOG_LEVEL,
             "client " + std::to_string(number) + ": stopped serving after an error: " + e.what());
    }
    client.close();
    // The last touch of the receiver: the destructor may run as soon as the
    // count reaches zero and the lock is released.
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    --activeSessions_;
    ++finishedSessions_;
    sessionsChanged_.notify_all();
  }

  void readFrames(sorvane::helpers::Socket& client, const std::string& who) {
    sorvane::Logger root = destination_.getRoot();
    for (;;) {
      if (!waitForClient(client)) {
        report(sorvane::WARN_LOG_LEVEL,
               who + " silent for " + std::to_string(idleTimeout_.count()) +
                   " ms; disconnecting (--idle-timeout)");
        return;
      }
      sorvane::helpers::SocketBuffer header(4);
      if (!client.read(header)) {
        report(sorvane::INFO_LOG_LEVEL, who + " disconnected");
        return;
      }
      const std::size_t length = header.readInt();
      if (length == 0 || length > maxRecordLength_) {
        report(sorvane::WARN_LOG_LEVEL, who + " announced a record of " + std::to_string(length) +
                                            " bytes (accepted: 1 to " +
                                            std::to_string(maxRecordLength_) +
                                            "); closing the connection");
        return;
      }
      sorvane::helpers::SocketBuffer record(length);
      if (!client.read(record)) {
        report(sorvane::WARN_LOG_LEVEL, who +
                                            " closed the connection in the middle of a record of " +
                                            std::to_string(length) + " bytes");
        return;
      }
      const sorvane::spi::InternalLoggingEvent event = sorvane::helpers::readFromBuffer(record);
      if (root.isEnabledFor(event.getLogLevel())) root.callAppenders(event);
    }
  }

  // True once the client sent something (or hung up) within the idle
  // time-out.
  bool waitForClient(const sorvane::helpers::Socket& client) const {
    std::chrono::milliseconds left = idleTimeout_;
    while (left.count() > 0) {
      const std::chrono::milliseconds turn = std::min(left, kLongestWait);
      if (client.waitForData(static_cast<long>(turn.count()))) return true;
      if (!client.isOpen()) return false;
      left -= turn;
    }
    return false;
  }

  void report(sorvane::LogLevel level, const std::string& message) {
    destination_.getInstance("receiver").log(level, message);
  }

  sorvane::Hierarchy& destination_;
  // Borrowed; null: plain TCP. Thread-safe: every client's thread uses it.
  const sorvane::helpers::TlsServerContext* const tls_;
  sorvane::helpers::ServerSocket server_;  // used by the accepting thread until it ends
  const bool allInterfaces_;
  const std::size_t maxRecordLength_;
  const unsigned long maxClients_;
  const std::chrono::milliseconds idleTimeout_;
  const int port_;
  std::atomic<bool> stopping_;
  std::atomic<unsigned long> nextClient_;
  std::thread acceptThread_;

  std::mutex sessionsMutex_;
  std::condition_variable sessionsChanged_;
  unsigned long activeSessions_;    // guarded by sessionsMutex_
  unsigned long finishedSessions_;  // guarded by sessionsMutex_
};

// The receiver's console output: time, the sender's thread, level, logger,
// and the NDC, which readFromBuffer starts with the client's server name.
const char* const kConsolePattern = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c <%x> - %m%n";

}  // namespace receiver

#ifndef SORVANE_RECEIVER_NO_MAIN

namespace {

void printUsage(std::ostream& out) {
  out << "usage: receiver [--port N] [--all-interfaces] [--config FILE] [--max-clients N]\n"
         "                [--idle-timeout SECONDS]\n"
         "  --port N          listen on port N (default "
      << receiver::kDefaultPort
      << ")\n"
         "  --all-interfaces  listen on every interface (default: 127.0.0.1 only)\n"
         "  --config FILE     configure where events go from a properties file\n"
         "                    (default: the console)\n"
         "  --max-clients N   serve at most N clients at once; refuse others (default "
      << receiver::kDefaultMaxClients
      << ")\n"
         "  --idle-timeout S  disconnect a client silent for S seconds (default "
      << receiver::kDefaultIdleTimeoutSeconds
      << ")\n"
         "  --tls-cert FILE   with --tls-key: serve TLS with this certificate (PEM, or\n"
         "                    PKCS#12 with no --tls-key on Windows)\n"
         "  --tls-key FILE    the certificate's key\n"
         "  --tls-client-ca FILE  require client certificates issued by these CAs\n";
}

// A positive decimal number of at most nine digits.
bool parsePositive(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::atol(text.c_str());
  return *value > 0;
}

// A port number 0 to 65535, written in decimal digits only.
bool parsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int value = std::atoi(text.c_str());
  if (value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = receiver::kDefaultPort;
  bool allInterfaces = false;
  std::string configFile;
  long maxClients = static_cast<long>(receiver::kDefaultMaxClients);
  long idleTimeout = receiver::kDefaultIdleTimeoutSeconds;
  std::string tlsCert;
  std::string tlsKey;
  std::string tlsClientCa;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      if (!parsePort(argv[++i], &port)) {
        std::cerr << "receiver: not a port number: " << argv[i] << "\n";
        return 2;
      }
    } else if (argument == "--all-interfaces") {
      allInterfaces = true;
    } else if (argument == "--max-clients" && i + 1 < argc) {
      if (!parsePositive(argv[++i], &maxClients)) {
        std::cerr << "receiver: not a positive number: " << argv[i] << "\n";
        return 2;
      }
    } else if (argument == "--idle-timeout" && i + 1 < argc) {
      if (!parsePositive(argv[++i], &idleTimeout)) {
        std::cerr << "receiver: not a positive number: " << argv[i] << "\n";
        return 2;
      }
    } else if (argument == "--tls-cert" && i + 1 < argc) {
      tlsCert = argv[++i];
    } else if (argument == "--tls-key" && i + 1 < argc) {
      tlsKey = argv[++i];
    } else if (argument == "--tls-client-ca" && i + 1 < argc) {
      tlsClientCa = argv[++i];
    } else if (argument == "--config" && i + 1 < argc) {
      configFile = argv[++i];
    } else if (argument == "--help" || argument == "-h") {
      printUsage(std::cout);
      return 0;
    } else {
      std::cerr << "receiver: unknown argument: " << argument << "\n";
      printUsage(std::cerr);
      return 2;
    }
  }

  // The receiver's own hierarchy: received events go to its root logger's
  // appenders, configured from the file or, by default, the console.
  sorvane::Hierarchy hierarchy;
  sorvane::Logger root = hierarchy.getRoot();
  if (!configFile.empty()) {
    sorvane::PropertyConfigurator::doConfigure(configFile, hierarchy);
  } else {
    sorvane::SharedAppenderPtr console(new sorvane::ConsoleAppender(false, true));
    console->setName("console");
    console->setLayout(
        std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(receiver::kConsolePattern)));
    root.addAppender(console);
    root.setLogLevel(sorvane::TRACE_LOG_LEVEL);
  }

  if (tlsCert.empty() && (!tlsKey.empty() || !tlsClientCa.empty())) {
    std::cerr << "receiver: --tls-key and --tls-client-ca need --tls-cert\n";
    return 2;
  }
  std::unique_ptr<sorvane::helpers::TlsServerContext> tls;
  if (!tlsCert.empty()) {
    tls.reset(new sorvane::helpers::TlsServerContext(tlsCert, tlsKey, tlsClientCa));
    if (!tls->isValid()) {
      std::cerr << "receiver: " << tls->getError() << "\n";
      return 1;
    }
  }
  receiver::LogReceiver logReceiver(hierarchy, port, allInterfaces, receiver::kMaxRecordLength,
                                    static_cast<unsigned long>(maxClients),
                                    std::chrono::seconds(idleTimeout), tls.get());
  sorvane::Logger self = hierarchy.getInstance("receiver");
  if (allInterfaces && !tls) {
    self.log(sorvane::WARN_LOG_LEVEL,
             "listening on every interface without TLS: anyone who can reach the port can "
             "write events (give --tls-cert, --tls-key and --tls-client-ca)");
  }
  if (!logReceiver.isListening()) {
    self.log(sorvane::FATAL_LOG_LEVEL,
             "cannot listen on " + logReceiver.address() + ":" + std::to_string(port));
    return 1;
  }
  self.log(sorvane::INFO_LOG_LEVEL,
           "listening on " + logReceiver.address() + ":" + std::to_string(logReceiver.port()));
  logReceiver.run();
  return 0;
}

#endif  // SORVANE_RECEIVER_NO_MAIN
