// File appenders format events on the logging threads, before they take
// their lock: the layout in use must stay alive and current while
// setLayout, close and rollovers happen on other threads, and a layout that
// does not declare itself safe must still be called one thread at a time.
#include <sorvane/fileappender.h>
#include <sorvane/hierarchy.h>
#include <sorvane/jsonlayout.h>
#include <sorvane/layout.h>
#include <sorvane/logger.h>
#include <sorvane/patternlayout.h>
#include <sorvane/rollingfileappender.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

namespace {

using sorvane::spi::InternalLoggingEvent;

#if defined(_WIN32)
const int eventsPerThread = 1500;  // wine is slower; the interleavings are the same
#else
const int eventsPerThread = 4000;
#endif
const int threadCount = 4;

// Layouts made by the tests, by number: each marks itself destroyed, so
// that formatting with a deleted layout is seen (and, under ASan, reported
// at the very read).
const int maxLayouts = 4096;
std::atomic<bool> destroyed[maxLayouts];
std::atomic<int> layoutsMade{0};
std::atomic<int> usedAfterDelete{0};

// "L<number> message ....\n", declared safe to run concurrently. It yields in
// the middle, so that a replacement has every chance to overlap it.
class NumberedLayout : public sorvane::Layout {
 public:
  NumberedLayout() : number(layoutsMade.fetch_add(1)) {
    destroyed[number].store(false);
  }
  ~NumberedLayout() override { destroyed[number].store(true); }

  void formatAndAppend(std::ostream& output, const InternalLoggingEvent& event) override {
    if (destroyed[number].load()) ++usedAfterDelete;
    output << 'L' << number << ' ';
    std::this_thread::yield();
    output << event.getMessage() << " ........................................\n";
    if (destroyed[number].load()) ++usedAfterDelete;
  }
  bool canFormatConcurrently() const override { return true; }

 private:
  const int number;
};

// Says nothing about concurrency: it must only ever be called by one
// thread at a time. Counts the calls it finds overlapping.
class LockedOnlyLayout : public sorvane::Layout {
 public:
  void formatAndAppend(std::ostream& output, const InternalLoggingEvent& event) override {
    if (inside.fetch_add(1) != 0) ++overlaps;
    std::this_thread::yield();
    output << "U " << event.getMessage() << '\n';
    inside.fetch_sub(1);
  }

  static std::atomic<int> overlaps;

 private:
  std::atomic<int> inside{0};
};
std::atomic<int> LockedOnlyLayout::overlaps{0};

// A PatternLayout of the application's own: the library cannot know that
// it is safe, so it is formatted under the lock.
class OwnPatternLayout : public sorvane::PatternLayout {
 public:
  OwnPatternLayout() : PatternLayout("P %m%n") {}
};

// Logs "t s" for s = 0.. on threadCount threads through logger, while
// meanwhile() runs on the calling thread until they are done.
// Halfway through, each thread calls halfway() (which may wait for
// meanwhile to have done some of its work, so that a machine too busy to
// run both side by side still interleaves them).
template <class Meanwhile, class Halfway>
void logFromThreads(sorvane::Logger logger, Meanwhile meanwhile, Halfway halfway) {
  std::atomic<int> running{threadCount};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      for (int s = 0; s < eventsPerThread; ++s) {
        if (s == eventsPerThread / 2) halfway();
        logger.log(sorvane::INFO_LOG_LEVEL, std::to_string(t) + " " + std::to_string(s), __FILE__,
                   __LINE__);
      }
      --running;
    });
  }
  meanwhile(running);
  for (auto& thread : threads) thread.join();
}

template <class Meanwhile>
void logFromThreads(sorvane::Logger logger, Meanwhile meanwhile) {
  logFromThreads(logger, meanwhile, [] {});
}

// Checks lines of the form "PREFIX t s" read in file order: each (t, s) at
// most once, each thread's in increasing order. Returns how many were seen.
int checkLines(const std::vector<std::string>& lines, std::vector<int>& nextPerThread) {
  int seen = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string prefix;
    int t = -1;
    int s = -1;
    in >> prefix >> t >> s;
    EXPECT_TRUE(!in.fail() && t >= 0 && t < threadCount) << "malformed line: " << line;
    if (in.fail() || t < 0 || t >= threadCount) continue;
    EXPECT_EQ(nextPerThread[static_cast<size_t>(t)], s) << "line: " << line;
    nextPerThread[static_cast<size_t>(t)] = s + 1;
    ++seen;
  }
  return seen;
}

