// Faults from outside the library, each with its pass criterion: files that
// stop taking data, a receiver that is killed and comes back, a watched
// configuration file that is replaced, emptied and made unreadable, and a
// live file that cannot be moved at its rollover.
#include <gtest/gtest.h>
#include <sorvane/configureandwatchthread.h>
#include <sorvane/fileappender.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/rollingfileappender.h>
#include <sorvane/socketappender.h>
#include <sorvane/spi/factory.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

namespace fs = std::filesystem;
using sorvane::Logger;
using sorvane::SharedAppenderPtr;
using sorvane::helpers::SharedObjectPtr;
using sorvane_test::capture;
using sorvane_test::TempDir;
using sorvane_test::linesOf;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until done() or the deadline; true when done() came true.
bool eventually(const std::function<bool()>& done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Threads that log numbered events "#T:N" through one logger until told to
// stop, each publishing how many it has logged.
class NumberedLoggers {
 public:
  NumberedLoggers(Logger logger, int threads, int pauseMillis) : counts(threads), stopping(false) {
    for (auto& c : counts) c.store(0);
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([this, logger, t, pauseMillis] {
        for (long n = 0; !stopping.load(); ++n) {
          logger.log(sorvane::INFO_LOG_LEVEL, "#" + std::to_string(t) + ":" + std::to_string(n));
          counts[t].store(n + 1);
          if (pauseMillis > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
          }
        }
      });
    }
  }
  ~NumberedLoggers() { stop(); }

  void stop() {
    stopping.store(true);
    for (auto& w : workers) {
      if (w.joinable()) w.join();
    }
  }
  std::vector<long> snapshot() const {
    std::vector<long> now;
    for (const auto& c : counts) now.push_back(c.load());
    return now;
  }
  // Blocks until every thread has logged `more` events after `from`.
  bool waitForEach(const std::vector<long>& from, long more) const {
    return eventually([&] {
      for (size_t t = 0; t < counts.size(); ++t) {
        if (counts[t].load() < from[t] + more) return false;
      }
      return true;
    });
  }
  size_t threads() const { return counts.size(); }

 private:
  std::vector<std::atomic<long>> counts;
  std::atomic<bool> stopping;
  std::vector<std::thread> workers;
};

// The numbers "#T:N" found in text, per thread, in order of appearance.
std::map<int, std::vector<long>> numbersIn(const std::string& text) {
  std::map<int, std::vector<long>> found;
  for (const std::string& line : linesOf(text)) {
    const std::string::size_type hash = line.rfind('#');
    if (hash == std::string::npos) continue;
    int t = 0;
    long n = 0;
    if (std::sscanf(line.c_str() + hash, "#%d:%ld", &t, &n) == 2) found[t].push_back(n);
  }
  return found;
}

// True when the numbers are strictly increasing and without gaps.
bool consecutive(const std::vector<long>& numbers) {
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] != numbers[i - 1] + 1) return false;
  }
  return true;
}

#if !defined(_WIN32)
// Runs a shell command; its own output goes nowhere.
int shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// The immutable attribute makes a file (or folder) refuse every change,
// even to a descriptor opened before and even for root, for whom mode bits
// change nothing. Needs the privilege to set it and a file system that has
// it; the tests that use it skip otherwise.
bool setImmutable(const std::string& path, bool on) {
  return shell(std::string("chattr ") + (on ? "+i" : "-i") + " '" + path + "'") == 0;
}

// Clears the attribute again, so that the temporary folder can be removed.
struct ImmutableGuard {
  std::string path;
  bool set = false;
  ~ImmutableGuard() { clear(); }
  void clear() {
    if (set) setImmutable(path, false);
    set = false;
  }
};

// ---------------------------------------------------------------------------
// A full device, and a file made read-only while it is written: the failing
// appender reports once through its error handler, nothing crashes, and the
// other appenders of the same logger keep every event.

