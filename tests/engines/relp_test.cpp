// RELP against a real rsyslog (imrelp), started by the test with the
// configuration of docs/shipping.md: numbered events from four threads
// arrive exactly once; a collector killed mid-run and restarted, or not yet
// up when logging starts, costs none of them and holds up no logging call;
// a program killed while the collector is down leaves its events in the
// spool for the next run; a full spool counts what it drops.
#include <gtest/gtest.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/loglevel.h>
#include <sorvane/syslogappender.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/engine_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using engine_test::Record;
using sorvane::SyslogAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;

typedef sorvane::helpers::SharedObjectPtr<SyslogAppender> SyslogPtr;
// The steady clock never runs backwards, so a correction of the system time during a run cannot
// distort the measured call times.
typedef std::chrono::steady_clock Clock;

// Collects what the appender reports, by kind.
class Reports : public sorvane::ErrorHandler {
 public:
  // A drop report carries its count in front: std::stol stops at the first character that is no
  // digit, so "37 events dropped: the RELP queue was full" adds 37. Drop reports go into the list
  // of texts as well, so a test that expects no reports also notices drops.
  void error(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string full = " events dropped: the RELP queue was full";
    // The size check comes first: on a shorter message the unsigned subtraction below would wrap
    // around. Strictly greater leaves at least one character for the number.
    if (message.size() > full.size() &&
        message.compare(message.size() - full.size(), full.size(), full) == 0) {
      dropped += std::stol(message);
    }
    all.push_back(message);
  }
  // Hands out a copy made under the lock, so a test can walk through it while error() goes on
  // appending.
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return all;
  }
  std::mutex mutex;
  // Sum over the drop reports so far. Unlike the texts it is read without the lock, so read it
  // after the appender has been closed.
  long dropped = 0;
  std::vector<std::string> all;
};

// The key that ties sending to checking: thread 2, event 17 gives "t2-17", and no other pair gives
// the same text.
std::string text(int thread, int n) {
  return "t" + std::to_string(thread) + "-" + std::to_string(n);
}

InternalLoggingEvent event(const std::string& message) {
  return InternalLoggingEvent("app.db", sorvane::INFO_LOG_LEVEL, "", message, "worker-1",
                              Time::gettimeofday(), "", -1);
}

class RelpTest : public ::testing::Test {
 protected:
  // Prepares the collector but does not start it: each test picks the moment, since some need it
  // down at first. The folder carries the test's name, which keeps the output files of different
  // tests apart.
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = engine_test::workFolder("relp-" + name);
    port = engine_test::freePort();
    engine.reset(new engine_test::RelpRsyslog(folder, port));
    ASSERT_FALSE(engine_test::documentedSnippet("rsyslog-relp").empty());
  }
  void TearDown() override { sorvane::helpers::LogLog::getLogLog()->setQuietMode(false); }

  // Each run writes its own file, so a restart cannot overwrite what the run before it received. A
  // failed ASSERT_TRUE leaves this function only; the calling test carries on with the failure
  // recorded.
  void startEngine(int run) {
    ASSERT_TRUE(engine->start(folder + "/out-" + std::to_string(run) + ".log"))
        << engine->diagnostics();
  }

  // Builds a sender for this fixture's port; the test's own settings are applied after the common
  // ones. The handler is installed once the sender exists, so *reports sees nothing that was
  // reported during construction.
  SyslogPtr appender(const std::vector<std::pair<std::string, std::string>>& settings,
                     Reports** reports) {
    Properties p;
    p.setProperty("Transport", "relp");
    p.setProperty("Host", "127.0.0.1");
    p.setProperty("Port", std::to_string(port));
    p.setProperty("AppName", "sorvane-test");
    p.setProperty("Hostname", "testhost");
    p.setProperty("ShutdownTimeout", "60000");
    // Room for a whole run: these tests count every event.
    p.setProperty("QueueSize", "200000");
    for (const auto& entry : settings) p.setProperty(entry.first, entry.second);
    SyslogPtr sender(new SyslogAppender(p));
    *reports = new Reports;
    // The appender's side owns the handler from here on; *reports is a plain pointer to look
    // through. Keep the returned pointer alive for as long as the reports are read, and do not
    // delete them.
    sender->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(*reports));
    return sender;
  }

  // How often each message came, over the output files of runs 1..runs.
  std::map<std::string, int> received(int runs) {
    // Counts add up over the runs: a message found once in out-1.log and once in out-2.log gets 2,
    // which expectAllArrived takes as one duplicate.
    std::map<std::string, int> counts;
    for (int run = 1; run <= runs; ++run) {
      for (const Record& r :
           engine_test::readRecords(folder + "/out-" + std::to_string(run) + ".log")) {
        // A usable record has two fields, the application name and the message; anything else is
        // left out and so shows up as a missing event.
        if (r.size() == 2 && r[0] == "sorvane-test") ++counts[r[1]];
      }
    }
    return counts;
  }

  std::string folder;
  int port = 0;
  std::unique_ptr<engine_test::RelpRsyslog> engine;
};

