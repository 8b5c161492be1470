// The syslog appender against a real rsyslog, started by the test with the
// configuration of docs/shipping.md: every field rsyslog parses is what
// sorvane sent; 40,000 events from four threads arrive exactly once; a
// collector killed and restarted costs a bounded, otherwise counted, number
// of events, and none when the appender was idle.
#include <gtest/gtest.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/loglevel.h>
#include <sorvane/syslogappender.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engines/engine_support.h"
#include "platform/platform.h"

namespace {

using engine_test::Record;
using sorvane::SyslogAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;

typedef sorvane::helpers::SharedObjectPtr<SyslogAppender> SyslogPtr;

const std::string kPid = std::to_string(sorvane::platform::processId());
using engine_test::documentedSnippet;
using engine_test::Rsyslog;

class RsyslogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = engine_test::workFolder("rsyslog-" + name);
    port = engine_test::freePort();
    engine.reset(new Rsyslog(folder, port));
    ASSERT_FALSE(documentedSnippet("rsyslog").empty());
    ASSERT_TRUE(engine->start(folder + "/out-1.log")) << engine->diagnostics();
  }

  SyslogPtr appender(const std::vector<std::pair<std::string, std::string>>& settings) {
    Properties p;
    p.setProperty("Host", "127.0.0.1");
    p.setProperty("Port", std::to_string(port));
    p.setProperty("AppName", "sorvane-test");
    p.setProperty("Hostname", "testhost");
    for (const auto& entry : settings) p.setProperty(entry.first, entry.second);
    return SyslogPtr(new SyslogAppender(p));
  }

  std::string folder;
  int port = 0;
  std::unique_ptr<Rsyslog> engine;
};

struct FieldCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  sorvane::LogLevel level;
  std::string ndc;
  std::string message;
  Record expected;  // as rsyslog writes it
};

std::string sd(const std::string& ndcParam) {
  return "[sorvane@32473 logger=\"app.db\" thread=\"worker-1\"" + ndcParam + "]";
}

