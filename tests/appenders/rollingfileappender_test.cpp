/*
 * Tests how RollingFileAppender picks its size limit and backup count, when it rolls the live file
 * over, and how the numbered backups shift. The tests drive a real appender on app.log in a
 * temporary folder, then read back the files, the error reports or the console output it left. The
 * rollover tests append events and close the appender before reading, because output may still sit
 * in the stream's buffer until then. They run at the smallest limit the appender accepts, so a
 * rollover needs little data. Each table-driven rollover test empties the folder between cases, as
 * leftover backups would change the next result.
 */
#include <gtest/gtest.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/rollingfileappender.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::RollingFileAppender;
using sorvane::helpers::LogLog;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::TempDir;
using sorvane_test::capture;
using sorvane_test::eol;
using sorvane_test::event;
using sorvane_test::readFile;

namespace {

// 204800 bytes, the figure spelled out in the expected warnings below. Smaller requests are raised
// to it, so no test can provoke a rollover with less data.
const long limit = RollingFileAppender::minimumFileSize;

// The message whose line ("INFO - " + message + line end) takes exactly
// bytes bytes in the file.
std::string messageForLineOf(size_t bytes) {
  // With a one-byte line end, 1024 gives 1024 - 7 - 1 = 1016 characters. The subtraction is
  // unsigned, so bytes must be at least the prefix plus the line end or it wraps to a huge length.
  return std::string(bytes - std::string("INFO - ").size() - eol.size(), 'x');
}

// Signed, so the result compares directly with table entries where -1 stands for no file. A
// missing file makes file_size throw, which fails the test.
long long sizeOf(const std::string& path) {
  return static_cast<long long>(std::filesystem::file_size(path));
}

// Collects error texts in the caller's vector in place of the appender's own handling. The vector
// is borrowed, so it has to stay alive for as long as the appender may report something.
class RecordingErrorHandler : public sorvane::ErrorHandler {
 public:
  explicit RecordingErrorHandler(std::vector<std::string>* sink) : messages(sink) {}
  void error(const std::string& message) override { messages->push_back(message); }