struct FailingFileCase {
  const char* name;
  // Prepares the failing file's path; returns false when the platform
  // cannot provide the fault.
  std::function<bool(const TempDir&, std::string*)> prepare;
  // Brings the fault on mid-run (after the first events).
  std::function<bool(const std::string&, ImmutableGuard*)> strike;
  // How many events the failing file keeps: those before the fault.
  bool keepsEventsBefore;
};

class FailingFile : public testing::TestWithParam<FailingFileCase> {};

TEST_P(FailingFile, ReportsOnceAndTheOtherAppendersKeepWriting) {
  const FailingFileCase& c = GetParam();
  TempDir dir;
  std::string failingPath;
  if (!c.prepare(dir, &failingPath)) GTEST_SKIP() << "the platform cannot provide this fault";

  sorvane::Hierarchy h;
  Logger logger = h.getInstance("app");
  SharedAppenderPtr failing(new sorvane::FileAppender(failingPath, std::ios::app, true));
  SharedAppenderPtr healthy(new sorvane::FileAppender(dir.file("healthy.log")));
  SharedObjectPtr<sorvane_test::MemoryAppender> memory(new sorvane_test::MemoryAppender);
  for (SharedAppenderPtr a : {failing, healthy, SharedAppenderPtr(memory.get())}) {
    logger.addAppender(a);
  }

  const int before = 100;
  const int total = 2000;  // enough to go through the stream's buffer many times
  const std::string padding(100, '.');
  ImmutableGuard guard;
  const auto seen = capture([&] {
    for (int n = 0; n < total; ++n) {
      if (n == before) {
        ASSERT_TRUE(c.strike(failingPath, &guard));
      }
      logger.log(sorvane::INFO_LOG_LEVEL, padding + " #0:" + std::to_string(n));
    }
  });
  h.shutdown();

  EXPECT_EQ(seen.err, "sorvane:ERROR Unable to write to file: " + failingPath + "\n");
  EXPECT_EQ(seen.out, "");
  for (const std::string& text : {readFile(dir.file("healthy.log")), memory->str()}) {
    const std::vector<long> numbers = numbersIn(text)[0];
    ASSERT_EQ(numbers.size(), static_cast<size_t>(total));
    EXPECT_TRUE(consecutive(numbers));
  }
  if (c.keepsEventsBefore) {
    guard.clear();
    const std::vector<long> kept = numbersIn(readFile(failingPath))[0];
    ASSERT_EQ(kept.size(), static_cast<size_t>(before));
    EXPECT_TRUE(consecutive(kept));
  }
}