std::vector<FieldCase> fieldCases() {
  const std::string tenKiB(10 * 1024, 'k');
  std::vector<FieldCase> cases = {
      {"plain_udp",
       {},
       sorvane::INFO_LOG_LEVEL,
       "",
       "hello world",
       {"testhost", "sorvane-test", kPid, "-", sd(""), "hello world", "6", "1"}},
      {"plain_tcp",
       {{"Transport", "tcp"}, {"MessageId", "ID47"}, {"Facility", "local4"}},
       sorvane::INFO_LOG_LEVEL,
       "",
       "hello world",
       {"testhost", "sorvane-test", kPid, "ID47", sd(""), "hello world", "6", "20"}},
      {"ndc_quotes_backslashes_brackets",
       {{"Transport", "tcp"}},
       sorvane::WARN_LOG_LEVEL,
       "say \"hi\" \\ [x] ]",
       "m",
       {"testhost", "sorvane-test", kPid, "-", sd(" ndc=\"say \\\"hi\\\" \\\\ [x\\] \\]\""), "m",
        "4", "1"}},
      {"ten_kib_tcp",
       {{"Transport", "tcp"}},
       sorvane::INFO_LOG_LEVEL,
       "",
       tenKiB,
       {"testhost", "sorvane-test", kPid, "-", sd(""), tenKiB, "6", "1"}},
      {"ten_kib_udp",
       {{"MaxMessageSize", "16384"}},
       sorvane::INFO_LOG_LEVEL,
       "",
       tenKiB,
       {"testhost", "sorvane-test", kPid, "-", sd(""), tenKiB, "6", "1"}},
      {"non_ascii_utf8",
       {{"Transport", "tcp"}},
       sorvane::INFO_LOG_LEVEL,
       "r\xc3\xa9q",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x93\x9c",
       {"testhost", "sorvane-test", kPid, "-", sd(" ndc=\"r\xc3\xa9q\""),
        "gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac \xf0\x9f\x93\x9c",
        "6", "1"}},
      {"control_characters",
       {{"Transport", "tcp"}},
       sorvane::INFO_LOG_LEVEL,
       "",
       "a\tb\x01"
       "c\nd\x7f"
       "e",
       {"testhost", "sorvane-test", kPid, "-", sd(""),
        "a\tb\x01"
        "c\nd\x7f"
        "e",
        "6", "1"}},
      // MSG is the layout's output without its trailing line feed.
      {"trailing_line_feed_removed",
       {{"Transport", "tcp"}},
       sorvane::INFO_LOG_LEVEL,
       "",
       "two\nlines\n",
       {"testhost", "sorvane-test", kPid, "-", sd(""), "two\nlines", "6", "1"}},
      {"rfc3164_udp",
       {{"Format", "RFC3164"}},
       sorvane::ERROR_LOG_LEVEL,
       "ignored",
       "legacy",
       {"testhost", "sorvane-test", kPid, "-", "-", " legacy", "3", "1"}},
      {"rfc3164_tcp",
       {{"Format", "RFC3164"}, {"Transport", "tcp"}, {"Facility", "daemon"}},
       sorvane::WARN_LOG_LEVEL,
       "",
       "legacy over tcp",
       {"testhost", "sorvane-test", kPid, "-", "-", " legacy over tcp", "4", "3"}},
  };
  const std::pair<sorvane::LogLevel, const char*> levels[] = {
      {sorvane::FATAL_LOG_LEVEL, "2"}, {sorvane::ERROR_LOG_LEVEL, "3"},
      {sorvane::WARN_LOG_LEVEL, "4"},  {sorvane::INFO_LOG_LEVEL, "6"},
      {sorvane::DEBUG_LOG_LEVEL, "7"}, {sorvane::TRACE_LOG_LEVEL, "7"}};
  for (const auto& level : levels) {
    cases.push_back(
        {"level",
         {{"Transport", "tcp"}},
         level.first,
         "",
         "at " + sorvane::getLogLevelManager().toString(level.first),
         {"testhost", "sorvane-test", kPid, "-", sd(""),
          "at " + sorvane::getLogLevelManager().toString(level.first), level.second, "1"}});
  }
  return cases;
}

TEST_F(RsyslogTest, EveryParsedFieldIsWhatWasSent) {
  const std::vector<FieldCase> cases = fieldCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FieldCase& c = cases[i];
    SyslogPtr sender = appender(c.settings);
    sender->doAppend(InternalLoggingEvent("app.db", c.level, c.ndc, c.message, "worker-1",
                                          Time::gettimeofday(), "", -1));
    ASSERT_TRUE(engine->waitForRecords(i + 1)) << c.name << "\n" << engine->diagnostics();
    EXPECT_EQ(engine->records()[i], c.expected) << c.name;
  }
}

// Numbered events from several threads: "t<thread>-<n>".
struct Load {
  static std::string text(int thread, int n) {
    return "t" + std::to_string(thread) + "-" + std::to_string(n);
  }
};

// Collects what the appender reports through its error handler.
class DropCounter : public sorvane::ErrorHandler {
 public:
  void error(const std::string& message) override {
    const std::string suffix = " events dropped while disconnected";
    if (message.size() > suffix.size() &&
        message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0) {
      dropped += std::stol(message.substr(0, message.size() - suffix.size()));
    } else {
      others.push_back(message);
    }
  }
  std::atomic<long> dropped{0};
  std::vector<std::string> others;
};

// The messages of all records in files, with how often each came.
std::map<std::string, int> receivedCounts(const std::vector<std::vector<Record>>& files,
                                          std::vector<std::string>* malformed) {
  std::map<std::string, int> counts;
  for (const auto& records : files) {
    for (const Record& r : records) {
      if (r.size() != 8 || r[1] != "sorvane-test" || r[4] != sd("")) {
        malformed->push_back(r.size() > 5 ? r[5] : "<short record>");
        continue;
      }
      ++counts[r[5]];
    }
  }
  return counts;
}

