/*
 * Checks the library's internal message channel by comparing the exact text that reaches the
 * standard streams. Debug lines go to standard output and are off by default, warnings and errors
 * go to standard error, and quiet mode overrides both. The channel is a single shared instance
 * whose flags persist between tests, which is why the fixture resets them.
 */
#include <sorvane/helpers/loglog.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::helpers::LogLog;
using sorvane::helpers::LogLogUser;
using sorvane_test::capture;

namespace {

// Restores the channel's default flags around each test.
class LogLogTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    LogLog::getLogLog()->setQuietMode(false);
    LogLog::getLogLog()->setInternalDebugging(false);
  }
  LogLog& loglog = *LogLog::getLogLog();
};

TEST_F(LogLogTest, DefaultsPrintWarningsAndErrorsButNoDebug) {
  auto seen = capture([&] {
    loglog.debug("hidden");
    loglog.warn("careful");
    loglog.error("broken");
  });
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(seen.err, "sorvane:WARN careful\nsorvane:ERROR broken\n");
}

TEST_F(LogLogTest, InternalDebuggingPrintsToStandardOutput) {
  loglog.setInternalDebugging(true);
  auto seen = capture([&] { loglog.debug("FileAppender::append()- opened"); });
  EXPECT_EQ(seen.out, "sorvane: FileAppender::append()- opened\n");
  EXPECT_EQ(seen.err, "");
}

TEST_F(LogLogTest, QuietModeSilencesEverything) {
  // Debugging is switched on first, so an empty standard output shows that quiet mode wins over it
  // and not merely that debug is off by default.
  loglog.setInternalDebugging(true);
  loglog.setQuietMode(true);
  auto seen = capture([&] {
    loglog.debug("d");
    loglog.warn("w");
    loglog.error("e");
  });
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(seen.err, "");
}

TEST_F(LogLogTest, LinesFromManyThreadsNeverInterleave) {
  const std::string line(200, 'x');
  auto seen = capture([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) loglog.warn(line);
      });
    }
    // The joins belong inside the capture, so that the last line is written before the capture
    // ends.
    for (auto& t : threads) t.join();
  });
  std::istringstream lines(seen.err);
  std::string got;
  int count = 0;
  while (std::getline(lines, got)) {
    // Four threads write 200 lines each, 800 in all. Mixed output would break this comparison, and
    // a lost line would lower the count.
    ASSERT_EQ(got, "sorvane:WARN " + line);
    ++count;
  }
  EXPECT_EQ(count, 800);
}

TEST_F(LogLogTest, UsersShareTheSingleInstance) {
  LogLogUser a;
  LogLogUser b(a);
  LogLogUser c;
  c = a;
  c = c;
  EXPECT_EQ(&a.getLogLog(), &b.getLogLog());
  EXPECT_EQ(&a.getLogLog(), &c.getLogLog());
  EXPECT_EQ(&a.getLogLog(), LogLog::getLogLog().get());
}

}  // namespace
