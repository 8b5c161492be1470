// The stress program: many threads log numbered events through a configured
// logger tree to a rolling file, a daily file, a log receiver over loopback
// and a null appender, while the configuration is reloaded by the watchdog
// and another thread creates loggers and pushes and pops contexts. Then it
// reads every destination back and checks that each holds every event
// routed to it exactly once, and prints one line of figures.
//
//   stress [--threads N] [--events M] [--reloads R] [--loggers L]
//          [--time-limit S] [--dir DIR] [--keep]
//
// N logging threads (default 8) log M events each (default 100000); R
// reloads (default 5) are spread over the run; the creator thread makes L
// loggers (default 1000). A run longer than S seconds
// (default: no limit) fails at once. Files go to a fresh temporary folder,
// removed afterwards unless --keep, or to DIR. Exit status 0 when nothing
// was lost or duplicated, 1 otherwise, 2 for bad arguments or the time
// limit.
//
// How the checks work. Event n of worker t goes through logger n % 6 of
// kRoutes, whose configuration decides which destinations it reaches; the
// creator thread's events all go to the two files. Every destination keeps
// each thread's events in order (one appender at a time writes a file; one
// connection per configuration carries the socket's events), so a reader
// needs one "next expected number" per thread, not a record of every event:
// memory stays flat however many events run. The receiver sees a new
// connection per configuration; each carries its version in the server name,
// and each version's run of numbers per thread must join the previous one.
//
// A reload window runs from just before the new file is put in place to
// the moment the new configuration is seen in force, in event numbers per
// thread. Inside it, level tests (which take no lock) may see the reset
// defaults, so an event of the quiet logger can pass; such extras are
// counted apart. Nothing may be lost or duplicated, inside or outside.
#include <sorvane/sorvane.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

#define SORVANE_RECEIVER_NO_MAIN
#include "../examples/receiver.cpp"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;
using sorvane::Logger;

namespace {

enum Destination { ROLLING, DAILY, RECEIVER, DESTINATIONS };
const char* const kDestinationNames[DESTINATIONS] = {"rolling", "daily", "receiver"};

// The loggers a worker cycles through, and where the configuration sends
// each one's INFO events.
struct Route {
  const char* logger;
  bool reaches[DESTINATIONS];
};
const Route kRoutes[] = {
    {"stress.db.pool", {true, true, false}},     // below stress.db: daily, rolling
    {"stress.net.peer", {true, false, true}},    // below stress.net: socket, rolling
    {"stress.web", {true, false, false}},        // rolling only
    {"stress.net.alone", {false, false, true}},  // socket only: additivity off
    {"stress.quiet.x", {false, false, false}},   // below WARN: not logged
    {"stress.db", {true, true, false}},
};
const long kRouteCount = sizeof kRoutes / sizeof kRoutes[0];

struct Options {
  int threads = 8;
  long events = 100000;
  int reloads = 5;
  long loggers = 1000;  // how many the creator thread makes: stress.db.gen.K
  double timeLimit = 0;
  std::string dir;
  bool keep = false;
};

const char* const kUsage =
    "usage: stress [--threads N] [--events M] [--reloads R] [--loggers L]"
    " [--time-limit S] [--dir DIR] [--keep]\n";

// Returns 0 to run, else the exit status (help asked: 0 after the usage).
int parseArguments(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return -1;
    } else if (arg == "--threads" && hasValue) {
      options->threads = std::atoi(argv[++i]);
    } else if (arg == "--events" && hasValue) {
      options->events = std::atol(argv[++i]);
    } else if (arg == "--reloads" && hasValue) {
      options->reloads = std::atoi(argv[++i]);
    } else if (arg == "--loggers" && hasValue) {
      options->loggers = std::atol(argv[++i]);
    } else if (arg == "--time-limit" && hasValue) {
      options->timeLimit = std::atof(argv[++i]);
    } else if (arg == "--dir" && hasValue) {
      options->dir = argv[++i];
    } else if (arg == "--keep") {
      options->keep = true;
    } else {
      std::cerr << "stress: unknown argument: " << arg << "\n" << kUsage;
      return 2;
    }
  }
  const bool valid = options->threads >= 1 && options->threads <= 256 && options->events >= 1 &&
                     options->reloads >= 0 && options->reloads <= 50 && options->loggers >= 1;
  if (!valid) std::cerr << "stress: out of range (1-256 threads, 0-50 reloads)\n" << kUsage;
  return valid ? 0 : 2;
}

