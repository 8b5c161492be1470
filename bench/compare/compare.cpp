// sorvane and spdlog side by side on the same work: the same pattern (local
// date and time with milliseconds, thread id, level padded to 5, logger
// name, " - ", message, newline), the same pre-built messages, the same
// 64 KiB file buffer, run alternately in one process; each case prints the
// median rate of each and their ratio. Output files are checked for the
// right number of lines.
//
//   compare [rounds (default 5)] [scale (default 1.0)] [--tsv FILE] [--only async|relp]
//
// --only async runs the asynchronous cases alone, --only relp the RELP
// latency with a spool (which needs rsyslog with imrelp).
//
// --tsv FILE also writes every figure as one tab-separated row, for
// scripts/plots:
//   rate    CASE  A-NAME  A-VALUE  B-NAME  B-VALUE   (events/s, higher is better)
//   cost    CASE  A-NAME  A-VALUE  B-NAME  B-VALUE   (ns per call, lower is better)
//   latency CASE  LIBRARY  P50-NS  P99-NS  P999-NS
#include <sorvane/format.h>
#include <sorvane/sorvane.h>

// spdlog's macros test the level at run time, as sorvane's do.
#define SPDLOG_ACTIVE_LEVEL SPDLOG_LEVEL_TRACE
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#define SORVANE_RECEIVER_NO_MAIN
#include "../../examples/receiver.cpp"
#include "../support.h"
#include "engines/engine_support.h"

namespace fs = std::filesystem;

namespace {

const char* const sorvanePattern = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c - %m%n";
const char* const spdlogPattern = "%Y-%m-%d %H:%M:%S,%e [%t] %-5l %n - %v";

double scale = 1.0;
int rounds = 5;
std::FILE* tsv = nullptr;  // --tsv FILE, or none

void tsvRow(const std::vector<std::string>& fields) {
  if (tsv == nullptr) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::fprintf(tsv, "%s%s", i == 0 ? "" : "\t", fields[i].c_str());
  }
  std::fprintf(tsv, "\n");
  std::fflush(tsv);
}

using bench::median;

long scaled(long n) { return bench::scaled(n, scale); }

const std::vector<std::string> messages = bench::makeMessages();

class Dir {
 public:
  Dir()
      : path(fs::temp_directory_path() / ("sorvane-compare-" + std::to_string(std::random_device()()))) {
    fs::create_directories(path);
  }
  ~Dir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

long countLines(const fs::path& dir) {
  long lines = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) ++lines;
  }
  return lines;
}

void clearDir(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
}

// Runs body(thread, count) on `threads` threads, count events each, and
// returns events per second.
double timed(int threads, long perThread, const std::function<void(int, long)>& body) {
  const auto start = bench::runTogether(threads, [&](int t) { body(t, perThread); });
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(threads) * static_cast<double>(perThread) / elapsed.count();
}

struct Result {
  double a;
  double b;
};

// Alternates two runs `rounds` times and gives the median of each.
Result alternate(const std::function<double()>& a, const std::function<double()>& b) {
  std::vector<double> ra, rb;
  for (int r = 0; r < rounds; ++r) {
    ra.push_back(a());
    rb.push_back(b());
  }
  return Result{median(ra), median(rb)};
}

void print(const std::string& name, const char* aName, const char* bName, Result r, bool costs) {
  // Costs (ns per call): a/b, lower is better. Rates: a/b, higher is better.
  std::printf(costs ? "%-48s %-8s %10.2f  %-8s %10.2f  ratio %.2f\n"
                    : "%-48s %-8s %10.0f  %-8s %10.0f  ratio %.2f\n",
              name.c_str(), aName, r.a, bName, r.b, r.a / r.b);
  tsvRow({costs ? "cost" : "rate", name, aName, std::to_string(r.a), bName, std::to_string(r.b)});
}

// One library's per-call latency percentiles, in nanoseconds.
void printLatency(const std::string& name, const char* library, double p50, double p99,
                  double p999) {
  std::printf("%-48s %-8s p50 %8.0f ns  p99 %8.0f ns  p99.9 %8.0f ns\n", name.c_str(), library,
              p50, p99, p999);
  tsvRow({"latency", name, library, std::to_string(p50), std::to_string(p99), std::to_string(p999)});
}

void check(const std::string& what, long expected, long found) {
  if (expected != found) {
    std::printf("!! %s: expected %ld lines, found %ld\n", what.c_str(), expected, found);
    std::exit(1);
  }
}

// --- the two libraries' set-ups ---------------------------------------------

