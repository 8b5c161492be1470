// Shipping to collectors:
// - SyslogAppender over TCP to a real rsyslog on loopback, against a bare
//   send loop writing the same frames to the same rsyslog: what the
//   appender's formatting and locking cost on top of the socket;
// - RELP to a real rsyslog (imrelp), in memory, with a spool, and with a
//   spool synced once per batch, against TCP to the same rsyslog (imtcp
//   feeding the same ruleset), in batches of 1000 events: for RELP a batch
//   ends when the collector has acknowledged all of it (flush), for TCP
//   when the kernel has taken it;
// - the cost of a logging call while an appender's reconnection delay runs
//   (SocketAppender and SyslogAppender pointed at a port nobody listens on):
//   no system call is made, so it stays well under a microsecond;
// - TCP against TLS (RFC 5425) to one rsyslog that has both inputs (the TLS
//   one with the ossl driver and certificates made at start), in the same
//   run, and the time of one TLS connection: connect, handshake, the
//   server's certificate checked, one event.
//
// rsyslog is started by the program with the configuration of
// docs/shipping.md, in a work folder under the build tree; without
// /usr/sbin/rsyslogd the rsyslog cases are skipped.
#include <benchmark/benchmark.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/socketappender.h>
#include <sorvane/syslogappender.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_support.h"
#include "engines/tls_support.h"
#include "platform/platform.h"

namespace {

using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;

// One rsyslog for the whole program, writing to a file it keeps appending.
engine_test::Rsyslog* rsyslog() {
  static std::unique_ptr<engine_test::Rsyslog> instance;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (std::filesystem::exists(engine_test::Rsyslog::kProgram)) {
      const std::string folder = engine_test::workFolder("bench-rsyslog");
      // The documented configuration as it stands: rsyslog's own queue.
      instance.reset(new engine_test::Rsyslog(folder, engine_test::freePort(), false));
      if (!instance->start(folder + "/out.log")) instance.reset();
    }
  }
  return instance.get();
}

InternalLoggingEvent sample(int n) {
  return InternalLoggingEvent("bench.syslog", sorvane::INFO_LOG_LEVEL, "",
                              "request " + std::to_string(n) + " served in 42 ms", "4821",
                              Time::gettimeofday(), "", -1);
}

sorvane::helpers::Properties tcpTo(int port) {
  sorvane::helpers::Properties p;
  p.setProperty("Host", "127.0.0.1");
  p.setProperty("Port", std::to_string(port));
  p.setProperty("Transport", "tcp");
  p.setProperty("AppName", "bench");
  return p;
}

// One INFO call per iteration through the logger `name`, with this appender
// alone.
void logThrough(benchmark::State& state, const char* name,
                const sorvane::SharedAppenderPtr& appender) {
  sorvane::Hierarchy hierarchy;
  sorvane::Logger logger = hierarchy.getInstance(name);
  logger.addAppender(appender);
  logger.setLogLevel(sorvane::INFO_LOG_LEVEL);
  int n = 0;
  for (auto _ : state) {
    SORVANE_INFO(logger, "request " << ++n << " served in " << 42 << " ms");
  }
  state.SetItemsProcessed(state.iterations());
  hierarchy.shutdown();
}

// rsyslog with a plain TCP input and the TLS input of docs/shipping.md
// (ossl driver, anonymous clients), for TCP against TLS in one run.
class RsyslogTcpAndTls : public engine_test::EngineProcess {
 public:
  RsyslogTcpAndTls(std::string folder, int tlsPort, int tcpPort, std::string certificates)
      : EngineProcess(std::move(folder), tlsPort),
        tcpPort_(tcpPort),
        certificates_(std::move(certificates)) {}
  int tcpPort() const { return tcpPort_; }

 protected:
  std::string writeConfiguration(const std::string& output) override {
    std::string snippet = engine_test::documentedSnippet("rsyslog-tls");
    snippet = engine_test::replaceAll(snippet, "/etc/rsyslog.d/tls", certificates_);
    snippet = engine_test::replaceAll(snippet, "port=\"6514\"",
                                      "address=\"127.0.0.1\" port=\"" + std::to_string(port_) + "\"");
    snippet = engine_test::replaceAll(snippet, "x509/certvalid", "anon");
    snippet = engine_test::replaceAll(snippet, "module(load=\"imtcp\")",
                                      "module(load=\"imtcp\")\ninput(type=\"imtcp\" "
                                      "address=\"127.0.0.1\" port=\"" +
                                          std::to_string(tcpPort_) + "\")");
    const std::string config = "global(workDirectory=\"" + folder_ + "\")\n" + snippet +
                               "action(type=\"omfile\" file=\"" + output + "\")\n";
    const std::string path = folder_ + "/rsyslog.conf";
    engine_test::writeFile(path, config);
    return path;
  }
  std::string commandLine(const std::string& config) const override {
    return "exec /usr/sbin/rsyslogd -n -f '" + config + "' -i '" + folder_ + "/rsyslogd.pid'";
  }