 private:
  std::vector<std::string>* messages;
};

// The appender takes ownership of the handler, while the messages stay with the test. Call it
// before the first append, or an early error goes unrecorded.
template <class A>
void recordErrors(const SharedObjectPtr<A>& appender, std::vector<std::string>* messages) {
  appender->setErrorHandler(
      std::unique_ptr<sorvane::ErrorHandler>(new RecordingErrorHandler(messages)));
}

// A folder that no rename can replace and no remove can delete.
void makeStubbornFolder(const std::string& path) {
  std::filesystem::create_directories(path);
  // The file inside is what makes the folder stubborn: a plain remove refuses a folder that is not
  // empty. The temporary stream closes at the end of the statement, so no open handle lingers.
  std::ofstream(path + "/keep") << "keep";
}

class RollingFileAppenderTest : public testing::Test {
 protected:
  // The debug switch belongs to the shared LogLog object, not to the fixture. Left on after a test
  // that stopped early, it would add lines to the output later tests capture.
  void TearDown() override { LogLog::getLogLog()->setInternalDebugging(false); }
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string live = dir.file("app.log");
};

TEST_F(RollingFileAppenderTest, SizeAndBackupCountFromProperties) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    long maxFileSize;
    int maxBackupIndex;
    // The exact text expected on stderr; an empty string demands silence.
    std::string warning;
  };
  const std::string prefix = "sorvane:WARN RollingFileAppender::ctor()- ";
  const auto notASize = [&prefix](const std::string& value, const std::string& used) {
    return prefix + "MaxFileSize: \"" + value +
           "\" is not a size from 204800 to 2147483647 bytes (with KB or MB); using " + used +
           "\n";
  };
  const auto notABackupCount = [&prefix](const std::string& value, const std::string& used) {
    return prefix + "MaxBackupIndex: \"" + value +
           "\" is not a number from 1 to 2147483647; using " + used + "\n";
  };
  // The limit is the leading number times its unit, then forced into range. "1.5MB" reads as 1
  // with MB, giving 1048576 and a warning. 2047MB is 2146435072 and still fits, while 2048MB is
  // 2147483648, one past the top, so it becomes 2147483647. A row without a key expects the
  // defaults: 10485760 bytes and one backup.
  const Case cases[] = {
      {{}, 10485760, 1, ""},
      {{{"MaxFileSize", "1MB"}}, 1048576, 1, ""},
      {{{"MaxFileSize", "10mb"}}, 10485760, 1, ""},
      {{{"MaxFileSize", "10 MB"}}, 10485760, 1, ""},
      {{{"MaxFileSize", "500kb"}}, 500 * 1024, 1, ""},
      {{{"MaxFileSize", "300000"}}, 300000, 1, ""},
      {{{"MaxFileSize", "1.5MB"}}, 1048576, 1, notASize("1.5MB", "1048576")},
      {{{"MaxFileSize", "  +2MB"}}, 2097152, 1, ""},
      {{{"MaxFileSize", "5"}}, limit, 1, notASize("5", "204800")},
      {{{"MaxFileSize", "100"}}, limit, 1, notASize("100", "204800")},
      // Ten bytes, raised to the bound.
      {{{"MaxFileSize", "10M"}}, limit, 1, notASize("10M", "204800")},
      // "MB" not only at the end.
      {{{"MaxFileSize", "1MBMB"}}, limit, 1, notASize("1MBMB", "204800")},
      {{{"MaxFileSize", "2047MB"}}, 2146435072, 1, ""},
      {{{"MaxFileSize", "0"}}, limit, 1, prefix + "MaxFileSize not valid: 0; using 204800\n"},
      {{{"MaxFileSize", "-5"}}, limit, 1, prefix + "MaxFileSize not valid: -5; using 204800\n"},
      {{{"MaxFileSize", "big"}}, limit, 1, prefix + "MaxFileSize not valid: big; using 204800\n"},
      {{{"MaxFileSize", "2048MB"}},
       2147483647,
       1,
       prefix + "MaxFileSize too large: 2048MB; using 2147483647\n"},
      {{{"MaxFileSize", "99999999999MB"}},
       2147483647,
       1,
       prefix + "MaxFileSize too large: 99999999999MB; using 2147483647\n"},
      {{{"MaxFileSize", "999999999999999999999999"}},
       2147483647,
       1,
       prefix + "MaxFileSize too large: 999999999999999999999999; using 2147483647\n"},
      {{{"MaxBackupIndex", "5"}}, 10485760, 5, ""},
      {{{"MaxBackupIndex", "7 backups"}}, 10485760, 7, notABackupCount("7 backups", "7")},
      {{{"MaxBackupIndex", "0"}}, 10485760, 1, notABackupCount("0", "1")},
      {{{"MaxBackupIndex", "-3"}}, 10485760, 1, notABackupCount("-3", "1")},
  };
  for (const Case& c : cases) {
    Properties p;
    p.setProperty("File", live);
    std::string what;
    for (const auto& key : c.keys) {
      p.setProperty(key.first, key.second);
      what += key.first + "=" + key.second + " ";
    }
    SCOPED_TRACE(what);
    SharedObjectPtr<RollingFileAppender> appender;
    // Only the construction is captured, since the warnings come from there. The pointer is
    // declared outside the lambda so the appender outlives the capture.
    auto seen = capture([&] { appender = new RollingFileAppender(p); });
    EXPECT_EQ(appender->getMaxFileSize(), c.maxFileSize);
    EXPECT_EQ(appender->getMaxBackupIndex(), c.maxBackupIndex);
    EXPECT_EQ(seen.err, c.warning);
    appender->close();
  }

  // The constructor with direct arguments keeps the same lower bounds: 1000 bytes becomes 204800
  // and 0 backups becomes 1, while values in range pass unchanged.
  SharedObjectPtr<RollingFileAppender> bounded(new RollingFileAppender(live, 1000, 0));
  EXPECT_EQ(bounded->getMaxFileSize(), limit);
  EXPECT_EQ(bounded->getMaxBackupIndex(), 1);
  SharedObjectPtr<RollingFileAppender> kept(new RollingFileAppender(live, 300000, 4));
  EXPECT_EQ(kept->getMaxFileSize(), 300000);
  EXPECT_EQ(kept->getMaxBackupIndex(), 4);
}