const FailingFileCase kFailingFiles[] = {
    {"FullDevice",
     [](const TempDir&, std::string* path) {
       *path = "/dev/full";
       return fs::exists(*path);
     },
     [](const std::string&, ImmutableGuard*) { return true; }, false},
    {"MadeReadOnlyMidRun",
     [](const TempDir& dir, std::string* path) {
       *path = dir.write("frozen.log", "");
       if (!setImmutable(*path, true)) return false;
       return setImmutable(*path, false);
     },
     [](const std::string& path, ImmutableGuard* guard) {
       guard->path = path;
       guard->set = setImmutable(path, true);
       return guard->set;
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FailingFile, testing::ValuesIn(kFailingFiles),
                         [](const testing::TestParamInfo<FailingFileCase>& param) {
                           return std::string(param.param.name);
                         });
#endif  // !_WIN32

// ---------------------------------------------------------------------------
// The receiver program killed (SIGKILL) and started again on its port while
// four threads log through one socket appender: the process survives, the
// events logged while no receiver listens are dropped with the connection
// error, and from the first event after the receiver is back every event
// arrives, once and in order. A quiet client stays connected throughout,
// as other applications would: the connections the killed receiver leaves
// behind must not keep the new one from its port.

#if defined(SORVANE_RECEIVER_PROGRAM)

class ReceiverProcess {
 public:
  ReceiverProcess(const TempDir& dir, const std::string& name, int port,
                  const std::string& arguments = std::string())
      : log(dir.file(name + ".log")), pidFile(dir.file(name + ".pid")) {
    const std::string config =
        dir.write(name + ".properties",
                  "sorvane.rootLogger=TRACE, OUT\n"
                  "sorvane.appender.OUT=sorvane::FileAppender\n"
                  "sorvane.appender.OUT.File=" +
                      log +
                      "\n"
                      "sorvane.appender.OUT.layout=sorvane::PatternLayout\n"
                      "sorvane.appender.OUT.layout.ConversionPattern=%c|%x|%m%n\n");
    const std::string command = std::string("'") + SORVANE_RECEIVER_PROGRAM + "' --port " +
                                std::to_string(port) + " " + arguments + " --config '" + config +
                                "' >'" +
                                dir.file(name + ".out") + "' 2>&1 & echo $! >'" + pidFile + "'";
    started = std::system(command.c_str()) == 0;
  }
  ~ReceiverProcess() { kill(); }

  // Waits until the receiver reports that it listens; false when it
  // reports that it cannot, or says nothing in time.
  bool waitUntilListening() {
    bool refused = false;
    const bool answered = eventually([&] {
      const std::string text = readFile(log);
      refused = text.find("cannot listen") != std::string::npos;
      return refused || text.find("receiver||listening on") != std::string::npos;
    });
    return started && answered && !refused;
  }

  // SIGKILL, then waits until the process is gone.
  void kill() {
    if (!started) return;
    started = false;
    const std::string pid = "$(cat '" + pidFile + "')";
    shell("kill -9 " + pid + "; while kill -0 " + pid + "; do sleep 0.01; done");
  }

  std::string received() const { return readFile(log); }

 private:
  std::string log;
  std::string pidFile;
  bool started = false;
};

class SocketAppenderProbe : public sorvane::SocketAppender {
 public:
  using sorvane::SocketAppender::SocketAppender;
  bool isConnected() {
    sorvane::thread::Guard guard(objectMutex);
    return socket.isOpen();
  }
};

int unusedPort() {
  sorvane::helpers::ServerSocket probe(0, "127.0.0.1");
  return probe.getLocalPort();
}

// Every interface without TLS: the receiver says at start that anyone who
// can reach the port can write events; on loopback only it says nothing.
TEST(ReceiverProgram, WarnsWhenAnyoneMayWriteEvents) {
  TempDir dir;
  const struct {
    const char* name;
    const char* arguments;
    bool warned;
  } cases[] = {{"open", "--all-interfaces", true}, {"loopback", "", false}};
  for (const auto& c : cases) {
    ReceiverProcess receiver(dir, c.name, unusedPort(), c.arguments);
    ASSERT_TRUE(receiver.waitUntilListening()) << readFile(dir.file(std::string(c.name) + ".out"));
    const bool warned =
        receiver.received().find("receiver||listening on every interface without TLS: anyone who "
                                 "can reach the port can write events") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.name << ": " << receiver.received();
  }
}

TEST(ReceiverRestart, LoggingResumesAtTheNextEventOnceTheReceiverIsBack) {
  TempDir dir;
  const int port = unusedPort();
  ASSERT_GT(port, 0);
  std::unique_ptr<ReceiverProcess> first(new ReceiverProcess(dir, "first", port));
  ASSERT_TRUE(first->waitUntilListening()) << readFile(dir.file("first.out"));
  sorvane::helpers::Socket quietClient("127.0.0.1", port);
  ASSERT_TRUE(quietClient.isOpen());

  sorvane::Hierarchy h;
  Logger logger = h.getInstance("app");
  SharedObjectPtr<SocketAppenderProbe> appender(
      new SocketAppenderProbe("127.0.0.1", port, "fault"));
  ASSERT_TRUE(appender->isConnected());
  logger.addAppender(SharedAppenderPtr(appender.get()));

  std::vector<long> resumedFrom;
  std::unique_ptr<ReceiverProcess> second;
  std::string secondOutput;
  const auto seen = capture([&] {
    NumberedLoggers loggers(logger, 4, 1);
    ASSERT_TRUE(loggers.waitForEach(std::vector<long>(4, 0), 50));

    first->kill();
    // The appender finds the connection dead, then drops events while
    // nobody listens.
    ASSERT_TRUE(eventually([&] { return !appender->isConnected(); }));
    ASSERT_TRUE(loggers.waitForEach(loggers.snapshot(), 20));

    second.reset(new ReceiverProcess(dir, "second", port));
    ASSERT_TRUE(second->waitUntilListening()) << readFile(dir.file("second.out"));
    resumedFrom = loggers.snapshot();
    ASSERT_TRUE(loggers.waitForEach(resumedFrom, 100));
    loggers.stop();
  });
  appender->close();  // the receiver reads the connection to its end
  ASSERT_FALSE(resumedFrom.empty());

  // Every line of standard error is the connection error, and there was
  // some: events did meet the outage.
  const std::vector<std::string> errors = linesOf(seen.err);
  EXPECT_FALSE(errors.empty());
  for (const std::string& e : errors) {
    EXPECT_EQ(e, "sorvane:ERROR SocketAppender::append()- Cannot connect to server");
  }

  // The first receiver got a gap-free run from each thread's first event.
  for (const auto& run : numbersIn(first->received())) {
    ASSERT_FALSE(run.second.empty());
    EXPECT_EQ(run.second.front(), 0) << "thread " << run.first;
    EXPECT_TRUE(consecutive(run.second)) << "thread " << run.first;
  }
  // The second one got everything logged after it was back, once and in
  // order: each thread's run ends at the thread's last event and has no
  // gap, and begins no later than the first event begun after it came up.
  // (Event resumedFrom[t] may have been in flight then, its connection
  // tried before the receiver listened: it may have met the outage.)
  std::map<int, std::vector<long>> afterwards;
  ASSERT_TRUE(eventually([&] {
    afterwards = numbersIn(second->received());
    if (afterwards.size() != 4) return false;
    for (const auto& run : afterwards) {
      if (run.second.empty() || run.second.back() < resumedFrom[run.first] + 99) return false;
    }
    return true;
  }));
  second->kill();
  afterwards = numbersIn(second->received());
  for (int t = 0; t < 4; ++t) {
    const std::vector<long>& run = afterwards[t];
    ASSERT_FALSE(run.empty()) << "thread " << t;
    EXPECT_LE(run.front(), resumedFrom[t] + 1) << "thread " << t;
    EXPECT_TRUE(consecutive(run)) << "thread " << t;
  }
  const std::string firstReport = first->received();
  EXPECT_NE(firstReport.find("fault"), std::string::npos);  // the server name arrived
}

#endif  // SORVANE_RECEIVER_PROGRAM

// ---------------------------------------------------------------------------
// The watched configuration file replaced by a rename, made unreadable and
// emptied, each newer than the configuration in force, while a thread logs:
// the watchdog survives every one and picks up the next valid version.

// Builds appenders of the type "fault_test::Memory" and keeps each, named by
// its "Tag" key, for the test to read afterwards.
class KeptMemoryFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "fault_test::Memory"; }
  SharedObjectPtr<sorvane::Appender> makeObject(const sorvane::helpers::Properties& p) override {
    SharedObjectPtr<sorvane_test::MemoryAppender> made(new sorvane_test::MemoryAppender(p));
    std::lock_guard<std::mutex> lock(mutex);
    made_.emplace_back(p.getProperty("Tag"), made);
    return SharedObjectPtr<sorvane::Appender>(made.get());
  }
  static std::vector<std::pair<std::string, SharedObjectPtr<sorvane_test::MemoryAppender>>> made() {
    std::lock_guard<std::mutex> lock(mutex);
    return made_;
  }

 private:
  static std::mutex mutex;
  static std::vector<std::pair<std::string, SharedObjectPtr<sorvane_test::MemoryAppender>>> made_;
};
std::mutex KeptMemoryFactory::mutex;
std::vector<std::pair<std::string, SharedObjectPtr<sorvane_test::MemoryAppender>>>
    KeptMemoryFactory::made_;