std::vector<std::string> readLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(FormattingConcurrency, LayoutDeclarations) {
  struct Case {
    const char* name;
    std::unique_ptr<sorvane::Layout> layout;
    bool safe;
  };
  Case cases[] = {
      {"PatternLayout", std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%m")), true},
      {"SimpleLayout", std::unique_ptr<sorvane::Layout>(new sorvane::SimpleLayout), true},
      {"TTCCLayout", std::unique_ptr<sorvane::Layout>(new sorvane::TTCCLayout), true},
      {"JsonLayout", std::unique_ptr<sorvane::Layout>(new sorvane::JsonLayout), true},
      {"subclass of PatternLayout", std::unique_ptr<sorvane::Layout>(new OwnPatternLayout), false},
      {"layout that says nothing", std::unique_ptr<sorvane::Layout>(new LockedOnlyLayout), false},
      {"layout that declares itself", std::unique_ptr<sorvane::Layout>(new NumberedLayout), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.safe, c.layout->canFormatConcurrently()) << c.name;
  }
}

// Layouts replaced all the time, among them ones that must stay under the
// lock, while four threads log to a rolling file that rolls over several
// times: every event once, in each thread's order, each line whole and made
// by a layout that was alive.
TEST(FormattingConcurrency, SetLayoutAndRolloverWhileThreadsFormat) {
  sorvane_test::TempDir dir;
  const std::string live = dir.file("race.log");
  sorvane::Hierarchy h;
  sorvane::SharedAppenderPtr appender(new sorvane::RollingFileAppender(
      live, sorvane::RollingFileAppender::minimumFileSize, 100, false));
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new NumberedLayout));
  sorvane::Logger logger = h.getInstance("race");
  logger.addAppender(appender);
  usedAfterDelete.store(0);
  LockedOnlyLayout::overlaps.store(0);

  // Most lines are some 55 bytes: the file rolls over a few times. The
  // logging threads wait halfway until a few replacements are done: on two
  // busy cores they could otherwise all finish first.
  int replacements = 0;
  std::atomic<int> replaced{0};
  const auto aFewReplaced = [&replaced] {
    while (replaced.load() < 5) std::this_thread::yield();
  };
  logFromThreads(logger, [&](std::atomic<int>& running) {
    while (running.load() > 0 && layoutsMade.load() < maxLayouts - 1) {
      replaced.store(replacements);
      switch (replacements++ % 4) {
        case 0:
          appender->setLayout(std::unique_ptr<sorvane::Layout>(new LockedOnlyLayout));
          break;
        case 1:
          appender->setLayout(
              std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("P %m%n")));
          break;
        default:
          appender->setLayout(std::unique_ptr<sorvane::Layout>(new NumberedLayout));
          break;
      }
      std::this_thread::yield();
    }
    replaced.store(replacements);
  }, aFewReplaced);
  h.shutdown();

  EXPECT_GT(replacements, 4);
  EXPECT_EQ(0, usedAfterDelete.load());
  EXPECT_EQ(0, LockedOnlyLayout::overlaps.load());

  // Oldest backup first, the live file last.
  std::vector<std::string> lines;
  for (int i = 100; i >= 1; --i) {
    const std::string backup = live + "." + std::to_string(i);
    for (const std::string& line : readLines(backup)) lines.push_back(line);
  }
  for (const std::string& line : readLines(live)) lines.push_back(line);
  std::vector<int> next(threadCount, 0);
  EXPECT_EQ(threadCount * eventsPerThread, checkLines(lines, next));
  for (int t = 0; t < threadCount; ++t) EXPECT_EQ(eventsPerThread, next[static_cast<size_t>(t)]);
}

// The rollover itself under formatting threads, with enough text to roll
// several times: the backups and the live file hold every event once.
TEST(FormattingConcurrency, RolloversLoseNothing) {
  sorvane_test::TempDir dir;
  const std::string live = dir.file("roll.log");
  {
    sorvane::Hierarchy h;
    sorvane::SharedAppenderPtr appender(new sorvane::RollingFileAppender(
        live, sorvane::RollingFileAppender::minimumFileSize, 100, false));
    // About 100 bytes a line: some 16,000 events roll over several times.
    appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(
        "R %m %-70c{1}|%n")));
    sorvane::Logger logger = h.getInstance("roll.logger");
    logger.addAppender(appender);
    logFromThreads(logger, [](std::atomic<int>&) {});
    h.shutdown();
  }
  std::vector<std::string> lines;
  int backups = 0;
  for (int i = 100; i >= 1; --i) {
    const std::vector<std::string> part = readLines(live + "." + std::to_string(i));
    if (!part.empty()) ++backups;
    lines.insert(lines.end(), part.begin(), part.end());
  }
  const std::vector<std::string> rest = readLines(live);
  lines.insert(lines.end(), rest.begin(), rest.end());
  EXPECT_GE(backups, 2);
  for (const std::string& line : lines) {
    ASSERT_EQ(std::string("|"), line.substr(line.size() - 1)) << line;
  }
  std::vector<int> next(threadCount, 0);
  EXPECT_EQ(threadCount * eventsPerThread, checkLines(lines, next));
}