// Where an event goes, by thread and number. The creator thread (index
// `threads`) sends all its events to both files.
class Routing {
 public:
  explicit Routing(int threads) : workers(threads) {}

  bool reaches(Destination d, int thread, long n) const {
    if (thread == workers) return d != RECEIVER;
    return kRoutes[n % kRouteCount].reaches[d];
  }
  bool logged(int thread, long n) const {
    if (thread == workers) return true;
    const Route& r = kRoutes[n % kRouteCount];
    return r.reaches[ROLLING] || r.reaches[DAILY] || r.reaches[RECEIVER];
  }
  // The first number at or after n routed to d, or `end`.
  long nextRouted(Destination d, int thread, long n, long end) const {
    while (n < end && !reaches(d, thread, n)) ++n;
    return n;
  }

 private:
  int workers;
};

// The event numbers, per thread, that a reload window spans: from those in
// flight when it opened to those in flight when it closed.
struct Window {
  std::vector<long> first;
  std::vector<long> last;
};

class Windows {
 public:
  void add(Window w) { windows.push_back(std::move(w)); }
  bool contains(int thread, long n) const {
    for (const Window& w : windows) {
      if (n >= w.first[thread] && n <= w.last[thread]) return true;
    }
    return false;
  }
  size_t size() const { return windows.size(); }

 private:
  std::vector<Window> windows;
};

struct Tally {
  long found = 0;
  long duplicates = 0;
  long lost = 0;
  long lostInWindows = 0;
  long extra = 0;
  long extraInWindows = 0;
  long malformed = 0;
};

// Checks one destination that keeps each thread's events in order.
class OrderedCheck {
 public:
  OrderedCheck(Destination d, const Routing& r, const std::vector<long>& counts)
      : destination(d), routing(r), totals(counts), next(counts.size()) {
    for (size_t t = 0; t < next.size(); ++t) next[t] = first(static_cast<int>(t));
  }

  long first(int thread) const {
    return routing.nextRouted(destination, thread, 0, totals[thread]);
  }

  // One event seen; gaps are kept as ranges and judged at the end, once the
  // windows are known.
  void see(int thread, long n) {
    if (thread < 0 || static_cast<size_t>(thread) >= totals.size() || n < 0 ||
        n >= totals[thread]) {
      ++tally.malformed;
      return;
    }
    if (!routing.reaches(destination, thread, n)) {
      extras.push_back({thread, n, n});
      return;
    }
    if (n < next[thread]) {
      ++tally.duplicates;
      return;
    }
    if (n > next[thread]) gaps.push_back({thread, next[thread], n - 1});
    next[thread] = routing.nextRouted(destination, thread, n + 1, totals[thread]);
    ++tally.found;
  }

  void malformedLine() { ++tally.malformed; }

  Tally finish(const Windows& windows) {
    for (size_t t = 0; t < next.size(); ++t) {
      if (next[t] < totals[t]) gaps.push_back({static_cast<int>(t), next[t], totals[t] - 1});
    }
    for (const Range& g : gaps) {
      for (long n = g.from; n <= g.to; ++n) {
        if (!routing.reaches(destination, g.thread, n)) continue;
        ++tally.lost;
        if (windows.contains(g.thread, n)) ++tally.lostInWindows;
      }
    }
    for (const Range& e : extras) {
      ++tally.extra;
      if (windows.contains(e.thread, e.from)) ++tally.extraInWindows;
    }
    return tally;
  }