std::string version(const std::string& tag) {
  return "sorvane.rootLogger=INFO, M\n"
         "sorvane.appender.M=fault_test::Memory\n"
         "sorvane.appender.M.Tag=" +
         tag +
         "\n"
         "sorvane.appender.M.layout=sorvane::PatternLayout\n"
         "sorvane.appender.M.layout.ConversionPattern=%m%n\n";
}

// Stamps path `offset` seconds after now, so each step is newer than the
// last without waiting for the clock.
void stamp(const std::string& path, int offset) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(offset));
}

std::string tagInForce() {
  const std::vector<SharedAppenderPtr> appenders = Logger::getRoot().getAllAppenders();
  if (appenders.empty()) return "";
  for (const auto& made : KeptMemoryFactory::made()) {
    if (made.second.get() == appenders.front().get()) return made.first;
  }
  return "?";
}

TEST(WatchedFile, SurvivesReplacementEmptyingAndUnreadabilityAndTakesTheNextValidVersion) {
  sorvane::spi::getAppenderFactoryRegistry().put(
      std::unique_ptr<sorvane::spi::AppenderFactory>(new KeptMemoryFactory));
  Logger::getDefaultHierarchy().resetConfiguration();
  TempDir dir;
  const std::string file = dir.write("app.properties", version("one"));
  stamp(file, -100);

  std::string unreadableHow;
  const auto seen = capture([&] {
    sorvane::ConfigureAndWatchThread watch(file, 1000);
    ASSERT_EQ(tagInForce(), "one");
    NumberedLoggers loggers(Logger::getInstance("watched"), 1, 1);

    // Replaced by a rename, as editors and deployment tools do.
    const std::string aside = dir.write("app.properties.new", version("two"));
    stamp(aside, -60);
    fs::rename(aside, file);
    ASSERT_TRUE(eventually([] { return tagInForce() == "two"; }));

    // Unreadable: without permission where mode bits bind this process,
    // else (root) a folder in the file's place. The configuration in force
    // stays.
    fs::permissions(file, fs::perms::none);
    if (std::ifstream(file).is_open()) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
      fs::remove(file);
      fs::create_directory(file);
      unreadableHow = "a folder in its place";
    } else {
      unreadableHow = "no read permission";
    }
    // Newer than version two even where a folder's time cannot be set.
    std::error_code ignored;
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(30), ignored);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(tagInForce(), "two") << unreadableHow;

    // Readable again, with a new version.
    fs::permissions(file, fs::perms::owner_all, ignored);
    fs::remove_all(file);
    dir.write("app.properties", version("three"));
    stamp(file, 30);
    ASSERT_TRUE(eventually([] { return tagInForce() == "three"; }));

    // Emptied: a file with nothing in it configures nothing.
    dir.write("app.properties", "");
    stamp(file, 40);
    ASSERT_TRUE(eventually([] { return tagInForce().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    dir.write("app.properties", version("four"));
    stamp(file, 50);
    ASSERT_TRUE(eventually([] { return tagInForce() == "four"; }));
    const std::vector<long> inForce = loggers.snapshot();
    ASSERT_TRUE(loggers.waitForEach(inForce, 20));
    loggers.stop();
  });
  Logger::getDefaultHierarchy().resetConfiguration();

  // The warnings: the unreadable file once, and the events of the empty
  // stretch found no appender (reported once in the hierarchy's life, so
  // perhaps by an earlier test).
  EXPECT_NE(seen.err.find("sorvane:WARN ConfigurationWatchDogThread::run()- cannot read " + file +
                          "; the configuration in force stays\n"),
            std::string::npos)
      << seen.err;
  // Every version's appender got a gap-free run, the runs follow each other
  // without overlap, and the last one has the events logged at the end.
  long next = 0;
  std::vector<std::string> tags;
  for (const auto& made : KeptMemoryFactory::made()) {
    tags.push_back(made.first);
    const std::vector<long> run = numbersIn(made.second->str())[0];
    if (run.empty()) continue;
    EXPECT_GE(run.front(), next) << made.first;
    EXPECT_TRUE(consecutive(run)) << made.first;
    next = run.back() + 1;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_FALSE(numbersIn(KeptMemoryFactory::made().back().second->str())[0].empty());
}

// ---------------------------------------------------------------------------
// Rollovers while another party holds the live file, so that it cannot be
// moved: on Windows a second open handle, as another process would have; on
// Linux, where open files move freely, a folder that refuses renames. The
// live file is kept and written on, one report is made, and once the move
// works again rolling goes on; no event is lost or doubled across the
// files.

// Keeps the live file from being moved while it exists; false when the
// platform cannot.
class MoveBlocker {
 public:
  MoveBlocker(const std::string& folderPath, const std::string& livePath)
      : folder(folderPath), live(livePath) {}
  ~MoveBlocker() { release(); }

  bool hold() {
#if defined(_WIN32)
    holder.open(live, std::ios::in | std::ios::binary);
    return holder.is_open();
#else
    guard.path = folder;
    guard.set = setImmutable(folder, true);
    return guard.set;
#endif
  }
  void release() {
#if defined(_WIN32)
    holder.close();
#else
    if (guard.set) {
      setImmutable(folder, false);
      guard.set = false;
    }
#endif
  }

 private:
  std::string folder;
  std::string live;
#if defined(_WIN32)
  std::ifstream holder;
#else
  ImmutableGuard guard;
#endif
};

// The files of a rolling file, oldest first: NAME.K ... NAME.1, NAME.
std::string rolledText(const TempDir& dir, const std::string& name) {
  std::vector<std::pair<long, std::string>> backups;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, name.size() + 1, name + ".") == 0) {
      backups.emplace_back(std::atol(file.c_str() + name.size() + 1), entry.path().string());
    }
  }
  std::sort(backups.rbegin(), backups.rend());
  std::string text;
  for (const auto& b : backups) text += readFile(b.second);
  return text + readFile(dir.file(name));
}