// The size test after each write, on output still in the stream's buffer
// (no immediate flush), counting line ends as they land in the file.
TEST_F(RollingFileAppenderTest, RollsOverOnceAWriteTakesTheFilePastTheLimit) {
  struct Case {
    const char* what;
    std::string existing;       // the live file before the appender opens it
    std::vector<size_t> lines;  // the bytes each event takes in the file
    long long liveSize;         // afterwards
    long long backupSize;       // of app.log.1, or -1 for none
  };
  const std::string nearlyFull(static_cast<size_t>(limit) - 800, 'e');
  const std::string overFull(300000, 'e');
  // The test is strictly greater than. 200 lines of 1024 bytes make exactly 204800 and stay put;
  // changing the last to 1025 makes 204801 and rolls. With existing content, 204000 + 1000 gives
  // 205000, which is limit + 200. Rolling comes after the write, so the line that crosses the
  // limit ends up in the backup.
  const Case cases[] = {
      {"exactly at the limit: no rollover", "", std::vector<size_t>(200, 1024), limit, -1},
      {"one byte past it: rolls after that write", "",
       [] {
         std::vector<size_t> v(199, 1024);
         v.push_back(1025);
         return v;
       }(),
       0, limit + 1},
      {"the event after the limit starts the new file", "",
       [] {
         std::vector<size_t> v(201, 1024);
         v.push_back(100);
         return v;
       }(),
       100, limit + 1024},
      {"existing content counts", nearlyFull, {1000}, 0, limit + 200},
      {"an oversized file is not rolled before the first write", overFull, {}, 300000, -1},
      {"an oversized file rolls at the first write", overFull, {50}, 0, 300050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.existing.empty()) dir.write("app.log", c.existing);
    SharedObjectPtr<RollingFileAppender> appender(new RollingFileAppender(live, limit, 3, false));
    for (size_t bytes : c.lines) appender->doAppend(event(messageForLineOf(bytes)));
    // Closing pushes the buffered output to disk; sizes read earlier could fall short.
    appender->close();
    EXPECT_EQ(sizeOf(live), c.liveSize);
    if (c.backupSize < 0) {
      EXPECT_FALSE(std::filesystem::exists(live + ".1"));
    } else {
      EXPECT_EQ(sizeOf(live + ".1"), c.backupSize);
      // The backup must begin with what was there before, which shows that opening the appender
      // added to the file and did not truncate it.
      EXPECT_EQ(readFile(live + ".1").substr(0, c.existing.size()), c.existing);
    }
    // A second backup would mean that a case rolled more than once.
    EXPECT_FALSE(std::filesystem::exists(live + ".2"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
  }
}

TEST_F(RollingFileAppenderTest, ShiftsTheNumberedBackups) {
  struct Case {
    const char* what;
    int maxBackupIndex;
    std::vector<std::pair<std::string, std::string>> before;  // backup suffix, content
    std::vector<std::pair<std::string, std::string>> after;   // "" content: must not exist
    std::string debug;
  };
  // The message alone is as long as the limit, so with prefix and line end a single event forces
  // one rollover.
  const std::string bigLine = "INFO - " + std::string(limit, 'x') + eol;
  // The shift runs from the highest number down, so each name is free before it is reused. With
  // two backups kept, "two" is dropped, "one" moves from .1 to .2 and the live file becomes .1.
  // BIG stands for bigLine.
  const Case cases[] = {
      {"two backups present, two kept",
       2,
       {{".1", "one"}, {".2", "two"}},
       {{"", ""}, {".1", "BIG"}, {".2", "one"}, {".3", ""}},
       "sorvane: Renamed file " + live + ".1 to " + live + ".2\n" + "sorvane: Renaming file " +
           live + " to " + live + ".1\n"},
      {"a gap is skipped silently",
       3,
       {{".2", "two"}},
       {{"", ""}, {".1", "BIG"}, {".2", ""}, {".3", "two"}},
       "sorvane: Renamed file " + live + ".2 to " + live + ".3\n" + "sorvane: Renaming file " +
           live + " to " + live + ".1\n"},
      {"one backup: the old one is deleted",
       1,
       {{".1", "one"}},
       {{"", ""}, {".1", "BIG"}, {".2", ""}},
       "sorvane: Renaming file " + live + " to " + live + ".1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& file : c.before) dir.write("app.log" + file.first, file.second);
    SharedObjectPtr<RollingFileAppender> appender(
        new RollingFileAppender(live, limit, c.maxBackupIndex, false));
    // Switched on after construction and off right after the append, so the captured text holds
    // just the messages of the rollover.
    LogLog::getLogLog()->setInternalDebugging(true);
    auto seen = capture([&] { appender->doAppend(event(std::string(limit, 'x'))); });
    LogLog::getLogLog()->setInternalDebugging(false);
    EXPECT_EQ(seen.out, c.debug);
    EXPECT_EQ(seen.err, "");
    appender->close();
    for (const auto& file : c.after) {
      const std::string path = live + file.first;
      // The live file has to be tested first: for the other names, empty content means the file
      // must not exist.
      if (file.first.empty()) {
        EXPECT_EQ(readFile(path), "") << path;  // the new live file, empty
      } else if (file.second.empty()) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
      } else {
        EXPECT_EQ(readFile(path), file.second == "BIG" ? bigLine : file.second) << path;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
  }
}

// When the live file cannot be moved, it keeps its content and logging goes
// on in it; renames replace nothing on the way.
TEST_F(RollingFileAppenderTest, ALiveFileThatCannotBeMovedLosesNothing) {
  const std::string report =
      "Unable to rename file " + live + " to " + live + ".1; writing on to " + live;
  const std::string big = std::string(limit, 'x');
  const std::string bigLine = "INFO - " + big + eol;

  {
    SCOPED_TRACE("a folder in place of app.log.1");
    makeStubbornFolder(live + ".1");
    SharedObjectPtr<RollingFileAppender> appender(new RollingFileAppender(live, limit, 1, false));
    std::vector<std::string> reports;
    recordErrors(appender, &reports);
    // The event is written before the move is tried, so it stays in the live file and one error is
    // reported.
    appender->doAppend(event(big));  // the rollover fails
    appender->doAppend(event("small"));
    EXPECT_EQ(reports, std::vector<std::string>{report});

    // The next try comes once the file has grown by another limit.
    std::filesystem::remove_all(live + ".1");
    // The obstacle is gone, yet this small event must not trigger a retry, because the file has
    // not grown by another limit since the failure. The next big event brings that growth, and the
    // backup then holds all four lines written so far.
    appender->doAppend(event("small"));
    EXPECT_FALSE(std::filesystem::exists(live + ".1"));
    appender->doAppend(event(big));
    appender->doAppend(event("after"));
    appender->close();
    EXPECT_EQ(reports, std::vector<std::string>{report});
    EXPECT_EQ(readFile(live + ".1"),
              bigLine + "INFO - small" + eol + "INFO - small" + eol + bigLine);
    EXPECT_EQ(readFile(live), "INFO - after" + eol);
  }
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directories(dir.path());
  {
    SCOPED_TRACE("backups blocked: app.log.1 is not replaced by the shift");
    dir.write("app.log.1", "one");
    dir.write("app.log.2", "two");
    // With three backups kept, the blocked .3 stops the whole chain: .2 cannot move up, so .1
    // cannot, so the live file cannot. A plain POSIX rename would overwrite an existing .1, so the
    // contents of .1 and .2 are checked as well as the live file.
    makeStubbornFolder(live + ".3");
    SharedObjectPtr<RollingFileAppender> appender(new RollingFileAppender(live, limit, 3, false));
    std::vector<std::string> reports;
    recordErrors(appender, &reports);
    appender->doAppend(event(big));
    appender->close();
    EXPECT_EQ(reports, std::vector<std::string>{report});
    EXPECT_EQ(readFile(live + ".1"), "one");
    EXPECT_EQ(readFile(live + ".2"), "two");
    EXPECT_EQ(readFile(live), bigLine);
  }
}

// Many threads through one appender at its smallest limit: every line lands
// exactly once, each thread's lines in order across the backups and the
// live file, and no file grows much past the limit.
TEST_F(RollingFileAppenderTest, ConcurrentWritersLoseNothingAcrossRollovers) {
  const int writers = 8;
#if defined(_WIN32)
  const int perWriter = 5000;
#else
  const int perWriter = 50000;
#endif
  // Far more than the data needs: 8 writers with 50000 lines of at most 16 bytes fill about 30
  // files. No backup is then dropped for being too old, which would look like lost lines.
  const int maxBackups = 1000;
  SharedObjectPtr<RollingFileAppender> appender(
      new RollingFileAppender(live, limit, maxBackups, false));
  std::vector<std::string> reports;
  recordErrors(appender, &reports);
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; ++t) {
    // t is copied because the loop changes it while threads run; the appender can be shared by
    // reference since all threads are joined before it goes away.
    threads.emplace_back([&appender, t, perWriter] {
      for (int i = 0; i < perWriter; ++i) {
        appender->doAppend(event("t" + std::to_string(t) + " " + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  appender->close();
  EXPECT_TRUE(reports.empty());

  // Oldest first: the highest backup number down to 1, then the live file.
  std::vector<std::string> files;
  for (int n = maxBackups; n >= 1; --n) {
    const std::string path = live + "." + std::to_string(n);
    if (std::filesystem::exists(path)) files.push_back(path);
  }
  // As long as the highest number is unused, no old backup can have been pushed out, so the files
  // listed hold the full output.
  ASSERT_FALSE(std::filesystem::exists(live + "." + std::to_string(maxBackups)));
  files.push_back(live);
  const size_t longestLine = std::string("INFO - t7 49999").size() + eol.size();
  ASSERT_GT(files.size(), 2u);

  std::vector<int> next(writers, 0);
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const std::string content = readFile(files[f]);
    if (f + 1 < files.size()) {
      // A backup exists because a write took it past the limit, and before that write it held at
      // most the limit. With one-byte line ends its size therefore lies from 204801 to 204816. The
      // live file has just the upper bound.
      EXPECT_GT(static_cast<long>(content.size()), limit);
    }
    EXPECT_LE(content.size(), static_cast<size_t>(limit) + longestLine);
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
      // getline splits at the newline and leaves the carriage return of a two-byte line end, which
      // must be there and is stripped before parsing.
      if (eol.size() == 2) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
      }
      int t = -1;
      int i = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "INFO - t%d %d", &t, &i), 2) << line;
      ASSERT_TRUE(t >= 0 && t < writers) << line;
      // next[t] is the number due from writer t, carried over from file to file. If 7 is due, a
      // repeated 6 or a skip to 8 both fail here, so the files must be read oldest first.
      ASSERT_EQ(i, next[t]) << line;
      next[t] = i + 1;
    }
  }
  // Lines missing at the very end break no sequence above, so the final counts are compared too.
  for (int t = 0; t < writers; ++t) EXPECT_EQ(next[t], perWriter) << "thread " << t;
}

}  // namespace