 private:
  struct Range {
    int thread;
    long from;
    long to;
  };
  Destination destination;
  const Routing& routing;
  std::vector<long> totals;
  std::vector<long> next;
  std::vector<Range> gaps;
  std::vector<Range> extras;
  Tally tally;
};

// Reads "#T:N" at the end of a line.
bool parseNumbers(const std::string& text, int* thread, long* n) {
  const std::string::size_type hash = text.rfind('#');
  if (hash == std::string::npos) return false;
  char* end = nullptr;
  const long t = std::strtol(text.c_str() + hash + 1, &end, 10);
  if (end == nullptr || *end != ':') return false;
  const char* digits = end + 1;
  *n = std::strtol(digits, &end, 10);
  if (end == digits) return false;
  while (*end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return false;
  *thread = static_cast<int>(t);
  return true;
}

// The files of one destination, oldest first: for the rolling file NAME.K
// ... NAME.1 then NAME; for the daily file each date's NAME.DATE.K ...
// NAME.DATE.1, NAME.DATE in date order, then NAME.
std::vector<fs::path> filesOldestFirst(const fs::path& dir, const std::string& name) {
  struct Entry {
    std::string date;  // "" for the rolling file's backups and the live file
    long number;       // the backup number; 0 for none
    bool live;
    fs::path path;
  };
  std::vector<Entry> entries;
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string file = item.path().filename().string();
    if (file == name) {
      entries.push_back({"", 0, true, item.path()});
      continue;
    }
    if (file.compare(0, name.size() + 1, name + ".") != 0) continue;
    std::string rest = file.substr(name.size() + 1);
    Entry e{"", 0, false, item.path()};
    const std::string::size_type dot = rest.rfind('.');
    const std::string tail = dot == std::string::npos ? rest : rest.substr(dot + 1);
    const bool numbered =
        !tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos;
    if (numbered) {
      e.number = std::atol(tail.c_str());
      e.date = dot == std::string::npos ? "" : rest.substr(0, dot);
    } else {
      e.date = rest;
    }
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.live != b.live) return b.live;
    if (a.date != b.date) return a.date < b.date;
    return a.number > b.number;
  });
  std::vector<fs::path> paths;
  for (const Entry& e : entries) paths.push_back(e.path);
  return paths;
}

void readFiles(const std::vector<fs::path>& files, OrderedCheck* check) {
  std::string line;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    while (std::getline(in, line)) {
      int thread = 0;
      long n = 0;
      if (parseNumbers(line, &thread, &n)) {
        check->see(thread, n);
      } else {
        check->malformedLine();
      }
    }
  }
}

// The receiver's destination: keeps, per configuration version and thread,
// the run of numbers it got, checked for order as it arrives. Versions come
// from the server name ("vK") at the front of the NDC.
class ReceiverCheck : public sorvane::Appender {
 public:
  explicit ReceiverCheck(int threadCount) : threads(threadCount) {}
  ~ReceiverCheck() override { destructorImpl(); }

  void close() override { closed = true; }

  struct Run {
    long first = -1;
    long last = -1;
    long count = 0;
    long outOfOrder = 0;
  };
  // version -> thread -> run
  std::map<int, std::vector<Run>> runs() {
    sorvane::thread::Guard guard(objectMutex);
    return byVersion;
  }
  long received() {
    sorvane::thread::Guard guard(objectMutex);
    return total;
  }
  long malformed() {
    sorvane::thread::Guard guard(objectMutex);
    return bad;
  }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    if (event.getLoggerName() == "receiver") return;  // the receiver's own reports
    const std::string& ndc = event.getNDC();
    int thread = 0;
    long n = 0;
    if (ndc.size() < 2 || ndc[0] != 'v' || !parseNumbers(event.getMessage(), &thread, &n) ||
        thread < 0 || thread >= threads) {
      ++bad;
      return;
    }
    const int version = std::atoi(ndc.c_str() + 1);
    std::vector<Run>& perThread = byVersion[version];
    if (perThread.empty()) perThread.resize(threads);
    Run& run = perThread[thread];
    ++total;
    if (run.count > 0 && n <= run.last) {
      ++run.outOfOrder;
      return;
    }
    if (run.count == 0) run.first = n;
    run.last = n;
    ++run.count;
  }

 private:
  const int threads;
  std::map<int, std::vector<Run>> byVersion;  // guarded by objectMutex
  long total = 0;                             // guarded by objectMutex
  long bad = 0;                               // guarded by objectMutex
};