sorvane::Logger sorvaneFileLogger(sorvane::Hierarchy& h, sorvane::Appender* appender) {
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(sorvanePattern)));
  sorvane::Logger logger = h.getInstance("bench.file");
  logger.addAppender(appender);
  return logger;
}

std::shared_ptr<spdlog::logger> spdlogFileLogger(const std::string& file, bool flushEach) {
  spdlog::file_event_handlers handlers;
  // The same 64 KiB buffer as sorvane's file appender.
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* f) {
    std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  };
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, true, handlers);
  auto logger = std::make_shared<spdlog::logger>("bench.file", sink);
  logger->set_pattern(spdlogPattern);
  logger->set_level(spdlog::level::info);
  if (flushEach) logger->flush_on(spdlog::level::trace);
  return logger;
}

// --- cases ------------------------------------------------------------------

void disabledCalls() {
  const long n = scaled(20000000);
  sorvane::Hierarchy h;
  h.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
  h.getInstance("bench");
  sorvane::Logger logger = h.getInstance("bench.disabled");
  auto sp = std::make_shared<spdlog::logger>("bench.disabled");
  sp->set_level(spdlog::level::info);
  const std::string& m = messages[0];
  auto nsPerCall = [n](const std::function<void()>& loop) {
    const auto start = std::chrono::steady_clock::now();
    loop();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(n);
  };
  const Result viaLog = alternate(
      [&] { return nsPerCall([&] { for (long i = 0; i < n; ++i) logger.log(sorvane::DEBUG_LOG_LEVEL, m, __FILE__, __LINE__); }); },
      [&] { return nsPerCall([&] { for (long i = 0; i < n; ++i) sp->debug(m); }); });
  print("disabled call, Logger::log (ns/call)", "sorvane", "spdlog", viaLog, true);
  const Result viaMacro = alternate(
      [&] { return nsPerCall([&] { for (long i = 0; i < n; ++i) SORVANE_DEBUG(logger, m); }); },
      [&] { return nsPerCall([&] { for (long i = 0; i < n; ++i) SPDLOG_LOGGER_DEBUG(sp, m); }); });
  print("disabled call, macro (ns/call)", "sorvane", "spdlog", viaMacro, true);
}

void fileCase(const std::string& name, int threads, bool flushEach, long total) {
  Dir a, b;
  const long perThread = total / threads;
  const Result r = alternate(
      [&] {
        clearDir(a.path);
        double rate;
        {
          sorvane::Hierarchy h;
          sorvane::Logger logger = sorvaneFileLogger(
              h, new sorvane::FileAppender(a.file("sorvane.log"), std::ios::trunc, flushEach));
          rate = timed(threads, perThread, [&](int, long count) {
            for (long i = 0; i < count; ++i) {
              logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__, __LINE__);
            }
          });
          h.shutdown();
        }
        check(name + " sorvane", perThread * threads, countLines(a.path));
        return rate;
      },
      [&] {
        clearDir(b.path);
        double rate;
        {
          auto logger = spdlogFileLogger(b.file("spdlog.log"), flushEach);
          rate = timed(threads, perThread, [&](int, long count) {
            for (long i = 0; i < count; ++i) logger->info(messages[static_cast<size_t>(i & 63)]);
          });
          logger->flush();
        }
        check(name + " spdlog", perThread * threads, countLines(b.path));
        return rate;
      });
  print(name + " (events/s)", "sorvane", "spdlog", r, false);
}

void rollingCases() {
  // About 45 MB: every line stays within the live file and 5 backups.
  const long total = scaled(500000);
  Dir a, b;
  auto run = [&](const fs::path& dir, sorvane::Appender* appender) {
    double rate;
    {
      sorvane::Hierarchy h;
      sorvane::Logger logger = sorvaneFileLogger(h, appender);
      rate = timed(1, total, [&](int, long count) {
        for (long i = 0; i < count; ++i) {
          logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__, __LINE__);
        }
      });
      h.shutdown();
    }
    check("rolling", total, countLines(dir));
    return rate;
  };
  const Result rolling = alternate(
      [&] {
        clearDir(a.path);
        return run(a.path, new sorvane::RollingFileAppender(a.file("r.log"), 10 * 1024 * 1024, 5, false));
      },
      [&] {
        clearDir(b.path);
        return run(b.path, new sorvane::FileAppender(b.file("f.log"), std::ios::trunc, false));
      });
  print("RollingFileAppender 10MB x5 vs FileAppender", "rolling", "file", rolling, false);
  const Result daily = alternate(
      [&] {
        clearDir(a.path);
        return run(a.path, new sorvane::DailyRollingFileAppender(a.file("d.log"), sorvane::DAILY, false));
      },
      [&] {
        clearDir(b.path);
        return run(b.path, new sorvane::FileAppender(b.file("f.log"), std::ios::trunc, false));
      });
  print("DailyRollingFileAppender vs FileAppender", "daily", "file", daily, false);
}