 private:
  int tcpPort_;
  std::string certificates_;
};

std::string benchCertificates;

RsyslogTcpAndTls* rsyslogWithTls() {
  static std::unique_ptr<RsyslogTcpAndTls> instance;
  static bool tried = false;
  if (!tried) {
    tried = true;
    engine_test::Certificates made;
    if (std::filesystem::exists(engine_test::Rsyslog::kProgram) &&
        engine_test::makeCertificates(engine_test::workFolder("bench-certificates"), &made)) {
      benchCertificates = made.ca();
      const std::string folder = engine_test::workFolder("bench-rsyslog-tls");
      const int tlsPort = engine_test::freePort();
      int tcpPort = engine_test::freePort();
      while (tcpPort == tlsPort) tcpPort = engine_test::freePort();
      instance.reset(new RsyslogTcpAndTls(folder, tlsPort, tcpPort, made.folder));
      if (!instance->start(folder + "/out.log")) instance.reset();
    }
  }
  return instance.get();
}

sorvane::helpers::Properties tlsTo(int port) {
  sorvane::helpers::Properties p = tcpTo(port);
  p.setProperty("Transport", "tls");
  p.setProperty("TlsCAFile", benchCertificates);
  return p;
}

// The same rsyslog, over TCP and over TLS: the cost of the encryption.
void BM_SyslogAppenderToRsyslog(benchmark::State& state) {
  RsyslogTcpAndTls* engine = rsyslogWithTls();
  if (engine == nullptr) {
    state.SkipWithError("rsyslog with TLS not available");
    return;
  }
  const bool tls = state.range(0) == 1;
  state.SetLabel(tls ? "tls" : "tcp");
  logThrough(state, "bench.syslog",
             sorvane::SharedAppenderPtr(new sorvane::SyslogAppender(
                 tls ? tlsTo(engine->port()) : tcpTo(engine->tcpPort()))));
}
BENCHMARK(BM_SyslogAppenderToRsyslog)->Arg(0)->Arg(1)->UseRealTime();

// One TLS connection per iteration: connect, handshake (TLS 1.3, the
// certificate chain and name checked), one event.
void BM_SyslogAppenderTlsConnection(benchmark::State& state) {
  RsyslogTcpAndTls* engine = rsyslogWithTls();
  if (engine == nullptr) {
    state.SkipWithError("rsyslog with TLS not available");
    return;
  }
  sorvane::helpers::SharedObjectPtr<sorvane::SyslogAppender> appender(
      new sorvane::SyslogAppender(tlsTo(engine->port())));
  int n = 0;
  for (auto _ : state) {
    appender->setPort(engine->port());  // closes: the next event connects
    appender->doAppend(sample(++n));
  }
  state.SetLabel(appender->getTlsProtocol());
}
BENCHMARK(BM_SyslogAppenderTlsConnection)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SyslogAppenderTcpToRsyslog(benchmark::State& state) {
  engine_test::Rsyslog* engine = rsyslog();
  if (engine == nullptr) {
    state.SkipWithError("rsyslog not available");
    return;
  }
  logThrough(state, "bench.syslog",
             sorvane::SharedAppenderPtr(new sorvane::SyslogAppender(tcpTo(engine->port()))));
}
BENCHMARK(BM_SyslogAppenderTcpToRsyslog)->UseRealTime();

// The frames the appender would send, written by a bare loop of sends on a
// socket set up as the appender sets up its own.
void BM_BareSendLoopToRsyslog(benchmark::State& state) {
  engine_test::Rsyslog* engine = rsyslog();
  if (engine == nullptr) {
    state.SkipWithError("rsyslog not available");
    return;
  }
  sorvane::helpers::SharedObjectPtr<sorvane::SyslogAppender> formatter(
      new sorvane::SyslogAppender(tcpTo(9)));
  std::vector<std::string> frames;
  for (int i = 0; i < 1000; ++i) {
    const std::string message = formatter->formatMessage(sample(i));
    frames.push_back(std::to_string(message.size()) + " " + message);
  }
  namespace platform = sorvane::platform;
  unsigned int loopback = 0;
  platform::resolveIPv4("127.0.0.1", &loopback);
  const platform::SocketHandle socket = platform::socketCreate();
  platform::socketSetSendBuffer(socket, 64 * 1024);
  if (!platform::socketConnect(socket, loopback, static_cast<unsigned short>(engine->port()))) {
    state.SkipWithError("cannot connect to rsyslog");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& frame = frames[next];
    next = next + 1 == frames.size() ? 0 : next + 1;
    platform::sendWhole(frame.data(), frame.size(), [socket](const char* data, std::size_t size) {
      return platform::socketSend(socket, data, size);
    });
  }
  state.SetItemsProcessed(state.iterations());
  platform::socketClose(socket);
}
BENCHMARK(BM_BareSendLoopToRsyslog)->UseRealTime();