// Logs perThread numbered events from each thread; the slowest call, in
// milliseconds, in *slowest.
void logInThreads(SyslogAppender& sender, int threads, int perThread, std::atomic<long>* sent,
                  std::atomic<long>* slowest) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the workers run. The references
    // stay valid because the function joins the workers before it returns.
    workers.emplace_back([&sender, t, perThread, sent, slowest] {
      long worst = 0;
      for (int n = 0; n < perThread; ++n) {
        // Built before the clock is read, so the measured time is that of doAppend alone.
        const InternalLoggingEvent e = event(text(t, n));
        const Clock::time_point before = Clock::now();
        sender.doAppend(e);
        const long took = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count());
        worst = std::max(worst, took);
        ++*sent;
      }
      long seen = slowest->load();
      // Raises the shared maximum without a lock. A failed exchange reloads seen, so the loop ends
      // once this thread's value is stored or another thread has stored one at least as large.
      while (worst > seen && !slowest->compare_exchange_weak(seen, worst)) {
      }
    });
  }
  for (std::thread& w : workers) w.join();
}

// Every numbered event of threads x perThread came at least once; the
// number of extra copies.
long expectAllArrived(const std::map<std::string, int>& counts, int threads, int perThread) {
  long duplicates = 0;
  for (int t = 0; t < threads; ++t) {
    for (int n = 0; n < perThread; ++n) {
      const auto found = counts.find(text(t, n));
      EXPECT_TRUE(found != counts.end()) << text(t, n) << " is missing";
      // Stops at the first gap, so a lost run of thousands of events gives one failure message;
      // the duplicates returned are then a partial count.
      if (found == counts.end()) return duplicates;
      duplicates += found->second - 1;
    }
  }
  return duplicates;
}

TEST_F(RelpTest, FourThreadsTimesFiftyThousandArriveExactlyOnce) {
  startEngine(1);
  Reports* reports = nullptr;
  SyslogPtr sender = appender({}, &reports);
  std::atomic<long> sent{0};
  std::atomic<long> slowest{0};
  logInThreads(*sender, 4, 50000, &sent, &slowest);
  sender->flush();
  EXPECT_EQ(sender->getQueuedCount(), 0u);
  ASSERT_TRUE(engine->waitForRecords(200000, std::chrono::milliseconds(60000)))
      << engine->records().size();
  const std::map<std::string, int> counts = received(1);
  EXPECT_EQ(expectAllArrived(counts, 4, 50000), 0);
  // With each expected text present, an equal size also rules out messages nobody sent.
  EXPECT_EQ(counts.size(), 200000u);
  // GoogleTest evaluates the streamed part only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(reports->texts().empty()) << reports->texts().front();
}