// Judges the receiver's runs: within a version a thread's numbers must be
// the routed ones without gaps (checked by replaying the run's bounds and
// count), and each version's run must start where the previous one ended.
Tally judgeReceiver(const std::map<int, std::vector<ReceiverCheck::Run>>& runs,
                    const Routing& routing, const std::vector<long>& totals, const Windows& windows,
                    long malformed) {
  Tally tally;
  tally.malformed = malformed;
  const int threadCount = static_cast<int>(totals.size());
  auto countLost = [&](int t, long from, long to) {
    for (long n = from; n <= to; ++n) {
      if (!routing.reaches(RECEIVER, t, n)) continue;
      ++tally.lost;
      if (windows.contains(t, n)) ++tally.lostInWindows;
    }
  };
  for (int t = 0; t < threadCount; ++t) {
    long next = routing.nextRouted(RECEIVER, t, 0, totals[t]);
    for (const auto& version : runs) {
      const ReceiverCheck::Run& run = version.second[t];
      if (run.count == 0) continue;
      tally.duplicates += run.outOfOrder;
      long expectedInRun = 0;
      for (long n = run.first; n <= run.last; ++n) {
        if (routing.reaches(RECEIVER, t, n)) ++expectedInRun;
      }
      // What the run's bounds promise but its count lacks went missing in
      // the middle of one connection: lost outside any reload window, which
      // only ever falls between versions. Anything beyond was seen twice.
      if (run.count < expectedInRun) {
        tally.lost += expectedInRun - run.count;
      } else if (run.count > expectedInRun) {
        tally.duplicates += run.count - expectedInRun;
      }
      if (run.first > next) {
        countLost(t, next, run.first - 1);
      } else if (run.first < next) {
        for (long n = run.first; n < next && n <= run.last; ++n) {
          if (routing.reaches(RECEIVER, t, n)) ++tally.duplicates;
        }
      }
      tally.found += std::min(run.count, expectedInRun);
      next = std::max(next, routing.nextRouted(RECEIVER, t, run.last + 1, totals[t]));
    }
    if (next < totals[t]) countLost(t, next, totals[t] - 1);
  }
  return tally;
}

