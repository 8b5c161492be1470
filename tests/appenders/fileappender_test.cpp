/*
 * Runs file appenders against real files in a temporary folder and checks what ends up on disk and
 * what gets reported. A test builds an appender, passes events to it and compares the file with
 * the exact expected text, often from a table of cases. Problems are seen in two ways: captured
 * output shows what the default handler and LogLog print, while a recording handler collects the
 * reports made after it is installed. An appender opens its file while it is constructed, so open
 * failures have to be captured around the constructor. The last test closes an appender while
 * several threads are writing to it.
 */
#include <gtest/gtest.h>
#include <sorvane/dailyrollingfileappender.h>
#include <sorvane/fileappender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/rollingfileappender.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::DailyRollingFileAppender;
using sorvane::FileAppender;
using sorvane::RollingFileAppender;
using sorvane::SharedAppenderPtr;
using sorvane::helpers::LogLog;
using sorvane::helpers::Properties;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::TempDir;
using sorvane_test::capture;
using sorvane_test::eol;
using sorvane_test::event;
using sorvane_test::props;
using sorvane_test::readFile;

namespace {

// Keeps every message an appender reports, in a list the test owns.
class RecordingErrorHandler : public sorvane::ErrorHandler {
 public:
  explicit RecordingErrorHandler(std::vector<std::string>* sink) : messages(sink) {}
  void error(const std::string& message) override { messages->push_back(message); }

