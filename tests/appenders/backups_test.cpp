// Compressed and pruned backups of the rolling file appenders, on real
// files: every backup a valid gzip file, every line exactly once across the
// backups and the live file, old backups removed by age and total size and
// nothing else in the folder touched.
#include <gtest/gtest.h>
#include <sorvane/dailyrollingfileappender.h>
#include <sorvane/helpers/testclock.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/rollingfileappender.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::DailyRollingFileAppender;
using sorvane::RollingFileAppender;
using sorvane::SharedAppenderPtr;
using sorvane::helpers::Time;
using sorvane_test::TempDir;
using sorvane_test::event;
using sorvane_test::linesOf;
using sorvane_test::props;
using sorvane_test::readFile;

namespace fs = std::filesystem;

namespace {

// The uncompressed content of a gzip file; fails the test if it is not one.
std::string gunzip(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  if (in == nullptr) return "";
  std::string text;
  char buffer[4096];
  int count = 0;
  while ((count = gzread(in, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  EXPECT_EQ(count, 0) << "a broken gzip file: " << path;
  gzclose(in);
  return text;
}

// gzip's own integrity test, where gzip is at hand (not under wine).
void expectGzipTestPasses(const std::string& path) {
#if !defined(_WIN32)
  EXPECT_EQ(std::system(("gzip -t '" + path + "'").c_str()), 0) << path;
#else
  (void)path;
#endif
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A line of about 100 bytes, numbered.
std::string numbered(int i) { return "line " + std::to_string(i) + " " + std::string(88, 'x'); }

TEST(CompressedBackupsTest, RollingBackupsAreGzipFilesHoldingEveryLineOnce) {
  TempDir dir;
  const std::string path = dir.file("app.log");
  // A plain backup, as a crash before its compression leaves it.
  std::string leftover;
  for (int i = 0; i < 100; ++i) leftover += "INFO - old " + std::to_string(i) + sorvane_test::eol;
  dir.write("app.log.1", leftover);

  const int lines = 7000;  // about 700 KB: three rollovers at 200 KB
  {
    SharedAppenderPtr appender(new RollingFileAppender(
        props({{"File", path}, {"MaxFileSize", "200KB"}, {"MaxBackupIndex", "10"},
               {"Compress", "gzip"}, {"ImmediateFlush", "false"}})));
    for (int i = 0; i < lines; ++i) appender->doAppend(event(numbered(i)));
    appender->close();  // waits for the compressions
  }

  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"app.log", "app.log.1.gz", "app.log.2.gz",
                                                        "app.log.3.gz", "app.log.4.gz"}));
  std::string all;
  for (int n = 4; n >= 1; --n) {
    const std::string backup = path + "." + std::to_string(n) + ".gz";
    expectGzipTestPasses(backup);
    all += gunzip(backup);
  }
  all += readFile(path);
  const std::vector<std::string> found = linesOf(all);
  ASSERT_EQ(found.size(), 100u + lines);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(found[i], "INFO - old " + std::to_string(i));
  for (int i = 0; i < lines; ++i) ASSERT_EQ(found[100 + i], "INFO - " + numbered(i));
}

// Backups left plain are found by reading the folder: with MaxBackupIndex
// at INT_MAX, trying every number never ended (and ++i overflowed), and
// close waits for that work.
TEST(CompressedBackupsTest, LeftBackupsAreFoundInTheFolderWhateverTheIndex) {
  struct Case {
    const char* index;
    std::set<std::string> after;
  };
  const std::set<std::string> untouched = {"app.log", "app.log.2147483648", "app.log.05",
                                           "app.log.1x", "other.log.1"};
  const Case cases[] = {
      {"2147483647", {"app.log.1.gz", "app.log.9.gz", "app.log.2147483647.gz"}},
      {"5", {"app.log.1.gz", "app.log.9", "app.log.2147483647"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MaxBackupIndex=") + c.index);
    TempDir dir;
    for (const char* name : {"app.log.1", "app.log.9", "app.log.2147483647", "app.log.2147483648",
                             "app.log.05", "app.log.1x", "other.log.1"}) {
      dir.write(name, std::string(name) + sorvane_test::eol);
    }
    // Built and closed on a thread of its own, so that a scan that does not
    // end fails the test instead of hanging it.
    const auto done = std::make_shared<std::atomic<bool>>(false);
    const std::string path = dir.file("app.log");
    const std::string index = c.index;
    std::thread([path, index, done] {
      SharedAppenderPtr appender(new RollingFileAppender(
          props({{"File", path}, {"MaxBackupIndex", index}, {"Compress", "gzip"}})));
      appender->close();  // waits for the compressions
      done->store(true);
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done->load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(done->load()) << "construction and close took more than 60 s";
    std::set<std::string> expected = untouched;
    expected.insert(c.after.begin(), c.after.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
    for (const std::string& name : c.after) {
      if (name.size() < 3 || name.compare(name.size() - 3, 3, ".gz") != 0) continue;
      EXPECT_EQ(gunzip(dir.file(name)), name.substr(0, name.size() - 3) + sorvane_test::eol);
    }
  }
}

TEST(CompressedBackupsTest, CompressIsNoneOrGzip) {
  struct Case {
    const char* value;
    bool compress;
  };
  for (const Case& c : {Case{"gzip", true}, Case{"GZip", true}, Case{"none", false}}) {
    TempDir dir;
    SharedAppenderPtr appender(
        new RollingFileAppender(props({{"File", dir.file("a.log")}, {"Compress", c.value}})));
    EXPECT_EQ(static_cast<RollingFileAppender*>(appender.get())->getCompress(), c.compress)
        << c.value;
  }
}

class DailyBackupsTest : public testing::Test {
 protected:
  void TearDown() override { sorvane::helpers::clearWallClockForTesting(); }
  // Noon of a day some days from the test's base day, in local time.
  static Time noon(int day) { return Time(base + day * 86400L); }
  static std::string date(int day) { return noon(day).getFormattedTime("%Y-%m-%d", false); }
  static void at(int day) { sorvane::helpers::setWallClockForTesting(noon(day)); }

  // 2023-11-14 at about noon in most time zones.
  static constexpr long base = 1699963200;
  TempDir dir;
};

TEST_F(DailyBackupsTest, DatedBackupsAreCompressedAndLeftPlainOnesAtStart) {
  const std::string path = dir.file("app.log");
  dir.write("app.log." + date(-1), "INFO - earlier run" + sorvane_test::eol);
  at(0);
  SharedAppenderPtr appender(
      new DailyRollingFileAppender(props({{"File", path}, {"Compress", "gzip"}})));
  for (int day = 0; day < 3; ++day) {
    at(day);
    for (int i = 0; i < 3; ++i) appender->doAppend(event("day " + std::to_string(day) + " " + std::to_string(i)));
  }
  appender->close();  // rolls the third day's file over too, and waits

  std::set<std::string> expectedNames{"app.log"};
  for (int day = -1; day < 3; ++day) expectedNames.insert("app.log." + date(day) + ".gz");
  EXPECT_EQ(namesIn(dir.path()), expectedNames);
  std::string all;
  for (int day = -1; day < 3; ++day) {
    const std::string backup = path + "." + date(day) + ".gz";
    expectGzipTestPasses(backup);
    all += gunzip(backup);
  }
  std::vector<std::string> expected{"INFO - earlier run"};
  for (int day = 0; day < 3; ++day) {
    for (int i = 0; i < 3; ++i) expected.push_back("INFO - day " + std::to_string(day) + " " + std::to_string(i));
  }
  EXPECT_EQ(linesOf(all), expected);
  EXPECT_EQ(readFile(path), "");
}

TEST_F(DailyBackupsTest, OldBackupsGoByAgeThenOldestFirstBySizeAndNothingElseIsTouched) {
  struct File {
    std::string name;
    size_t size;
    bool kept;
  };
  const File files[] = {
      {"app.log." + date(-10), 100, false},          // older than 4 days
      {"app.log." + date(-5) + ".gz", 100, false},   // older than 4 days
      {"app.log." + date(-4), 1000, false},          // 4 days: kept by age, oldest by size
      {"app.log." + date(-3) + ".1", 1000, false},   // older than its dated twin
      {"app.log." + date(-3), 1000, true},
      {"app.log." + date(-2) + ".gz", 1000, true},
      // Not backups of this appender:
      {"other.log." + date(-20), 10, true},
      {"app.log." + date(-20) + ".gz.tmp", 10, true},
      {"app.log.notadate", 10, true},
      {"app.logx." + date(-20), 10, true},
      {"app.log." + date(-20) + "x", 10, true},
  };
  for (const File& f : files) dir.write(f.name, std::string(f.size, 'b'));
  at(0);
  SharedAppenderPtr appender(new DailyRollingFileAppender(
      props({{"File", dir.file("app.log")}, {"MaxAgeDays", "4"}, {"MaxTotalSize", "2KB"}})));
  appender->close();  // the close's rollover leaves an empty app.log.DATE(0)

  std::set<std::string> expected{"app.log", "app.log." + date(0)};
  for (const File& f : files) {
    if (f.kept) expected.insert(f.name);
  }
  EXPECT_EQ(namesIn(dir.path()), expected);
}

TEST_F(DailyBackupsTest, EachRolloverPrunesByAge) {
  const std::string path = dir.file("app.log");
  at(0);
  SharedAppenderPtr appender(
      new DailyRollingFileAppender(props({{"File", path}, {"MaxAgeDays", "1"}})));
  for (int day = 0; day < 3; ++day) {
    at(day);
    appender->doAppend(event("day " + std::to_string(day)));
  }
  // The rollover into day 2 removed day 0's file: two days old.
  appender->close();
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"app.log", "app.log." + date(1), "app.log." + date(2)}));
  EXPECT_EQ(readFile(path + "." + date(1)), "INFO - day 1" + sorvane_test::eol);
}

TEST(TotalSizeTest, SizesTakeKbMbAndGbSuffixes) {
  struct Case {
    const char* value;
    long long bytes;
  };
  for (const Case& c : {Case{"500", 500}, Case{"2KB", 2048}, Case{"3mb", 3LL << 20},
                        Case{"2GB", 2LL << 30}, Case{"0", 0}, Case{"-5MB", 0}}) {
    TempDir dir;
    SharedAppenderPtr appender(new DailyRollingFileAppender(
        props({{"File", dir.file("a.log")}, {"Schedule", "DAILY"}, {"MaxTotalSize", c.value}})));
    EXPECT_EQ(static_cast<DailyRollingFileAppender*>(appender.get())->getMaxTotalSize(), c.bytes)
        << c.value;
  }
}

}  // namespace