// close while four threads format: each event is either in the file or
// refused with one report, never both, never neither.
// Formats "E message", and first logs "N message" into its own appender,
// from inside its formatting: what a layout that reports its own trouble
// does.
class SelfLoggingLayout : public sorvane::Layout {
 public:
  explicit SelfLoggingLayout(sorvane::Appender* into) : appender(into) {}

  void formatAndAppend(std::ostream& output, const InternalLoggingEvent& event) override {
    if (event.getMessage().compare(0, 2, "N ") == 0) {
      output << event.getMessage() << '\n';
      return;
    }
    const InternalLoggingEvent nested(event.getLoggerName(), event.getLogLevel(),
                                      "N " + event.getMessage(), __FILE__, __LINE__);
    appender->doAppend(nested);
    output << "E " << event.getMessage() << '\n';
  }
  bool canFormatConcurrently() const override { return true; }

 private:
  sorvane::Appender* const appender;
};

// Such a layout re-enters its appender while another thread replaces the
// layout: neither waits for the other for ever, and both lines of every
// event are written. (An event whose layout was replaced while it was
// formatted is formatted again under the lock, by the new layout, which
// then logs its nested event once more.)
TEST(FormattingConcurrency, LayoutThatLogsIntoItsOwnAppenderWhileTheLayoutIsReplaced) {
  sorvane_test::TempDir dir;
  const std::string file = dir.file("self.log");
  sorvane::Hierarchy h;
  sorvane::SharedAppenderPtr appender(new sorvane::FileAppender(file, std::ios::trunc, false));
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new SelfLoggingLayout(appender.get())));
  sorvane::Logger logger = h.getInstance("self");
  logger.addAppender(appender);

  // A deadlock cannot be joined: the work runs on a thread of its own, and
  // a run that does not end in time fails and ends the program.
  std::atomic<bool> done{false};
  std::thread work([&] {
    logFromThreads(logger, [&](std::atomic<int>& running) {
      while (running.load() != 0) {
        appender->setLayout(
            std::unique_ptr<sorvane::Layout>(new SelfLoggingLayout(appender.get())));
        std::this_thread::yield();
      }
    });
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!done) {
    ADD_FAILURE() << "logging and setLayout still waiting for each other after 120 s";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  work.join();
  appender->close();

  std::vector<std::string> outer;
  std::set<std::string> nested;
  for (const std::string& line : readLines(file)) {
    if (line.compare(0, 2, "N ") == 0) {
      nested.insert(line);
    } else {
      outer.push_back(line);
    }
  }
  std::vector<int> nextOuter(threadCount, 0);
  EXPECT_EQ(threadCount * eventsPerThread, checkLines(outer, nextOuter));
  EXPECT_EQ(static_cast<std::size_t>(threadCount * eventsPerThread), nested.size());
}

TEST(FormattingConcurrency, CloseWhileThreadsFormat) {
  sorvane_test::TempDir dir;
  const std::string file = dir.file("close.log");
  sorvane::Hierarchy h;
  sorvane::SharedAppenderPtr appender(new sorvane::FileAppender(file, std::ios::trunc, false));
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("C %m%n")));
  appender->setName("closing");
  sorvane::Logger logger = h.getInstance("closing");
  logger.addAppender(appender);

  const sorvane_test::Captured captured = sorvane_test::capture([&] {
    logFromThreads(logger, [&](std::atomic<int>& running) {
      // Close once the threads are well under way.
      while (running.load() == threadCount && appender->isClosed() == false) {
        std::ifstream probe(file, std::ios::binary | std::ios::ate);
        if (probe.tellg() > 0) break;
        std::this_thread::yield();
      }
      appender->close();
    });
  });

  const std::string refusal = "Attempted to append to closed appender named [closing].";
  int refused = 0;
  for (std::string::size_type at = captured.err.find(refusal); at != std::string::npos;
       at = captured.err.find(refusal, at + 1)) {
    ++refused;
  }
  std::vector<int> next(threadCount, 0);
  const int written = checkLines(readLines(file), next);
  EXPECT_GT(written, 0);
  EXPECT_EQ(threadCount * eventsPerThread, written + refused);
}

}  // namespace