 private:
  // Not owned. The vector must stay alive for as long as the appender can still report, so the
  // tests close the appender while the list is in scope.
  std::vector<std::string>* messages;
};

// Replaces the handler of an appender that already exists, so anything reported during
// construction has gone to the default handler and is missing from the list.
void recordErrors(const SharedAppenderPtr& appender, std::vector<std::string>* messages) {
  appender->setErrorHandler(
      std::unique_ptr<sorvane::ErrorHandler>(new RecordingErrorHandler(messages)));
}

class FileAppenderTest : public testing::Test {
 protected:
  // The debugging switch belongs to the shared LogLog, not to one appender. Resetting it here
  // keeps a test that ends early from adding debug lines to the output later tests capture.
  void TearDown() override { LogLog::getLogLog()->setInternalDebugging(false); }
  TempDir dir;
};

TEST_F(FileAppenderTest, WritesEachEventThroughItsLayoutInTextMode) {
  const std::string path = dir.file("app.log");
  // Debugging is on just while the appender is built, so that the line about the opened file is
  // printed and captured.
  LogLog::getLogLog()->setInternalDebugging(true);
  SharedAppenderPtr appender;
  auto opened = capture([&] { appender = SharedAppenderPtr(new FileAppender(path)); });
  LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(opened.out, "sorvane: Just opened file: " + path + "\n");
  EXPECT_EQ(opened.err, "");

  appender->doAppend(event("one"));
  appender->doAppend(event("two\nlines"));
  appender->close();
  // The newline inside the second message is expected as eol, like the one that ends a layout
  // line, because text mode translates both.
  EXPECT_EQ(readFile(path), "INFO - one" + eol + "INFO - two" + eol + "lines" + eol);
}

TEST_F(FileAppenderTest, AppendDecidesWhetherAnExistingFileIsContinued) {
  typedef std::function<SharedAppenderPtr(const std::string& path)> Make;
  struct Case {
    const char* what;
    Make make;
    bool keepsOldContent;
  };
  // Builds a maker from the extra properties and the open mode. The path is known later, when a
  // case runs, so File is set on the lambda's own copy of the properties; that is why the lambda
  // is mutable.
  auto fromProperties = [](std::initializer_list<std::pair<std::string, std::string>> extra,
                           std::ios_base::openmode mode) {
    Properties p(props(extra));
    return Make([p, mode](const std::string& path) mutable {
      p.setProperty("File", path);
      return SharedAppenderPtr(new FileAppender(p, mode));
    });
  };
  // An Append property wins over the mode: truncate with Append=TRUE keeps the old line, append
  // mode with Append=false drops it. Without the property the mode decides. Case is ignored, and a
  // value such as "yes" counts as false. The rolling and daily appenders continue the file by
  // default, unlike a plain FileAppender built from a path alone.
  const Case cases[] = {
      {"factory mode (truncate), no Append", fromProperties({}, std::ios::trunc), false},
      {"factory mode, Append=true", fromProperties({{"Append", "true"}}, std::ios::trunc), true},
      {"factory mode, Append=TRUE", fromProperties({{"Append", "TRUE"}}, std::ios::trunc), true},
      {"factory mode, Append=yes", fromProperties({{"Append", "yes"}}, std::ios::trunc), false},
      {"append mode, no Append", fromProperties({}, std::ios::app), true},
      {"append mode, Append=false", fromProperties({{"Append", "false"}}, std::ios::app), false},
      {"rolling, no Append",
       [](const std::string& path) {
         return SharedAppenderPtr(new RollingFileAppender(props({{"File", path}})));
       },
       true},
      {"rolling, Append=false",
       [](const std::string& path) {
         return SharedAppenderPtr(
             new RollingFileAppender(props({{"File", path}, {"Append", "false"}})));
       },
       false},
      {"daily, no Append",
       [](const std::string& path) {
         return SharedAppenderPtr(
             new DailyRollingFileAppender(props({{"File", path}, {"Schedule", "DAILY"}})));
       },
       true},
      {"programmatic, default mode",
       [](const std::string& path) { return SharedAppenderPtr(new FileAppender(path)); }, false},
      {"programmatic, append mode",
       [](const std::string& path) {
         return SharedAppenderPtr(new FileAppender(path, std::ios::app));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old line has to be there before the appender is made, since truncation happens at
    // opening.
    const std::string path = dir.write("app.log", "old" + eol);
    SharedAppenderPtr appender = c.make(path);
    appender->doAppend(event("new"));
    // The daily appender's close moves the live file to its dated name, so
    // the content is read before closing (each event is flushed).
    EXPECT_EQ(readFile(path), (c.keepsOldContent ? "old" + eol : "") + "INFO - new" + eol);
    appender->close();
    // Clears whatever the case left, including the dated file from the daily appender, so the next
    // case starts in an empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
  }
}

TEST_F(FileAppenderTest, ImmediateFlushPutsEachEventInTheFileAtOnce) {
  struct Case {
    const char* what;
    std::function<SharedAppenderPtr(const std::string& path)> make;
    bool flushes;
  };
  // A null value means the key is left out altogether, which is a different case from any value it
  // could have.
  auto configured = [](const char* value) {
    return [value](const std::string& path) {
      Properties p(props({{"File", path}}));
      if (value != nullptr) p.setProperty("ImmediateFlush", value);
      return SharedAppenderPtr(new FileAppender(p));
    };
  };
  // Flushing is the default when the key is absent. Once the key is present, "True" turns it on in
  // any case, while "1" is not read as true and turns it off.
  const Case cases[] = {
      {"properties, key absent", configured(nullptr), true},
      {"properties, false", configured("false"), false},
      {"properties, FALSE", configured("FALSE"), false},
      {"properties, 1 (not true)", configured("1"), false},
      {"properties, True", configured("True"), true},
      {"programmatic, true",
       [](const std::string& path) {
         return SharedAppenderPtr(new FileAppender(path, std::ios::trunc, true));
       },
       true},
      {"programmatic, false",
       [](const std::string& path) {
         return SharedAppenderPtr(new FileAppender(path, std::ios::trunc, false));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("app.log");
    SharedAppenderPtr appender = c.make(path);
    appender->doAppend(event("first"));
    // Read while the appender is still open: without a flush the short line is still in the
    // stream's buffer, so the file is empty. After the close both kinds must hold it.
    EXPECT_EQ(readFile(path), c.flushes ? "INFO - first" + eol : "");
    appender->close();
    EXPECT_EQ(readFile(path), "INFO - first" + eol);
  }
}

TEST_F(FileAppenderTest, CloseFlushesAndLaterEventsAreRefused) {
  const std::string path = dir.file("app.log");
  // Flushing is off, so the end of the 1000 lines can still be in the buffer when close is called;
  // the comparison fails if close does not write it out.
  SharedAppenderPtr appender(new FileAppender(path, std::ios::trunc, false));
  // The name is set because the refusal message quotes it.
  appender->setName("file");
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    appender->doAppend(event("line " + std::to_string(i)));
    expected += "INFO - line " + std::to_string(i) + eol;
  }
  appender->close();
  const std::string written = readFile(path);
  EXPECT_EQ(written, expected);
  auto late = capture([&] { appender->doAppend(event("late")); });
  EXPECT_EQ(late.err, "sorvane:ERROR Attempted to append to closed appender named [file].\n");
  EXPECT_EQ(readFile(path), written);
}

TEST_F(FileAppenderTest, FilesThatCannotBeOpenedAreReportedAndTheirEventsDropped) {
  // This folder exists, so opening it as a file fails for a different reason than the path whose
  // parent folder was never created.
  std::filesystem::create_directories(dir.path() / "folder");
  const std::string missingFolder = dir.file("missing/app.log");
  const std::string folder = dir.file("folder");
  struct Case {
    const char* what;
    Properties properties;
    std::string report;      // at construction, through the default handler
    std::string nameInDrop;  // in "file is not open: " afterwards
  };
  const Case cases[] = {
      {"File missing", props({}), "Invalid filename", ""},
      {"File empty", props({{"File", ""}}), "Invalid filename", ""},
      {"folder that does not exist", props({{"File", missingFolder}}),
       "Unable to open file: " + missingFolder, missingFolder},
      {"a folder as File", props({{"File", folder}}), "Unable to open file: " + folder, folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedAppenderPtr appender;
    // Construction and two dropped events share one capture. The open failure is the first report
    // and uses up the default handler's single line, so the drops must print nothing.
    auto seen = capture([&] {
      appender = SharedAppenderPtr(new FileAppender(c.properties));
      appender->doAppend(event("dropped"));
      appender->doAppend(event("dropped"));
    });
    // The default handler prints the first report only.
    EXPECT_EQ(seen.err, "sorvane:ERROR " + c.report + "\n");
    EXPECT_EQ(seen.out, "");

    std::vector<std::string> reports;
    recordErrors(appender, &reports);
    appender->doAppend(event("dropped"));
    appender->doAppend(event("dropped"));
    // The recording handler keeps everything, so two events give two reports. With no usable file
    // name the text ends after the colon and space.
    const std::vector<std::string> expected(2, "file is not open: " + c.nameInDrop);
    EXPECT_EQ(reports, expected);
    appender->close();
  }
  // Without CreateDirectories, neither opening nor appending may bring the file into being.
  EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

TEST_F(FileAppenderTest, CreateDirectoriesMakesTheMissingFoldersOfEveryFileAppender) {
  using Make = std::function<SharedAppenderPtr(const Properties&)>;
  const struct {
    const char* type;
    Make make;
  } types[] = {
      {"FileAppender", [](const Properties& p) { return SharedAppenderPtr(new FileAppender(p)); }},
      {"RollingFileAppender",
       [](const Properties& p) { return SharedAppenderPtr(new RollingFileAppender(p)); }},
      {"DailyRollingFileAppender",
       [](const Properties& p) { return SharedAppenderPtr(new DailyRollingFileAppender(p)); }},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    // The type name is part of the path, so each appender must make three levels of folders itself
    // and cannot profit from those of an earlier round.
    const std::string file = dir.file(std::string(t.type) + "/logs/deeper/app.log");
    SharedAppenderPtr appender;
    const auto seen = capture([&] {
      // All three types get the same properties. Schedule is there for the daily appender, and the
      // others must accept it without printing anything.
      appender = t.make(
          props({{"File", file}, {"CreateDirectories", "true"}, {"Schedule", "DAILY"}}));
      appender->doAppend(event("kept"));
    });
    EXPECT_EQ(seen.err, "");
    EXPECT_EQ(readFile(file), "INFO - kept" + eol);
    appender->close();
  }
  // A file where a folder is needed cannot be made into one: the described
  // failure.
  dir.write("plain", "");
  const std::string blocked = dir.file("plain/app.log");
  const auto seen = capture([&] {
    SharedAppenderPtr appender(
        new FileAppender(props({{"File", blocked}, {"CreateDirectories", "true"}})));
    appender->close();
  });
  EXPECT_EQ(seen.err, "sorvane:ERROR Unable to open file: " + blocked + "\n");
}

#if !defined(_WIN32)
TEST_F(FileAppenderTest, AFullDeviceIsReportedOnceAndNothingCrashes) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // With immediate flush the first event already fails; when buffered, the failure shows once the
  // buffer is written out. Both must lead to the same single report.
  for (bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "immediate flush" : "buffered");
    SharedAppenderPtr appender(new FileAppender("/dev/full", std::ios::trunc, flush));
    std::vector<std::string> reports;
    recordErrors(appender, &reports);
    // Enough to overflow the stream's buffer a few times.
    const std::string message(200, 'x');
    // Each event is 208 bytes with its prefix and newline, so 2000 of them come to 416,000 bytes.
    for (int i = 0; i < 2000; ++i) appender->doAppend(event(message));
    appender->close();
    EXPECT_EQ(reports, std::vector<std::string>{"Unable to write to file: /dev/full"});
  }
}

TEST_F(FileAppenderTest, AfterAFailedWriteTheFileIsReopenedAndLoggingResumes) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The log's name first leads to a full device, then to an ordinary file.
  const std::filesystem::path link = dir.path() / "app.log";
  // The link lets the same path lead to a different file later, which shows that reopening goes by
  // name.
  std::filesystem::create_symlink("/dev/full", link);
  SharedAppenderPtr appender(new FileAppender(link.string(), std::ios::app, true));
  std::vector<std::string> reports;
  recordErrors(appender, &reports);

  appender->doAppend(event("lost 1"));  // fails; reopened on the full device
  // Removes the link itself, not the device. The appender's open stream still leads to the device,
  // which is why the next event is lost too.
  std::filesystem::remove(link);
  dir.write("app.log", "");
  appender->doAppend(event("lost 2"));  // fails; reopened on the new file
  appender->doAppend(event("kept 3"));
  appender->doAppend(event("kept 4"));
  appender->close();

  // Two writes failed but one report is expected: the reopening in between, still on the full
  // device, does not start a new report.
  EXPECT_EQ(reports, std::vector<std::string>{"Unable to write to file: " + link.string()});
  EXPECT_EQ(readFile(link.string()), "INFO - kept 3\nINFO - kept 4\n");
}
#endif

TEST_F(FileAppenderTest, CloseFromAnotherThreadWaitsForTheWriteInProgress) {
  const std::string path = dir.file("app.log");
  SharedAppenderPtr appender(new FileAppender(path, std::ios::trunc, false));
  appender->setName("shared");
  const int writers = 4;
#if defined(_WIN32)
  const int perWriter = 500;
#else
  const int perWriter = 5000;
#endif
  // Counts finished doAppend calls, refused ones included. It is a plain tally that guards no
  // other data, so relaxed ordering is enough.
  std::atomic<int> appended{0};
  auto refused = capture([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
      // The writer number is captured by value because the loop changes t while the threads run.
      threads.emplace_back([&appender, &appended, t, perWriter] {
        for (int i = 0; i < perWriter; ++i) {
          appender->doAppend(event("w" + std::to_string(t) + " " + std::to_string(i)));
          appended.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    // Close while the writers are busy.
    while (appended.load(std::memory_order_relaxed) < writers * perWriter / 4) {
      std::this_thread::yield();
    }
    appender->close();
    // Joining inside the capture makes sure that refusals printed after the close are caught as
    // well.
    for (auto& thread : threads) thread.join();
  });

  // Every line in the file is whole, and each writer's lines are a prefix of
  // what it wrote, in order; what came after the close was refused.
  std::istringstream lines(readFile(path));
  // Holds the number each writer's next line must carry. After "w2 0" and "w2 1", next[2] is 2, so
  // a following "w2 3" would reveal a lost line.
  std::vector<int> next(writers, 0);
  std::string line;
  int written = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "INFO - w%d %d", &t, &i), 2) << line;
    // Stops the test on a bad writer number, since t is used as an index right after.
    ASSERT_TRUE(t >= 0 && t < writers) << line;
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
    ++written;
  }
  const std::string refusal =
      "sorvane:ERROR Attempted to append to closed appender named [shared].\n";
  size_t refusals = 0;
  for (size_t at = refused.err.find(refusal); at != std::string::npos;
       at = refused.err.find(refusal, at + 1)) {
    ++refusals;
  }
  // The captured text must be made up of whole refusals and nothing else; a broken or foreign
  // message would change its length.
  EXPECT_EQ(refused.err.size(), refusals * refusal.size());
  // No event may vanish: with 4 writers of 5000, lines in the file and refusals add up to 20,000.
  EXPECT_EQ(written + static_cast<int>(refusals), writers * perWriter);
  // At least a quarter of the appends had returned before close was called, so at least that many
  // lines must be in the file.
  EXPECT_GE(written, writers * perWriter / 4);
}

}  // namespace