// The initial size of a TCP buffer, from /proc/sys/net/ipv4/<name> (its
// second figure); 128 KiB when it cannot be read.
long initialBufferBytes(const std::string& name) {
  std::istringstream in(engine_test::readFile("/proc/sys/net/ipv4/" + name));
  long minimum = 0;
  long initial = 0;
  if (!(in >> minimum >> initial) || initial <= 0) return 128 * 1024;
  return initial;
}

// The bytes waiting, unread, in the receive queues of the established TCP
// connections whose local port is port, from /proc/net/tcp; -1 when that
// cannot be read.
long receiveQueueBytes(int port) {
  std::istringstream in(engine_test::readFile("/proc/net/tcp"));
  std::string line;
  if (!std::getline(in, line)) return -1;
  long total = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const std::string::size_type colon = local.find(':');
    const std::string::size_type split = queues.find(':');
    if (colon == std::string::npos || split == std::string::npos || state != "01") continue;
    if (std::stol(local.substr(colon + 1), nullptr, 16) != port) continue;
    total += std::stol(queues.substr(split + 1), nullptr, 16);
  }
  return total;
}

// What a stopped engine's connections hold unread, once it no longer grows
// (the sender has filled the window, or has nothing more to send); -1 when
// it cannot be read.
long settledReceiveQueueBytes(int port) {
  long last = receiveQueueBytes(port);
  for (int look = 0; look < 40 && last >= 0; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long now = receiveQueueBytes(port);
    if (now == last) break;
    last = now;
  }
  return last;
}

void logInThreads(SyslogAppender& sender, int threads, int perThread, std::atomic<long>* sent) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&sender, t, perThread, sent] {
      for (int n = 0; n < perThread; ++n) {
        sender.doAppend(InternalLoggingEvent("app.db", sorvane::INFO_LOG_LEVEL, "",
                                             Load::text(t, n), "worker-1", Time::gettimeofday(), "",
                                             -1));
        ++*sent;
      }
    });
  }
  for (std::thread& w : workers) w.join();
}

TEST_F(RsyslogTest, FortyThousandEventsFromFourThreadsArriveExactlyOnce) {
  SyslogPtr sender = appender({{"Transport", "tcp"}});
  std::atomic<long> sent{0};
  logInThreads(*sender, 4, 10000, &sent);
  ASSERT_TRUE(engine->waitForRecords(40000)) << engine->records().size();
  std::vector<std::string> malformed;
  const std::map<std::string, int> counts = receivedCounts({engine->records()}, &malformed);
  EXPECT_TRUE(malformed.empty()) << malformed.front();
  EXPECT_EQ(counts.size(), 40000u);
  for (int t = 0; t < 4; ++t) {
    for (int n = 0; n < 10000; ++n) {
      const auto found = counts.find(Load::text(t, n));
      ASSERT_TRUE(found != counts.end() && found->second == 1) << Load::text(t, n);
    }
  }
}

