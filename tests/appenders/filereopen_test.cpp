// Reopening a file appender's file: by call, by signal while logrotate moves
// the file away, and by itself after a failed open.
#include <gtest/gtest.h>
#include <sorvane/asyncappender.h>
#include <sorvane/dailyrollingfileappender.h>
#include <sorvane/fileappender.h>
#include <sorvane/rollingfileappender.h>
#include <sorvane/helpers/testclock.h>
#include <sorvane/helpers/timehelper.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "testing_support.h"

using sorvane::FileAppender;
using sorvane::SharedAppenderPtr;
using sorvane::helpers::Time;
using sorvane_test::TempDir;
using sorvane_test::capture;
using sorvane_test::eol;
using sorvane_test::event;
using sorvane_test::readFile;

namespace {

class RecordingErrorHandler : public sorvane::ErrorHandler {
 public:
  explicit RecordingErrorHandler(std::vector<std::string>* sink) : messages(sink) {}
  void error(const std::string& message) override { messages->push_back(message); }

 private:
  std::vector<std::string>* messages;
};

class FileRetryTest : public testing::Test {
 protected:
  void TearDown() override { sorvane::helpers::clearWallClockForTesting(); }
  void at(double seconds) {
    const long whole = static_cast<long>(seconds);
    sorvane::helpers::setWallClockForTesting(
        Time(start + whole, static_cast<long>((seconds - whole) * 1000000 + 0.5)));
  }
  const long start = 1700000000;
  TempDir dir;
};

// A folder stands in the file's place, and is removed at some point: each
// step says when it happens, whether the folder is there, and whether the
// step's event reaches the file.
TEST_F(FileRetryTest, AFailedOpenIsTriedAgainAfterAPauseThatDoublesWhileItFails) {
  const std::string path = dir.file("app.log");
  std::filesystem::create_directory(path);
  at(0);
  SharedAppenderPtr appender;
  const auto opened = capture([&] { appender = SharedAppenderPtr(new FileAppender(path)); });
  EXPECT_EQ(opened.err, "sorvane:ERROR Unable to open file: " + path + "\n");
  std::vector<std::string> errors;
  appender->setErrorHandler(
      std::unique_ptr<sorvane::ErrorHandler>(new RecordingErrorHandler(&errors)));

  struct Step {
    double time;
    bool folderInPlace;
    const char* message;
    bool written;
  };
  const Step steps[] = {
      {0.5, true, "a", false},   // within the first pause of 1 s
      {1.0, true, "b", false},   // tried and failed: the next pause is 2 s
      {2.9, true, "c", false},   // not tried
      {3.0, true, "d", false},   // tried and failed: the next pause is 4 s
      {6.0, false, "e", false},  // the folder has gone, but the pause runs on
      {7.0, false, "f", true},   // tried and opened
      {7.1, false, "g", true},
  };
  std::string expected;
  for (const Step& step : steps) {
    if (!step.folderInPlace && std::filesystem::is_directory(path)) std::filesystem::remove(path);
    at(step.time);
    appender->doAppend(event(step.message));
    if (step.written) expected += std::string("INFO - ") + step.message + eol;
  }
  EXPECT_EQ(errors, std::vector<std::string>(5, "file is not open: " + path));
  appender->close();
  EXPECT_EQ(readFile(path), expected);
}

#if !defined(_WIN32)
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A failure period begins with one "Unable to open file" and ends with a
// successful open; the next failure begins a new one, with a pause of 1 s.
TEST_F(FileRetryTest, EachFailurePeriodIsReportedOnceAndStartsAgainAtOneSecond) {
  const std::string path = dir.file("app.log");
  at(0);
  SharedAppenderPtr appender(new FileAppender(path));
  std::vector<std::string> errors;
  appender->setErrorHandler(
      std::unique_ptr<sorvane::ErrorHandler>(new RecordingErrorHandler(&errors)));
  FileAppender* file = static_cast<FileAppender*>(appender.get());

  for (int period = 0; period < 2; ++period) {
    const double t = period * 100;
    std::filesystem::rename(path, path + "." + std::to_string(period));
    std::filesystem::create_directory(path);
    at(t);
    file->reopen();  // fails: the folder is in the way
    at(t + 0.5);
    appender->doAppend(event("lost"));
    std::filesystem::remove(path);
    at(t + 0.9);
    appender->doAppend(event("lost"));
    at(t + 1.0);
    appender->doAppend(event("kept " + std::to_string(period)));
  }
  const std::string unable = "Unable to open file: " + path;
  const std::string notOpen = "file is not open: " + path;
  EXPECT_EQ(errors, (std::vector<std::string>{unable, notOpen, notOpen, unable, notOpen, notOpen}));
  appender->close();
  EXPECT_EQ(readFile(path), "INFO - kept 1\n");
  EXPECT_EQ(readFile(path + ".1"), "INFO - kept 0\n");
}

TEST(FileReopenTest, ReopenContinuesInANewFileOfTheSameName) {
  TempDir dir;
  const std::string path = dir.file("app.log");
  SharedAppenderPtr appender(new FileAppender(path, std::ios::app, false));
  appender->doAppend(event("before"));
  std::filesystem::rename(path, path + ".moved");
  appender->doAppend(event("after the move, before the reopen"));
  static_cast<FileAppender*>(appender.get())->reopen();
  appender->doAppend(event("after the reopen"));
  appender->close();
  EXPECT_EQ(readFile(path + ".moved"),
            "INFO - before\nINFO - after the move, before the reopen\n");
  EXPECT_EQ(readFile(path), "INFO - after the reopen\n");
}

// The signal reaches every live file appender, rolling ones too; each
// reopens at its own next event.
TEST(FileReopenTest, TheSignalReopensEveryFileAppenderAtItsNextEvent) {
  TempDir dir;
  ASSERT_TRUE(sorvane::reopenFilesOnSignal(SIGHUP));
  const std::vector<std::string> names{"plain.log", "rolling.log", "daily.log"};
  std::vector<SharedAppenderPtr> appenders{
      SharedAppenderPtr(new FileAppender(dir.file(names[0]), std::ios::app)),
      SharedAppenderPtr(new sorvane::RollingFileAppender(dir.file(names[1]))),
      SharedAppenderPtr(new sorvane::DailyRollingFileAppender(dir.file(names[2])))};
  for (auto& appender : appenders) appender->doAppend(event("before"));
  for (const std::string& name : names) std::filesystem::rename(dir.file(name), dir.file(name + ".moved"));
  std::raise(SIGHUP);
  for (auto& appender : appenders) appender->doAppend(event("after"));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(readFile(dir.file(names[i] + ".moved")), "INFO - before\n") << names[i];
    EXPECT_EQ(readFile(dir.file(names[i])), "INFO - after\n") << names[i];
  }
}