std::string configuration(const fs::path& dir, int version, int port, long maxFileSize,
                          int rollingBackups, int dailyBackups) {
  const std::string folder = dir.generic_string();
  std::ostringstream out;
  out << "# stress configuration, version " << version << "\n"
      << "sorvane.rootLogger=INFO, NULL\n"
      << "sorvane.appender.NULL=sorvane::NullAppender\n"
      << "sorvane.appender.ROLL=sorvane::RollingFileAppender\n"
      << "sorvane.appender.ROLL.File=" << folder << "/roll.log\n"
      << "sorvane.appender.ROLL.MaxFileSize=" << maxFileSize << "\n"
      << "sorvane.appender.ROLL.MaxBackupIndex=" << rollingBackups << "\n"
      << "sorvane.appender.ROLL.ImmediateFlush=false\n"
      << "sorvane.appender.ROLL.layout=sorvane::PatternLayout\n"
      << "sorvane.appender.ROLL.layout.ConversionPattern="
         "%D{%H:%M:%S,%q} [%t] %-5p %c <%x> - %m%n\n"
      << "sorvane.appender.DAILY=sorvane::DailyRollingFileAppender\n"
      << "sorvane.appender.DAILY.File=" << folder << "/daily.log\n"
      << "sorvane.appender.DAILY.Schedule=DAILY\n"
      << "sorvane.appender.DAILY.MaxBackupIndex=" << dailyBackups << "\n"
      << "sorvane.appender.DAILY.ImmediateFlush=false\n"
      << "sorvane.appender.DAILY.layout=sorvane::TTCCLayout\n"
      << "sorvane.appender.SOCK=sorvane::SocketAppender\n"
      << "sorvane.appender.SOCK.host=127.0.0.1\n"
      << "sorvane.appender.SOCK.port=" << port << "\n"
      << "sorvane.appender.SOCK.ServerName=v" << version << "\n"
      << "sorvane.logger.stress=INFO, ROLL\n"
      << "sorvane.logger.stress.db=INHERITED, DAILY\n"
      << "sorvane.logger.stress.net=INHERITED, SOCK\n"
      << "sorvane.logger.stress.net.alone=INHERITED, SOCK\n"
      << "sorvane.additivity.stress.net.alone=false\n"
      << "sorvane.logger.stress.quiet=WARN\n"
      // Tells the reloads apart: the marker of this version is at ERROR.
      << "sorvane.logger.stress.marker." << version << "=ERROR\n";
  return out.str();
}

// Puts a new version in place the way a careful deployment does: written
// aside, stamped newer than any before, renamed over the watched file.
void publish(const fs::path& file, const std::string& text, int version) {
  const fs::path aside = file.string() + ".new";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::last_write_time(aside, fs::file_time_type::clock::now() + std::chrono::seconds(10 * version));
  fs::rename(aside, file);
}

// Whether configuration version k is in force, all of it: its marker's
// level is set while the reload still holds the tree, and reading the
// root's appenders waits for the reload to let go.
bool versionInForce(int version) {
  const std::string marker = "stress.marker." + std::to_string(version);
  if (!Logger::exists(marker)) return false;
  if (Logger::getInstance(marker).getLogLevel() != sorvane::ERROR_LOG_LEVEL) return false;
  (void)Logger::getRoot().getAllAppenders();
  return true;
}

double peakMemoryMiB() {
#if defined(__linux__)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
  return -1;
}