TEST(HeldLiveFile, RolloversThatCannotMoveItLoseNothing) {
  TempDir dir;
  const std::string live = dir.file("app.log");
  const long limit = sorvane::RollingFileAppender::minimumFileSize;
  sorvane::Hierarchy h;
  Logger logger = h.getInstance("app");
  SharedObjectPtr<sorvane::RollingFileAppender> appender(
      new sorvane::RollingFileAppender(live, limit, 1000, false));
  logger.addAppender(SharedAppenderPtr(appender.get()));
  MoveBlocker blocker(dir.path().string(), live);

  bool held = false;
  const auto seen = capture([&] {
    NumberedLoggers loggers(logger, 4, 0);
    // A few free rollovers first.
    ASSERT_TRUE(eventually([&] { return fs::exists(live + ".3"); }, 60));
    held = blocker.hold();
    if (!held) {
      loggers.stop();
      return;
    }
    // Held for three rollovers' worth of data: the live file grows past
    // the limit and is written on.
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code ignored;
          return static_cast<long>(fs::file_size(live, ignored)) > 3 * limit;
        },
        60));
    blocker.release();
    // Rolling goes on once the move works again.
    const long before = static_cast<long>(
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    ASSERT_TRUE(eventually(
        [&] {
          return static_cast<long>(std::distance(fs::directory_iterator(dir.path()),
                                                 fs::directory_iterator())) > before + 2;
        },
        60));
    loggers.stop();
  });
  appender->close();
  if (!held || seen.err.empty()) {
    GTEST_SKIP() << "the platform cannot keep the live file from moving";
  }

  EXPECT_EQ(seen.err, "sorvane:ERROR Unable to rename file " + live + " to " + live +
                          ".1; writing on to " + live + "\n");
  const std::map<int, std::vector<long>> found = numbersIn(rolledText(dir, "app.log"));
  ASSERT_EQ(found.size(), 4u);
  for (const auto& run : found) {
    ASSERT_FALSE(run.second.empty());
    EXPECT_EQ(run.second.front(), 0) << "thread " << run.first;
    EXPECT_TRUE(consecutive(run.second)) << "thread " << run.first;
  }
}

}  // namespace