TEST_F(RelpTest, CollectorKilledMidRunLosesNothingAndHoldsUpNoCall) {
  startEngine(1);
  Reports* reports = nullptr;
  const long connectTimeout = 2000;
  SyslogPtr sender = appender(
      {{"ReconnectionDelay", "200"}, {"ConnectTimeout", std::to_string(connectTimeout)}}, &reports);
  std::atomic<long> sent{0};
  std::atomic<long> slowest{0};
  std::thread killer([&] {
    // Strikes after 66666 of the 200000 events, so that logging is still under way when the
    // collector goes.
    engine_test::waitFor([&] { return sent.load() >= 200000 / 3; },
                         std::chrono::milliseconds(120000));
    engine->kill();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    startEngine(2);
  });
  logInThreads(*sender, 4, 50000, &sent, &slowest);
  // Joined before the flush, since the queue can only empty once the second run is up.
  killer.join();
  sender->flush();
  EXPECT_EQ(sender->getQueuedCount(), 0u);
  const std::map<std::string, int> counts = received(2);
  const long duplicates = expectAllArrived(counts, 4, 50000);
  std::cout << "[ figures  ] duplicates " << duplicates << ", slowest call " << slowest.load()
            << " ms\n";
  // Events sent but not yet acknowledged at the kill are sent again, and the collector may have
  // written them already: one window at most.
  EXPECT_LE(duplicates, static_cast<long>(SyslogAppender::DEFAULT_WINDOW));
  // A call that waited for a connection attempt would take the whole
  // connect time-out.
  EXPECT_LT(slowest.load(), connectTimeout / 4);
}

TEST_F(RelpTest, CollectorDownAtStartGetsEverythingOnceUp) {
  Reports* reports = nullptr;
  SyslogPtr sender = appender({{"ReconnectionDelay", "200"}}, &reports);
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    startEngine(1);
  });
  std::atomic<long> sent{0};
  std::atomic<long> slowest{0};
  logInThreads(*sender, 2, 2000, &sent, &slowest);
  starter.join();
  sender->flush();
  const std::map<std::string, int> counts = received(1);
  // No session existed before the collector came up, so there is nothing to send twice.
  EXPECT_EQ(expectAllArrived(counts, 2, 2000), 0);
  const std::vector<std::string> texts = reports->texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.front().find("cannot open a RELP session with 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << texts.front();
}

TEST_F(RelpTest, FullSpoolCountsWhatItDrops) {
  Reports* reports = nullptr;
  const std::string spool = folder + "/spool";
  SyslogPtr sender = appender(
      {{"SpoolDir", spool}, {"SpoolMaxSize", "64KB"}, {"ReconnectionDelay", "100"}}, &reports);
  const int offered = 3000;
  // The collector is still down, so nothing leaves the spool. 64 KB over 3000 events is under 22
  // bytes each, too little for them all.
  for (int n = 0; n < offered; ++n) sender->doAppend(event(text(0, n)));
  startEngine(1);
  // Room again: the next message reports the drops.
  sender->flush();
  sender->doAppend(event("last"));
  sender->flush();
  // Closed before the drop count is read, so no later report can change it.
  sender->close();
  std::map<std::string, int> counts = received(1);
  // "last" is not among the 3000 offered; taking it out keeps the sum below exact.
  EXPECT_EQ(counts.erase("last"), 1u);
  long delivered = 0;
  for (const auto& entry : counts) delivered += entry.second;
  EXPECT_GT(reports->dropped, 0);
  EXPECT_GT(delivered, 0);
  // Copies are counted, not distinct texts: if 400 arrive, exactly 2600 must be reported as
  // dropped.
  EXPECT_EQ(delivered + reports->dropped, offered);
}

// A command-line argument, quoted for the platform's way of starting the
// child.
std::string quoted(const std::string& argument) {
#if defined(_WIN32)
  return "\"" + argument + "\"";
#else
  return "'" + argument + "'";
#endif
}