// A file appender behind an AsyncAppender reopens when the worker hands it
// its next event.
TEST(FileReopenTest, TheSignalReachesAFileAppenderBehindAnAsyncAppender) {
  TempDir dir;
  ASSERT_TRUE(sorvane::reopenFilesOnSignal(SIGHUP));
  const std::string path = dir.file("behind.log");
  sorvane::AsyncAppender* async = new sorvane::AsyncAppender;
  SharedAppenderPtr front(async);
  async->addAppender(SharedAppenderPtr(new FileAppender(path, std::ios::app)));
  front->doAppend(event("before"));
  front->flush();
  std::filesystem::rename(path, path + ".moved");
  std::raise(SIGHUP);
  front->doAppend(event("after"));
  front->close();
  EXPECT_EQ(readFile(path + ".moved"), "INFO - before\n");
  EXPECT_EQ(readFile(path), "INFO - after\n");
}

// logrotate moves the file away, creates a new one and sends SIGHUP from
// its postrotate script, three times, while a thread logs numbered lines.
TEST(FileReopenTest, LogrotateRotationsLoseNoLineAndLaterLinesGoToTheNewFile) {
  if (std::system("command -v logrotate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "logrotate is not installed";
  }
  TempDir dir;
  const std::string path = dir.file("app.log");
  ASSERT_TRUE(sorvane::reopenFilesOnSignal(SIGHUP));
  dir.write("logrotate.conf", path + " {\n  rotate 5\n  create\n  postrotate\n    kill -HUP " +
                                  std::to_string(getpid()) + "\n  endscript\n}\n");
  const std::string rotate = "logrotate -s " + dir.file("state") + " -f " +
                             dir.file("logrotate.conf") + " 2>" + dir.file("logrotate.err");

  SharedAppenderPtr appender(new FileAppender(path, std::ios::app, true));
  std::atomic<int> logged{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      appender->doAppend(event("n " + std::to_string(i)));
      logged.store(i + 1);
      if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  const int rotations = 3;
  std::vector<int> reopenedBefore;  // every line from this number on is in a newer file
  for (int r = 0; r < rotations; ++r) {
    while (logged.load() < 200 * (r + 1)) std::this_thread::yield();
    ASSERT_EQ(std::system(rotate.c_str()), 0) << readFile(dir.file("logrotate.err"));
    // The appender has reopened once it writes into the new, empty file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::file_size(path) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(std::filesystem::file_size(path), 0u);
    reopenedBefore.push_back(logged.load());
  }
  while (logged.load() < reopenedBefore.back() + 100) std::this_thread::yield();
  stop.store(true);
  writer.join();
  appender->close();

  // Oldest first: app.log.3, .2, .1, then the live file.
  std::vector<std::vector<std::string>> files;
  for (int n = rotations; n >= 1; --n) files.push_back(linesOf(readFile(path + "." + std::to_string(n))));
  files.push_back(linesOf(readFile(path)));
  int next = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    for (const std::string& line : files[f]) {
      ASSERT_EQ(line, "INFO - n " + std::to_string(next)) << "file " << f;
      ++next;
    }
    if (f < reopenedBefore.size()) {
      ASSERT_FALSE(files[f].empty());
      EXPECT_LT(next, reopenedBefore[f] + 1) << "a line logged after rotation " << f
                                              << " was written to the old file";
    }
  }
  EXPECT_EQ(next, logged.load());
}
#endif

}  // namespace