std::string tallyText(const char* name, const Tally& t) {
  std::ostringstream out;
  out << name << "=" << t.found;
  if (t.duplicates || t.lost || t.extra || t.malformed) {
    out << " (" << name << ": duplicates " << t.duplicates << ", lost " << t.lost << " of which "
        << t.lostInWindows << " in reload windows, extra " << t.extra << " of which "
        << t.extraInWindows << " in reload windows, malformed " << t.malformed << ")";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int argumentStatus = parseArguments(argc, argv, &options);
  if (argumentStatus != 0) return argumentStatus < 0 ? 0 : argumentStatus;
  const auto started = std::chrono::steady_clock::now();

  std::atomic<bool> finished{false};
  std::thread limit;
  if (options.timeLimit > 0) {
    limit = std::thread([&finished, &options, started] {
      while (!finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed.count() > options.timeLimit && !finished.load()) {
          std::fprintf(stderr, "stress: FAILED: time limit of %.0f s exceeded\n",
                       options.timeLimit);
          std::fflush(stderr);
          std::_Exit(2);
        }
      }
    });
  }

  // A scratch folder of the test support, removed at the end, unless the
  // files are to be kept or a folder was named.
  std::unique_ptr<sorvane_test::TempDir> scratch;
  fs::path dir;
  if (!options.dir.empty()) {
    dir = options.dir;
  } else if (options.keep) {
    dir = fs::temp_directory_path() /
          ("sorvane-stress-" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
  } else {
    scratch.reset(new sorvane_test::TempDir);
    dir = scratch->path();
  }
  fs::create_directories(dir);

  const int threads = options.threads;
  const int counters = threads + 1;  // the workers, then the creator
  const Routing routing(threads);

  // The receiver, in this process, with its own hierarchy.
  sorvane::Hierarchy received;
  sorvane::helpers::SharedObjectPtr<ReceiverCheck> receiverCheck(new ReceiverCheck(counters));
  received.getRoot().addAppender(sorvane::SharedAppenderPtr(receiverCheck.get()));
  received.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
  std::unique_ptr<receiver::LogReceiver> logReceiver(new receiver::LogReceiver(received, 0, false));
  if (!logReceiver->isListening()) {
    std::cerr << "stress: the receiver cannot listen on loopback\n";
    return 1;
  }
  logReceiver->start();

  // About 70 bytes a line reach the rolling file; a limit that gives some
  // 150 backups keeps the shifting of backups cheap at any count.
  const long long rollingBytes = 70LL * options.events * (threads + 1);
  const long maxFileSize = static_cast<long>(
      std::max<long long>(sorvane::RollingFileAppender::minimumFileSize, rollingBytes / 150));
  // Enough backups to keep every event: nothing may be deleted.
  const int rollingBackups = static_cast<int>(rollingBytes / maxFileSize) * 3 + 20;
  const int dailyBackups = options.reloads + 10;

  const fs::path config = dir / "stress.properties";
  publish(config,
          configuration(dir, 0, logReceiver->port(), maxFileSize, rollingBackups, dailyBackups), 0);
  std::unique_ptr<sorvane::ConfigureAndWatchThread> watch(
      new sorvane::ConfigureAndWatchThread(config.string(), 1000));

  // The watchdog looks once a second; a reload needs about that long.
  const std::chrono::duration<double> pacing(1.5 * (options.reloads + 1) * (options.reloads > 0));
  std::vector<std::atomic<long>> done(counters);
  for (auto& d : done) d.store(0);
  std::atomic<int> workersRunning{threads};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &options, &done, &workersRunning, started, pacing] {
      sorvane::NDCContextCreator context("w" + std::to_string(t));
      std::vector<Logger> loggers;
      for (const Route& r : kRoutes) loggers.push_back(Logger::getInstance(r.logger));
      for (long n = 0; n < options.events; ++n) {
        // A run too short for its reloads is stretched, so that every
        // reload meets threads that are logging.
        while (n % 256 == 0 && pacing.count() > 0) {
          const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
          if (static_cast<double>(n) / options.events <= elapsed / pacing) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SORVANE_INFO(loggers[n % kRouteCount], '#' << t << ':' << n);
        done[t].store(n + 1, std::memory_order_relaxed);
      }
      workersRunning.fetch_sub(1);
    });
  }
  // The creator: grows the tree below stress.db while the workers log, and
  // logs once per turn with a context of a changing depth.
  std::thread creator([threads, &options, &done, &workersRunning] {
    long n = 0;
    // At most as many turns as a worker has events, so that the files'
    // size stays known.
    while (workersRunning.load() > 0 && n < options.events) {
      const long k = n % options.loggers;
      Logger created = Logger::getInstance("stress.db.gen." + std::to_string(k));
      sorvane::getNDC().push("gen");
      if (n % 3 == 0) sorvane::getNDC().push(std::to_string(k));
      SORVANE_INFO(created, '#' << threads << ':' << n);
      if (n % 3 == 0) sorvane::getNDC().pop();
      sorvane::getNDC().pop();
      done[threads].store(++n, std::memory_order_relaxed);
      std::this_thread::yield();
    }
    sorvane::getNDC().remove();
  });

  auto snapshot = [&done, counters] {
    std::vector<long> now(counters);
    for (int t = 0; t < counters; ++t) now[t] = done[t].load(std::memory_order_relaxed);
    return now;
  };
  auto workerProgress = [&done, threads] {
    long sum = 0;
    for (int t = 0; t < threads; ++t) sum += done[t].load(std::memory_order_relaxed);
    return sum;
  };

  // The reloads, spread over the run by progress.
  Windows windows;
  int reloadsWhileLogging = 0;
  bool reloadFailed = false;
  const long long all = static_cast<long long>(options.events) * threads;
  for (int k = 1; k <= options.reloads; ++k) {
    const long long due = all * k / (options.reloads + 1);
    while (workerProgress() < due && workersRunning.load() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Window w;
    w.first = snapshot();
    const bool logging = workersRunning.load() > 0;
    publish(config,
            configuration(dir, k, logReceiver->port(), maxFileSize, rollingBackups, dailyBackups),
            k);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!versionInForce(k)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::cerr << "stress: reload " << k << " was not applied within 30 s\n";
        reloadFailed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    w.last = snapshot();
    windows.add(w);
    if (logging && workersRunning.load() > 0) ++reloadsWhileLogging;
    if (reloadFailed) break;
  }

  for (auto& w : workers) w.join();
  creator.join();
  watch.reset();
  // The watchdog's thread finishes the turn under way, its sleep of up to
  // one interval included, before it ends; waited out, so that no thread of
  // the library is still alive for the leak check at exit (valgrind counts
  // its stack as possibly lost).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Logger::shutdown();   // closes every appender: flushes files, ends the connection
  logReceiver.reset();  // waits until every connection has been read to its end
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;

  std::vector<long> totals = snapshot();
  long logged = 0;
  for (int t = 0; t < counters; ++t) {
    for (long n = 0; n < totals[t]; ++n) {
      if (routing.logged(t, n)) ++logged;
    }
  }

  Tally tallies[DESTINATIONS];
  {
    OrderedCheck rolling(ROLLING, routing, totals);
    readFiles(filesOldestFirst(dir, "roll.log"), &rolling);
    tallies[ROLLING] = rolling.finish(windows);
    OrderedCheck daily(DAILY, routing, totals);
    readFiles(filesOldestFirst(dir, "daily.log"), &daily);
    tallies[DAILY] = daily.finish(windows);
  }
  tallies[RECEIVER] =
      judgeReceiver(receiverCheck->runs(), routing, totals, windows, receiverCheck->malformed());

  long duplicates = 0;
  long lost = 0;
  long lostInWindows = 0;
  long extraInWindows = 0;
  long extraOutside = 0;
  long malformed = 0;
  for (const Tally& t : tallies) {
    duplicates += t.duplicates;
    lost += t.lost;
    lostInWindows += t.lostInWindows;
    extraInWindows += t.extraInWindows;
    extraOutside += t.extra - t.extraInWindows;
    malformed += t.malformed;
  }
  const double peak = peakMemoryMiB();
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(2);
  line << "stress: threads=" << threads << " events/thread=" << options.events
       << " logged=" << logged << " files=" << tallies[ROLLING].found + tallies[DAILY].found << " "
       << tallyText(kDestinationNames[ROLLING], tallies[ROLLING]) << " "
       << tallyText(kDestinationNames[DAILY], tallies[DAILY]) << " "
       << tallyText(kDestinationNames[RECEIVER], tallies[RECEIVER]) << " duplicates=" << duplicates
       << " losses=" << lost - lostInWindows << " losses_in_reload_windows=" << lostInWindows
       << " extra_in_reload_windows=" << extraInWindows << " reloads=" << windows.size() << " ("
       << reloadsWhileLogging << " while logging) wall=" << wall.count() << "s peak_rss=";
  if (peak >= 0) {
    line << peak << "MiB";
  } else {
    line << "n/a";
  }
  std::cout << line.str() << std::endl;

  finished.store(true);
  if (limit.joinable()) limit.join();
  if (!scratch) std::cout << "stress: files kept in " << dir.string() << std::endl;
  const bool ok =
      !reloadFailed && duplicates == 0 && lost == 0 && extraOutside == 0 && malformed == 0;
  if (!ok) std::cerr << "stress: FAILED\n";
  return ok ? 0 : 1;
}