TEST_F(RsyslogTest, KilledAndRestartedMidRunCostsABoundedCountedLoss) {
  SyslogPtr sender = appender({{"Transport", "tcp"}, {"ReconnectionDelay", "20"}});
  DropCounter* drops = new DropCounter;
  sender->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(drops));
  std::atomic<long> sent{0};
  long heldUnread = -1;
  std::thread killer([&] {
    engine_test::waitFor([&] { return sent.load() >= 10000; });
    // Stopped first, so that what its receive queue holds can be measured
    // before the kill loses it: the kernel grows that queue with the
    // traffic, well past its initial size on a busy machine.
    engine->pause();
    heldUnread = settledReceiveQueueBytes(port);
    engine->kill();
    ASSERT_TRUE(engine->start(folder + "/out-2.log")) << engine->diagnostics();
  });
  {
    // The connection errors while rsyslog is down go to the diagnostic
    // channel; they are expected here.
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
    logInThreads(*sender, 4, 10000, &sent);
    killer.join();
    // One more event after the restart makes the appender report what it
    // dropped, if the last drops came after its last report.
    engine_test::waitFor([&] {
      sender->doAppend(InternalLoggingEvent("app.db", sorvane::INFO_LOG_LEVEL, "", "final",
                                            "worker-1", Time::gettimeofday(), "", -1));
      return engine_test::readRecords(folder + "/out-2.log").size() > 0 &&
             engine_test::readRecords(folder + "/out-2.log").back()[5] == "final";
    });
    sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  }
  std::vector<std::string> malformed;
  std::map<std::string, int> counts =
      receivedCounts({engine_test::readRecords(folder + "/out-1.log"),
                      engine_test::readRecords(folder + "/out-2.log")},
                     &malformed);
  counts.erase("final");
  EXPECT_TRUE(malformed.empty()) << malformed.size() << " torn, first: " << malformed.front();
  long duplicates = 0;
  long received = 0;
  for (const auto& entry : counts) {
    received += 1;
    duplicates += entry.second - 1;
  }
  EXPECT_EQ(duplicates, 0);
  const long lost = 40000 - received - drops->dropped.load();
  std::cout << "[ figures  ] received " << received << ", reported dropped " << drops->dropped
            << ", lost uncounted " << lost << "\n";
  EXPECT_GE(lost, 0);
  // What may be lost is what was in flight: the appender's send buffer
  // (64 KiB, which the system doubles for its bookkeeping), what rsyslog's
  // receive queue held (as measured; where it cannot be read, its initial
  // size doubled) and what rsyslog had read but not yet written: a batch
  // (at most 1024 messages) for each of imtcp's two worker threads, which
  // read side by side.
  const long frameBytes =
      3 + static_cast<long>(sender
                                ->formatMessage(InternalLoggingEvent(
                                    "app.db", sorvane::INFO_LOG_LEVEL, "", Load::text(0, 0),
                                    "worker-1", Time::gettimeofday(), "", -1))
                                .size());
  const long unread = heldUnread >= 0 ? heldUnread : 2 * initialBufferBytes("tcp_rmem");
  const long bound = (2 * 64 * 1024 + unread) / frameBytes + 2 * 1024;
  std::cout << "[ figures  ] rsyslog held " << heldUnread << " bytes unread at the kill, bound "
            << bound << "\n";
  EXPECT_LE(lost, bound);
}

TEST_F(RsyslogTest, KilledWhileIdleLosesNothingUncounted) {
  SyslogPtr sender = appender({{"Transport", "tcp"}, {"ReconnectionDelay", "100"}});
  DropCounter* drops = new DropCounter;
  sender->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(drops));
  long sent = 0;
  const auto logSome = [&](int count) {
    for (int i = 0; i < count; ++i, ++sent) {
      sender->doAppend(InternalLoggingEvent("app.db", sorvane::INFO_LOG_LEVEL, "",
                                            "n" + std::to_string(sent), "worker-1",
                                            Time::gettimeofday(), "", -1));
    }
  };
  logSome(100);
  ASSERT_TRUE(engine->waitForRecords(100));
  engine->kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // idle for over a second
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(true);
  logSome(50);  // rsyslog is down: dropped and counted
  sorvane::helpers::LogLog::getLogLog()->setQuietMode(false);
  ASSERT_TRUE(engine->start(folder + "/out-2.log")) << engine->diagnostics();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the delay
  logSome(100);
  ASSERT_TRUE(engine_test::waitFor(
      [&] { return engine_test::readRecords(folder + "/out-2.log").size() >= 100; }));
  std::vector<std::string> malformed;
  const std::map<std::string, int> counts =
      receivedCounts({engine_test::readRecords(folder + "/out-1.log"),
                      engine_test::readRecords(folder + "/out-2.log")},
                     &malformed);
  EXPECT_TRUE(malformed.empty());
  EXPECT_EQ(static_cast<long>(counts.size()) + drops->dropped.load(), sent);
  EXPECT_EQ(drops->dropped.load(), 50);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::filesystem::exists(Rsyslog::kProgram)) {
    std::cout << "rsyslogd is not installed: skipped\n";
    return engine_test::kSkipped;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