// One rsyslog with imrelp and imtcp feeding one ruleset with a Direct
// queue (written before acknowledged), for the whole program.
engine_test::RelpRsyslog* relpRsyslog(int* tcpPort) {
  static std::unique_ptr<engine_test::RelpRsyslog> instance;
  static int tcp = 0;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (std::filesystem::exists(engine_test::Rsyslog::kProgram)) {
      const std::string folder = engine_test::workFolder("bench-relp");
      tcp = engine_test::freePort();
      instance.reset(new engine_test::RelpRsyslog(folder, engine_test::freePort(), tcp));
      if (!instance->start(folder + "/out.log")) instance.reset();
    }
  }
  *tcpPort = tcp;
  return instance.get();
}

const int kBatch = 1000;

// Batches of kBatch INFO calls from one thread; each batch ends with the
// appender's flush (which waits for RELP's acknowledgements).
void logBatches(benchmark::State& state, const sorvane::SharedAppenderPtr& appender) {
  sorvane::Hierarchy hierarchy;
  sorvane::Logger logger = hierarchy.getInstance("bench.relp");
  logger.addAppender(appender);
  logger.setLogLevel(sorvane::INFO_LOG_LEVEL);
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      SORVANE_INFO(logger, "request " << ++n << " served in " << 42 << " ms");
    }
    appender->flush();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  hierarchy.shutdown();
}

void relpCase(benchmark::State& state, bool relp, const std::string& spool, bool sync) {
  int tcpPort = 0;
  engine_test::RelpRsyslog* engine = relpRsyslog(&tcpPort);
  if (engine == nullptr) {
    state.SkipWithError("rsyslog with imrelp not available");
    return;
  }
  sorvane::helpers::Properties p = tcpTo(relp ? engine->port() : tcpPort);
  if (relp) {
    p.setProperty("Transport", "relp");
    p.setProperty("ShutdownTimeout", "60000");
  }
  if (!spool.empty()) {
    std::filesystem::remove_all(spool);
    p.setProperty("SpoolDir", spool);
    if (sync) p.setProperty("SpoolSync", "true");
  }
  logBatches(state, sorvane::SharedAppenderPtr(new sorvane::SyslogAppender(p)));
}

void BM_TcpToRsyslogInBatches(benchmark::State& state) { relpCase(state, false, "", false); }
BENCHMARK(BM_TcpToRsyslogInBatches)->UseRealTime();

void BM_RelpInMemoryToRsyslog(benchmark::State& state) { relpCase(state, true, "", false); }
BENCHMARK(BM_RelpInMemoryToRsyslog)->UseRealTime();

void BM_RelpSpoolToRsyslog(benchmark::State& state) {
  relpCase(state, true, engine_test::workFolder("bench-relp-spool") + "/spool", false);
}
BENCHMARK(BM_RelpSpoolToRsyslog)->UseRealTime();

void BM_RelpSyncedSpoolToRsyslog(benchmark::State& state) {
  relpCase(state, true, engine_test::workFolder("bench-relp-synced") + "/spool", true);
}
BENCHMARK(BM_RelpSyncedSpoolToRsyslog)->UseRealTime();

// A logging call while the reconnection delay runs: the appender drops the
// event after one clock read.
template <class Make>
void droppedDuringDelay(benchmark::State& state, Make make) {
  const int port = engine_test::freePort();  // nobody listens there
  logThrough(state, "bench.dropped", make(port));
}

void BM_SocketAppenderDuringReconnectionDelay(benchmark::State& state) {
  droppedDuringDelay(state, [](int port) {
    sorvane::helpers::Properties p;
    p.setProperty("host", "127.0.0.1");
    p.setProperty("port", std::to_string(port));
    p.setProperty("ReconnectionDelay", "3600000");
    return sorvane::SharedAppenderPtr(new sorvane::SocketAppender(p));
  });
}
BENCHMARK(BM_SocketAppenderDuringReconnectionDelay);

void BM_SyslogAppenderDuringReconnectionDelay(benchmark::State& state) {
  droppedDuringDelay(state, [](int port) {
    sorvane::helpers::Properties p = tcpTo(port);
    p.setProperty("ReconnectionDelay", "3600000");
    return sorvane::SharedAppenderPtr(new sorvane::SyslogAppender(p));
  });
}
BENCHMARK(BM_SyslogAppenderDuringReconnectionDelay);

}  // namespace

BENCHMARK_MAIN();
