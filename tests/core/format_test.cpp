// The {fmt}-style statements and the rate-limited statements, stream and
// _FMT forms, logged through a real hierarchy into memory.
#include <gtest/gtest.h>
#include <sorvane/format.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/patternlayout.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

namespace {

// A hierarchy whose root writes "%p %m|" into memory, at the given level.
struct Tree {
  // The default level, TRACE, lets the statements of all six levels through. The bar at the end of
  // the default pattern closes each message, so a test can compare its whole output as one line of
  // text.
  explicit Tree(sorvane::LogLevel level = sorvane::TRACE_LOG_LEVEL,
                const std::string& pattern = "%p %m|")
      : memory(new sorvane_test::MemoryAppender) {
    memory->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(pattern)));
    h.getRoot().addAppender(memory.get());
    h.getRoot().setLogLevel(level);
  }
  std::string text() { return memory->str(); }
  // How many times the text holds needle.
  size_t count(const std::string& needle) {
    // One copy is taken up front, so that all positions in the loop refer to the same string.
    const std::string all = text();
    size_t n = 0;
    // The search resumes one character after the last hit, so overlapping hits count as well: "aa"
    // is found twice in "aaa".
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

  // Must stay above logger: members are initialised in the order of their declaration, and logger
  // is obtained from h.
  sorvane::Hierarchy h;
  sorvane::helpers::SharedObjectPtr<sorvane_test::MemoryAppender> memory;
  sorvane::Logger logger = h.getInstance("app");
};

TEST(FormatMacros, FormatTheArguments) {
  Tree tree;
  const std::string name = "pool";
  SORVANE_INFO_FMT(tree.logger, "took {} ms", 42);
  // "{:>5}" pads "ab" on the left to five characters, which with the blank after the colon gives
  // four blanks in the output. "{:.2f}" cuts 3.14159 to 3.14, and the # in "{:#x}" puts 0x before
  // ff.
  SORVANE_WARN_FMT(tree.logger, "{}: {:>5}|{:.2f}|{:#x}", name, "ab", 3.14159, 255);
  SORVANE_ERROR_FMT(tree.logger, "{1} before {0}", "b", "a");
  EXPECT_EQ(tree.text(), "INFO took 42 ms|WARN pool:    ab|3.14|0xff|ERROR a before b|");
}

TEST(FormatMacros, AFormatStringWithoutArgumentsLogsItself) {
  Tree tree;
  SORVANE_INFO_FMT(tree.logger, "ready");
  // The text is parsed as a format string even when no argument follows, so each doubled brace
  // comes out as a single one.
  SORVANE_INFO_FMT(tree.logger, "braces {{}} stay");
  EXPECT_EQ(tree.text(), "INFO ready|INFO braces {} stay|");
}

TEST(FormatMacros, CarryFileAndLine) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%F:%L");
  // The logging statement has to stay on the line directly below this one, or the expected number
  // is wrong.
  const int line = __LINE__ + 1;
  SORVANE_INFO_FMT(tree.logger, "x");
  EXPECT_EQ(tree.text(), std::string(__FILE__) + ":" + std::to_string(line));
}

TEST(FormatMacros, ADisabledCallEvaluatesNoArgument) {
  Tree tree(sorvane::INFO_LOG_LEVEL);
  int evaluated = 0;
  // Returns the new count, so the first evaluation that really happens also shows up as 1 in the
  // message.
  auto touch = [&] { return ++evaluated; };
  SORVANE_DEBUG_FMT(tree.logger, "{}", touch());
  // A limit of 1 would pass each execution, which leaves the level as the only thing that can stop
  // this call and the next.
  SORVANE_DEBUG_EVERY_N_FMT(tree.logger, 1, "{}", touch());
  SORVANE_DEBUG_EVERY_N(tree.logger, 1, touch());
  EXPECT_EQ(evaluated, 0);
  // Counter-check: with an enabled level the same lambda does run, exactly once.
  SORVANE_INFO_FMT(tree.logger, "{}", touch());
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(tree.text(), "INFO 1|");
}

TEST(FormatMacros, AnArgumentThatLogsGetsItsOwnBuffer) {
  Tree tree;
  auto inner = [&] {
    SORVANE_INFO_FMT(tree.logger, "inner {}", 1);
    return std::string("value");
  };
  // inner() runs while the arguments of this statement are being evaluated, so its complete line
  // comes out first. If both messages were built in one shared buffer, the outer text would be
  // damaged. The statement after it shows that logging goes on normally.
  SORVANE_INFO_FMT(tree.logger, "outer {} {}", "start", inner());
  SORVANE_INFO_FMT(tree.logger, "next {}", 2);
  EXPECT_EQ(tree.text(), "INFO inner 1|INFO outer start value|INFO next 2|");
}