void socketCase() {
  const long total = scaled(300000);
  sorvane::Hierarchy sink;
  sink.getRoot().addAppender(new sorvane::NullAppender);
  receiver::LogReceiver server(sink, 0, false);
  server.start();
  const int port = server.port();
  const Result r = alternate(
      [&] {
        sorvane::Hierarchy h;
        sorvane::Logger logger = h.getInstance("bench.socket");
        logger.addAppender(new sorvane::SocketAppender("127.0.0.1", port, "bench"));
        logger.log(sorvane::INFO_LOG_LEVEL, "connect", __FILE__, __LINE__);
        const double rate = timed(1, total, [&](int, long count) {
          for (long i = 0; i < count; ++i) {
            logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__, __LINE__);
          }
        });
        h.shutdown();
        return rate;
      },
      [&] {
        // The same frames, built beforehand, sent by a bare loop.
        std::vector<sorvane::helpers::SocketBuffer> frames;
        for (const std::string& m : messages) {
          sorvane::spi::InternalLoggingEvent e("bench.socket", sorvane::INFO_LOG_LEVEL, m, __FILE__, __LINE__);
          const sorvane::helpers::SocketBuffer record = sorvane::helpers::convertToBuffer(e, "bench");
          sorvane::helpers::SocketBuffer frame(record.getSize() + 4);
          frame.appendSize_t(record.getSize());
          frame.appendBuffer(record);
          frames.push_back(frame);
        }
        sorvane::helpers::Socket socket("127.0.0.1", port);
        return timed(1, total, [&](int, long count) {
          for (long i = 0; i < count; ++i) socket.write(frames[static_cast<size_t>(i & 63)]);
        });
      });
  print("SocketAppender vs bare send() of the same frames", "appender", "send()", r, false);
  server.stop();
}

// --- asynchronous delivery ----------------------------------------------------

// A sorvane AsyncAppender (8192 events, one worker) in front of a buffered
// file, and spdlog's asynchronous logger (a thread pool with an 8192-event
// queue and one worker) in front of the same file sink as above; both block
// when the queue is full.
struct SorvaneAsync {
  explicit SorvaneAsync(const std::string& file) {
    sorvane::FileAppender* sink = new sorvane::FileAppender(file, std::ios::trunc, false);
    sink->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(sorvanePattern)));
    sorvane::AsyncAppender* async = new sorvane::AsyncAppender;
    async->setBufferSize(8192);
    async->addAppender(sink);
    logger.addAppender(async);
  }
  void log(long i) {
    logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__, __LINE__);
  }
  // Returns once the file holds every event.
  void finish() { h.shutdown(); }
  sorvane::Hierarchy h;
  sorvane::Logger logger = h.getInstance("bench.async");
};

struct SpdlogAsync {
  explicit SpdlogAsync(const std::string& file)
      : pool(std::make_shared<spdlog::details::thread_pool>(8192, 1)) {
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* f) {
      std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
    };
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, true, handlers);
    logger = std::make_shared<spdlog::async_logger>("bench.async", sink, pool,
                                                    spdlog::async_overflow_policy::block);
    logger->set_pattern(spdlogPattern);
    logger->set_level(spdlog::level::info);
  }
  void log(long i) { logger->info(messages[static_cast<size_t>(i & 63)]); }
  // The pool's destructor delivers what is queued and joins its worker; the
  // file closes with the last reference to the sink.
  void finish() {
    logger.reset();
    pool.reset();
  }
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
};

struct Percentiles {
  double p50;
  double p99;
  double p999;
};