// Runs the child program and kills it (kill -9; Windows: TerminateProcess)
// once it has written the progress file; false when it never did.
bool runChildAndKill(const std::string& arguments, const std::string& progress,
                     const std::string& folder) {
#if defined(_WIN32)
  (void)folder;
  std::string line = std::string("\"") + SORVANE_RELP_CHILD + "\" " + arguments;
  // CreateProcessA takes a non-const, null-terminated command line, hence the copy.
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // The child renames a finished temporary file to this name, so once it exists its content is
  // complete.
  const bool announced = engine_test::waitFor([&] { return std::filesystem::exists(progress); },
                                              std::chrono::milliseconds(120000));
  TerminateProcess(process.hProcess, 9);
  // TerminateProcess does not wait for the end. The next run opens the same spool, so the child
  // must be gone first.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return announced;
#else
  const std::string pidFile = folder + "/child.pid";
  // The status is that of the final echo, not of the child; a child that fails to start shows up
  // as a progress file that never comes.
  if (engine_test::shell(std::string("'") + SORVANE_RELP_CHILD + "' " + arguments +
                            " >/dev/null 2>&1 & echo $! >'" + pidFile + "'") != 0) {
    return false;
  }
  const bool announced = engine_test::waitFor([&] { return std::filesystem::exists(progress); },
                                              std::chrono::milliseconds(120000));
  std::string pid = engine_test::readFile(pidFile);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  EXPECT_EQ(engine_test::shell("kill -9 " + pid), 0);
  // The child belongs to a shell that has exited, so it cannot be waited for directly; kill -0
  // sends no signal and fails once the process is gone.
  engine_test::shell("while kill -0 " + pid + " 2>/dev/null; do sleep 0.01; done");
  return announced;
#endif
}

TEST_F(RelpTest, SpoolOfAKilledProgramIsDeliveredByTheNextRun) {
  const std::string spool = folder + "/spool";
  const std::string progress = folder + "/progress";
  // rsyslog is down while the child logs.
  ASSERT_TRUE(runChildAndKill(
      "kill " + std::to_string(port) + " " + quoted(spool) + " 20000 10000 " + quoted(progress),
      progress, folder));
  EXPECT_EQ(engine_test::readFile(progress), "10000\n");
  startEngine(1);
  Reports* reports = nullptr;
  SyslogPtr sender = appender({{"SpoolDir", spool}}, &reports);
  sender->flush();
  EXPECT_EQ(sender->getQueuedCount(), 0u);
  const std::map<std::string, int> counts = received(1);
  // Only c-0 to c-9999 are certain: their doAppend had returned before the announcement. How many
  // of the later ones reached the spool depends on when the kill struck.
  for (int n = 0; n < 10000; ++n) {
    ASSERT_TRUE(counts.count("c-" + std::to_string(n)) == 1) << "c-" << n;
  }
  std::cout << "[ figures  ] delivered " << counts.size() << " of the child's events\n";
}

// Runs the child program to its end; its exit code.
int runChild(const std::string& arguments) {
#if defined(_WIN32)
  std::string line = std::string("\"") + SORVANE_RELP_CHILD + "\" " + arguments;
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, 120000);
  // Starts at 1 so that a failed query does not look like success. A child still running after the
  // two minutes yields STILL_ACTIVE (259), which fails the test too.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  return engine_test::shell(std::string("'") + SORVANE_RELP_CHILD + "' " + arguments);
#endif
}

TEST_F(RelpTest, ExitWithoutShutdownDeliversWhatIsQueued) {
  startEngine(1);
  // The "-" fills the spool position, because the child finds COUNT by its place. With the queue
  // in memory only, whatever is undelivered when the process ends is lost.
  ASSERT_EQ(runChild("exit " + std::to_string(port) + " - 20000"), 0);
  const std::map<std::string, int> counts = received(1);
  for (int n = 0; n < 20000; ++n) {
    ASSERT_TRUE(counts.count("c-" + std::to_string(n)) == 1) << "c-" << n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Both are needed, since imrelp is a separately installed module. An rsyslog kept under other
  // paths counts as absent.
  if (engine_test::shell("test -x /usr/sbin/rsyslogd && test -f "
                            "/usr/lib/x86_64-linux-gnu/rsyslog/imrelp.so") != 0) {
    std::cout << "rsyslogd with imrelp is not installed: skipped\n";
    return engine_test::kSkipped;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