TEST(FormatMacros, LongMessagesAndReuseOfTheBuffer) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%m\n");
  const std::string big(10000, 'x');
  // The long message goes first, so any of its 10,000 characters left behind in a reused buffer
  // would appear in the line of "short".
  SORVANE_INFO_FMT(tree.logger, "{}", big);
  SORVANE_INFO_FMT(tree.logger, "short");
  EXPECT_EQ(tree.text(), big + "\nshort\n");
}

// --- Every level, every form -------------------------------------------------

struct LevelCase {
  const char* name;
  std::function<void(sorvane::Logger&)> logAllForms;  // the eight forms, once each
};

class EveryLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(EveryLevel, EachFormLogsAtItsLevel) {
  Tree tree;
  GetParam().logAllForms(tree.logger);
  const std::string p = GetParam().name;
  // All six limited forms show up because the first execution of a limited statement passes. The
  // numbers 1 to 4 tell the _FMT forms from the stream forms.
  EXPECT_EQ(tree.text(), p + " s|" + p + " f 1|" + p + " en|" + p + " fn|" + p + " ms|" + p +
                             " en 2|" + p + " fn 3|" + p + " ms 4|");
}

// The level is pasted into the macro names, so a level that lacks one of the eight forms fails to
// compile. Each expansion is a separate set of statements, and so the limits of one level do not
// affect another.
#define SORVANE_TEST_ALL_FORMS(LEVEL)                    \
  [](sorvane::Logger& l) {                               \
    SORVANE_##LEVEL(l, "s");                             \
    SORVANE_##LEVEL##_FMT(l, "f {}", 1);                 \
    SORVANE_##LEVEL##_EVERY_N(l, 2, "en");               \
    SORVANE_##LEVEL##_FIRST_N(l, 2, "fn");               \
    SORVANE_##LEVEL##_EVERY_MS(l, 1000, "ms");           \
    SORVANE_##LEVEL##_EVERY_N_FMT(l, 2, "en {}", 2);     \
    SORVANE_##LEVEL##_FIRST_N_FMT(l, 2, "fn {}", 3);     \
    SORVANE_##LEVEL##_EVERY_MS_FMT(l, 1000, "ms {}", 4); \
  }

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel,
                         testing::Values(LevelCase{"TRACE", SORVANE_TEST_ALL_FORMS(TRACE)},
                                         LevelCase{"DEBUG", SORVANE_TEST_ALL_FORMS(DEBUG)},
                                         LevelCase{"INFO", SORVANE_TEST_ALL_FORMS(INFO)},
                                         LevelCase{"WARN", SORVANE_TEST_ALL_FORMS(WARN)},
                                         LevelCase{"ERROR", SORVANE_TEST_ALL_FORMS(ERROR)},
                                         LevelCase{"FATAL", SORVANE_TEST_ALL_FORMS(FATAL)}),
                         [](const testing::TestParamInfo<LevelCase>& param) {
                           // GoogleTest appends this to the test name and accepts only letters,
                           // digits and underscores in it.
                           return std::string(param.param.name);
                         });

// --- Rate limits ---------------------------------------------------------------

TEST(RateLimited, EveryNLogsThe1stAndEveryNthAfterIt) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%m ");
  // With a limit of 3 the executions numbered 0, 3, 6 and 9 pass; with the limit of 4 below it, 0,
  // 4 and 8.
  for (int i = 0; i < 10; ++i) SORVANE_INFO_EVERY_N(tree.logger, 3, i);
  for (int i = 0; i < 10; ++i) SORVANE_INFO_EVERY_N_FMT(tree.logger, 4, "f{}", i);
  EXPECT_EQ(tree.text(), "0 3 6 9 f0 f4 f8 ");
}

TEST(RateLimited, FirstNLogsTheFirstN) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%m ");
  for (int i = 0; i < 10; ++i) SORVANE_INFO_FIRST_N(tree.logger, 3, i);
  for (int i = 0; i < 10; ++i) SORVANE_INFO_FIRST_N_FMT(tree.logger, 2, "f{}", i);
  // A limit of 0 lets nothing through, not even the first execution.
  for (int i = 0; i < 3; ++i) SORVANE_INFO_FIRST_N(tree.logger, 0, "never");
  EXPECT_EQ(tree.text(), "0 1 2 f0 f1 ");
}

TEST(RateLimited, EveryMsLogsTheFirstAndThenOncePerInterval) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%m ");
  // The interval is one hour, far longer than the loop takes, so only i = 0 is logged.
  for (int i = 0; i < 1000; ++i) SORVANE_INFO_EVERY_MS(tree.logger, 3600000, i);
  for (int round = 0; round < 2; ++round) {
    SORVANE_INFO_EVERY_MS_FMT(tree.logger, 20, "r{}", round);
    // sleep_for waits at least as long as asked, so 30 ms reliably exceeds the interval of 20 ms
    // and round 1 is logged too.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the interval
  }
  EXPECT_EQ(tree.text(), "0 r0 r1 ");
}