// Per-call latency on `threads` threads, in bursts the worker keeps up with:
// 100 calls, then a 1 ms sleep. A steady clock read around each call (its
// cost is in the figures, for both libraries alike).
template <class Async>
Percentiles burstLatency(const fs::path& dir, int threads, long perThread) {
  clearDir(dir);
  std::vector<std::vector<double>> samples(static_cast<size_t>(threads));
  {
    Async async((dir / "async.log").string());
    timed(threads, perThread, [&](int t, long count) {
      std::vector<double>& mine = samples[static_cast<size_t>(t)];
      mine.reserve(static_cast<size_t>(count));
      for (long i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        async.log(i);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        mine.push_back(took.count());
        if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    async.finish();
  }
  check("async latency", perThread * threads, countLines(dir));
  std::vector<double> all;
  for (const auto& mine : samples) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  const auto at = [&all](double q) { return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]; };
  return Percentiles{at(0.5), at(0.99), at(0.999)};
}

template <class Async>
void latencyCase(const std::string& name, const char* library, int threads, long perThread) {
  Dir dir;
  std::vector<double> p50, p99, p999;
  for (int r = 0; r < rounds; ++r) {
    const Percentiles p = burstLatency<Async>(dir.path, threads, perThread);
    p50.push_back(p.p50);
    p99.push_back(p.p99);
    p999.push_back(p.p999);
  }
  printLatency(name, library, median(p50), median(p99), median(p999));
}

// sorvane's RELP appender with a spool, to an rsyslog (imrelp) of its own
// that writes each message as one line of the burst harness's file: the
// call writes the message to the spool and returns; the sender thread
// delivers it. spdlog has no counterpart.
struct SorvaneRelpSpool {
  explicit SorvaneRelpSpool(const std::string& file)
      : engine(engine_test::workFolder("compare-relp"), engine_test::freePort()) {
    if (!engine.start(file)) {
      std::printf("!! cannot start rsyslog with imrelp: %s\n", engine.diagnostics().c_str());
      std::exit(1);
    }
    sorvane::helpers::Properties p;
    p.setProperty("Transport", "relp");
    p.setProperty("Host", "127.0.0.1");
    p.setProperty("Port", std::to_string(engine.port()));
    p.setProperty("SpoolDir", engine.folder() + "/spool");
    p.setProperty("ShutdownTimeout", "60000");
    sorvane::SyslogAppender* relp = new sorvane::SyslogAppender(p);
    logger.addAppender(relp);
  }
  void log(long i) {
    logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__, __LINE__);
  }
  // Returns once rsyslog has written every event (acknowledged after it
  // was written: the ruleset has a Direct queue).
  void finish() { h.shutdown(); }
  engine_test::RelpRsyslog engine;
  sorvane::Hierarchy h;
  sorvane::Logger logger = h.getInstance("bench.relp");
};

void relpCases() {
  if (!fs::exists("/usr/sbin/rsyslogd")) {
    std::printf("relp: rsyslogd is not installed, skipped\n");
    return;
  }
  for (const int threads : {1, 4}) {
    const std::string label = std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    latencyCase<SorvaneRelpSpool>("relp with SpoolDir, " + label + ", bursts of 100: latency",
                                  "sorvane", threads, scaled(20000));
  }
}

// Events per second, back to back, from the first call until the file holds
// every event.
template <class Async>
double asyncThroughput(const fs::path& dir, int threads, long perThread) {
  clearDir(dir);
  double rate;
  {
    Async async((dir / "async.log").string());
    const auto start = bench::runTogether(threads, [&](int) {
      for (long i = 0; i < perThread; ++i) async.log(i);
    });
    async.finish();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rate = static_cast<double>(threads) * static_cast<double>(perThread) / elapsed.count();
  }
  check("async throughput", perThread * threads, countLines(dir));
  return rate;
}

void asyncCases() {
  for (const int threads : {1, 4}) {
    const std::string label = std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    const long perThread = scaled(20000);
    latencyCase<SorvaneAsync>("async, " + label + ", bursts of 100: latency", "sorvane", threads, perThread);
    latencyCase<SpdlogAsync>("async, " + label + ", bursts of 100: latency", "spdlog", threads, perThread);
  }
  for (const int threads : {1, 4}) {
    Dir a, b;
    const long perThread = scaled(1000000) / threads;
    const Result r = alternate([&] { return asyncThroughput<SorvaneAsync>(a.path, threads, perThread); },
                               [&] { return asyncThroughput<SpdlogAsync>(b.path, threads, perThread); });
    print("async, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
              ", back to back, until in the file (events/s)",
          "sorvane", "spdlog", r, false);
  }
}

// --- {fmt}-style messages and the MDC ---------------------------------------

// Both libraries format "message number {} with some text" with {fmt}
// themselves, into a buffered file.
void formattedFileCase() {
  const std::string name = "1 thread, buffered file, the library formats `message number {} with some text`";
  const long total = scaled(1000000);
  Dir a, b;
  const Result r = alternate(
      [&] {
        clearDir(a.path);
        double rate;
        {
          sorvane::Hierarchy h;
          sorvane::Logger logger = sorvaneFileLogger(
              h, new sorvane::FileAppender(a.file("sorvane.log"), std::ios::trunc, false));
          rate = timed(1, total, [&](int, long count) {
            for (long i = 0; i < count; ++i) SORVANE_INFO_FMT(logger, "message number {} with some text", i);
          });
          h.shutdown();
        }
        check(name + " sorvane", total, countLines(a.path));
        return rate;
      },
      [&] {
        clearDir(b.path);
        double rate;
        {
          auto logger = spdlogFileLogger(b.file("spdlog.log"), false);
          rate = timed(1, total, [&](int, long count) {
            for (long i = 0; i < count; ++i) logger->info("message number {} with some text", i);
          });
          logger->flush();
        }
        check(name + " spdlog", total, countLines(b.path));
        return rate;
      });
  print(name + " (events/s)", "sorvane", "spdlog", r, false);
}

// A disabled _FMT statement against spdlog's disabled logger->debug(fmt, i).
void disabledFormattedCalls() {
  const long n = scaled(20000000);
  sorvane::Hierarchy h;
  h.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
  h.getInstance("bench");
  sorvane::Logger logger = h.getInstance("bench.disabled");
  auto sp = std::make_shared<spdlog::logger>("bench.disabled");
  sp->set_level(spdlog::level::info);
  auto nsPerCall = [n](const std::function<void()>& loop) {
    const auto start = std::chrono::steady_clock::now();
    loop();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(n);
  };
  const Result r = alternate(
      [&] { return nsPerCall([&] { for (long i = 0; i < n; ++i) SORVANE_DEBUG_FMT(logger, "message number {} with some text", i); }); },
      [&] { return nsPerCall([&] { for (long i = 0; i < n; ++i) sp->debug("message number {} with some text", i); }); });
  print("disabled _FMT call vs logger->debug(fmt, i) (ns/call)", "sorvane", "spdlog", r, true);
}

// The same events to the same buffered file through the comparison pattern
// (which prints no MDC), with three MDC entries on the thread and with none.
void mdcCase() {
  const std::string name = "1 thread, buffered file, 3 MDC entries vs none";
  const long total = scaled(1000000);
  Dir a, b;
  auto run = [&](Dir& dir, bool withContext) {
    clearDir(dir.path);
    double rate;
    {
      sorvane::Hierarchy h;
      sorvane::Logger logger = sorvaneFileLogger(
          h, new sorvane::FileAppender(dir.file("sorvane.log"), std::ios::trunc, false));
      rate = timed(1, total, [&](int, long count) {
        // timed runs the body on a new thread, which starts with an empty
        // context: it is put there, once, before the events.
        if (withContext) {
          sorvane::getMDC().put("user", "ada.lovelace");
          sorvane::getMDC().put("request", "9f1c2e7a-52b4-4d0e-a1b3-7c55d0f3e2aa");
          sorvane::getMDC().put("tenant", "analytical-engines");
        }
        for (long i = 0; i < count; ++i) {
          logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__, __LINE__);
        }
      });
      h.shutdown();
    }
    check(name, total, countLines(dir.path));
    return rate;
  };
  const Result r = alternate([&] { return run(a, true); }, [&] { return run(b, false); });
  print(name + " (events/s)", "3 MDC", "no MDC", r, false);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string only;  // --only GROUP, or every case
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--tsv" && i + 1 < argc) {
      tsv = std::fopen(argv[++i], "w");
      if (tsv == nullptr) {
        std::perror(argv[i]);
        return 2;
      }
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 0) rounds = std::max(1, std::atoi(positional[0].c_str()));
  if (positional.size() > 1) scale = std::atof(positional[1].c_str());
  std::printf("sorvane vs spdlog %d.%d.%d, %u cores, median of %d rounds\n", SPDLOG_VER_MAJOR,
              SPDLOG_VER_MINOR, SPDLOG_VER_PATCH, std::thread::hardware_concurrency(), rounds);
  if (only.empty()) {
    disabledCalls();
    fileCase("1 thread, buffered file", 1, false, scaled(1000000));
    fileCase("4 threads, one buffered file", 4, false, scaled(1000000));
    fileCase("1 thread, flush after every event", 1, true, scaled(200000));
    rollingCases();
    socketCase();
    disabledFormattedCalls();
    formattedFileCase();
    mdcCase();
  }
  if (only.empty() || only == "async") asyncCases();
  if (only.empty() || only == "relp") relpCases();
  if (tsv != nullptr) std::fclose(tsv);
  return 0;
}