TEST(RateLimited, EachStatementCountsOnItsOwn) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%m ");
  for (int i = 0; i < 4; ++i) {
    // Same logger and same limit on purpose. One counter for both statements would number them a0,
    // b0, a1, b1 and so on, and would log each "a" and no "b".
    SORVANE_INFO_EVERY_N(tree.logger, 2, "a" << i);
    SORVANE_INFO_EVERY_N(tree.logger, 2, "b" << i);
  }
  EXPECT_EQ(tree.text(), "a0 b0 a2 b2 ");
}

TEST(RateLimited, ADisabledStatementCountsNothing) {
  Tree tree(sorvane::INFO_LOG_LEVEL, "%m ");
  // A lambda, so that both loops below execute the same three statements; a second copy of them
  // would start with counters of its own.
  auto run = [&](int i) {
    SORVANE_DEBUG_EVERY_N(tree.logger, 5, "n" << i);
    SORVANE_DEBUG_FIRST_N_FMT(tree.logger, 2, "f{}", i);
    SORVANE_DEBUG_EVERY_MS(tree.logger, 3600000, "m" << i);
  };
  for (int i = 0; i < 3; ++i) run(i);
  tree.h.getRoot().setLogLevel(sorvane::DEBUG_LOG_LEVEL);
  for (int i = 3; i < 6; ++i) run(i);
  // The first three runs were disabled and used up nothing, so run 3 is the first for all three
  // statements and run 4 the second for FIRST_N. Had they counted, "n" would have appeared at 5
  // and "f" not at all.
  EXPECT_EQ(tree.text(), "n3 f3 m3 f4 ");
}

// Eight threads run one statement 10,000 times each: the counters are
// shared by the threads and lose no execution.
struct ThreadCase {
  const char* name;
  // Called by all threads, so that they execute one and the same macro expansion and thus share
  // its counter.
  std::function<void(sorvane::Logger&)> statement;
  // The total over all threads, not the lines of one thread.
  size_t expectedLines;
};

class RateLimitedThreads : public testing::TestWithParam<ThreadCase> {};

TEST_P(RateLimitedThreads, GiveExactlyTheExpectedLines) {
  Tree tree(sorvane::TRACE_LOG_LEVEL, "%m\n");
  const int threads = 8;
  const int executions = 10000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Capturing by reference is fine because the workers are joined before tree and executions go
    // out of scope.
    workers.emplace_back([&] {
      for (int i = 0; i < executions; ++i) GetParam().statement(tree.logger);
    });
  }
  // The text is read only after all workers have ended; the pattern gives one line break per
  // message, so line breaks count messages.
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(tree.count("\n"), GetParam().expectedLines);
}

// Eight threads make 80,000 executions. With a limit of 7, those numbered 0, 7, up to 79,996 pass,
// which is 80,000 / 7 rounded up, 11,429; adding 6 before the division does the rounding. With 100
// the division is even and gives 800. The one-hour intervals leave a single line.
INSTANTIATE_TEST_SUITE_P(
    Statements, RateLimitedThreads,
    testing::Values(
        ThreadCase{"EveryN", [](sorvane::Logger& l) { SORVANE_INFO_EVERY_N(l, 7, "x"); },
                   (80000 + 6) / 7},
        ThreadCase{"EveryNFmt",
                   [](sorvane::Logger& l) { SORVANE_WARN_EVERY_N_FMT(l, 100, "x{}", 1); }, 800},
        ThreadCase{"FirstN", [](sorvane::Logger& l) { SORVANE_INFO_FIRST_N(l, 1234, "x"); }, 1234},
        ThreadCase{"FirstNFmt",
                   [](sorvane::Logger& l) { SORVANE_ERROR_FIRST_N_FMT(l, 5, "x{}", 1); }, 5},
        ThreadCase{"EveryMs", [](sorvane::Logger& l) { SORVANE_INFO_EVERY_MS(l, 3600000, "x"); },
                   1},
        ThreadCase{"EveryMsFmt",
                   [](sorvane::Logger& l) { SORVANE_DEBUG_EVERY_MS_FMT(l, 3600000, "x{}", 1); }, 1},
        ThreadCase{"EveryNOfOneLogsAll",
                   [](sorvane::Logger& l) { SORVANE_INFO_EVERY_N(l, 1, "x"); }, 80000}),
    [](const testing::TestParamInfo<ThreadCase>& param) { return std::string(param.param.name); });

}  // namespace
