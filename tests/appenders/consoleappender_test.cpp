/*
 * Checks what the console appender really writes by redirecting both standard streams with capture
 * and comparing the exact text that arrived on each. The tests go from stream choice and flushing,
 * through colouring by level, to closing and destruction, and end with the appender that discards
 * its events. Text still buffered in std::cout has to be flushed inside the capture to be counted.
 * Two tests also switch on the library's internal debugging, a setting shared by the whole
 * process, and have to switch it off again so that later captures don't pick up extra lines.
 */
#include <gtest/gtest.h>
#include <sorvane/consoleappender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/nullappender.h>
#include <sorvane/spi/factory.h>

#include <iostream>
#include <string>

#include "testing_support.h"

using sorvane::ConsoleAppender;
using sorvane::NullAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::capture;
using sorvane_test::event;
using sorvane_test::props;

namespace {

// A console appender's stream choice and flushing, made visible.
class ConsoleProbe : public ConsoleAppender {
 public:
  using ConsoleAppender::ConsoleAppender;
  // The accessors only read inherited fields, and the constructors are inherited too, so a probe
  // behaves exactly as a plain ConsoleAppender built with the same arguments.
  bool toStdErr() const { return logToStdErr; }
  bool flushes() const { return immediateFlush; }
};

TEST(ConsoleAppender, WritesThroughItsLayoutToStandardOutputByDefault) {
  SharedObjectPtr<ConsoleProbe> a(new ConsoleProbe);
  EXPECT_FALSE(a->toStdErr());
  EXPECT_FALSE(a->flushes());
  auto seen = capture([&] {
    a->doAppend(event("to stdout"));
    // The appender doesn't flush by default, as checked above, so without this the line could
    // still sit in the buffer when the capture ends and seen.out would be empty.
    std::cout.flush();
  });
  EXPECT_EQ(seen.out, "INFO - to stdout\n");
  EXPECT_EQ(seen.err, "");
}

TEST(ConsoleAppender, KeysFromProperties) {
  struct Case {
    Properties properties;
    bool toStdErr;
    bool flushes;
  };
  // Values are matched without regard to case, so "TRUE" and "True" count as true. Other spellings
  // such as "yes" and "1" leave the setting false and don't raise an error.
  const Case cases[] = {
      {props({{"logToStdErr", "TRUE"}}), true, false},
      {props({{"LogToStdErr", "true"}}), false, false},  // keys are case-sensitive
      {props({{"logToStdErr", "yes"}}), false, false},
      {props({{"ImmediateFlush", "True"}}), false, true},
      {props({{"ImmediateFlush", "1"}}), false, false},
      {props({}), false, false},
  };
  for (const Case& c : cases) {
    SharedObjectPtr<ConsoleProbe> a(new ConsoleProbe(c.properties));
    EXPECT_EQ(a->toStdErr(), c.toStdErr);
    EXPECT_EQ(a->flushes(), c.flushes);
  }
  SharedObjectPtr<ConsoleProbe> err(new ConsoleProbe(props({{"logToStdErr", "true"}})));
  auto seen = capture([&] { err->doAppend(event("to stderr")); });
  EXPECT_EQ(seen.err, "INFO - to stderr\n");
}

// Colour by level. The appenders are built inside the capture, where both
// standard streams are files, so that auto sees what the appender will really
// write to.
struct ColorCase {
  // Becomes part of the generated test's name, so it has to be unique within the suite and made of
  // characters GoogleTest accepts there.
  const char* name;
  Properties properties;
  std::string out;
  std::string err;
};

class ConsoleColor : public testing::TestWithParam<ColorCase> {};

TEST_P(ConsoleColor, ColoursOnlyAsConfigured) {
  auto seen = capture([&] {
    SharedObjectPtr<ConsoleAppender> a(new ConsoleAppender(GetParam().properties));
    for (sorvane::LogLevel level :
         {sorvane::TRACE_LOG_LEVEL, sorvane::DEBUG_LOG_LEVEL, sorvane::INFO_LOG_LEVEL,
          sorvane::WARN_LOG_LEVEL, sorvane::ERROR_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL}) {
      // One event per level, lowest first, so each run yields six lines in the same order as the
      // expected strings below.
      a->doAppend(InternalLoggingEvent("app", level, "m", nullptr, -1));
    }
    std::cout.flush();
  });
  EXPECT_EQ(seen.out, GetParam().out);
  EXPECT_EQ(seen.err, GetParam().err);
}

const std::string plain = "TRACE - m\nDEBUG - m\nINFO - m\nWARN - m\nERROR - m\nFATAL - m\n";
// Each level has its own terminal colour sequence, and \x1b[0m resets it before the newline. FATAL
// differs from ERROR only by the added bold attribute: 1;31 against 31.
const std::string coloured =
    "\x1b[90mTRACE - m\x1b[0m\n\x1b[36mDEBUG - m\x1b[0m\n\x1b[32mINFO - m\x1b[0m\n"
    "\x1b[33mWARN - m\x1b[0m\n\x1b[31mERROR - m\x1b[0m\n\x1b[1;31mFATAL - m\x1b[0m\n";

// In the Unknown case the two streams differ: the warning goes to standard error while the events
// still go to standard output, uncoloured because auto finds a file there.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConsoleColor,
    testing::Values(ColorCase{"DefaultIsAutoAndAFileGetsNone", props({}), plain, ""},
                    ColorCase{"AutoOnAFile", props({{"Color", "auto"}}), plain, ""},
                    ColorCase{"AutoOnAFileStdErr",
                              props({{"Color", "AUTO"}, {"logToStdErr", "true"}}), "", plain},
                    ColorCase{"Never", props({{"Color", "never"}}), plain, ""},
                    ColorCase{"Always", props({{"Color", "always"}}), coloured, ""},
                    ColorCase{"AlwaysStdErr", props({{"Color", "Always"}, {"logToStdErr", "true"}}),
                              "", coloured},
                    ColorCase{"Unknown", props({{"Color", "rainbow"}}), plain,
                              "sorvane:WARN ConsoleAppender- unknown Color value \"rainbow\"; "
                              "using auto\n"}),
    [](const testing::TestParamInfo<ColorCase>& param) { return std::string(param.param.name); });

// The colour ends before each line of the event does and starts again on
// the next one, so that no line's colour runs on past its end; empty lines
// stay bare.
TEST(ConsoleAppender, ColourEndsBeforeEachLineEnds) {
  struct Case {
    const char* pattern;
    const char* message;
    std::string out;
  };
  const std::string warn = "\x1b[33m";
  const std::string reset = "\x1b[0m";
  // A carriage return belongs to the line end, so for "dos\r\nline" the reset comes before \r\n,
  // not between the two. With "%m" there is no newline at all, and the reset then closes the
  // output.
  const Case cases[] = {
      {"%p - %m%n", "one line", warn + "WARN - one line" + reset + "\n"},
      {"%p - %m%n", "first\nsecond\n\nlast",
       warn + "WARN - first" + reset + "\n" + warn + "second" + reset + "\n\n" + warn + "last" +
           reset + "\n"},
      {"%p - %m%n", "dos\r\nline",
       warn + "WARN - dos" + reset + "\r\n" + warn + "line" + reset + "\n"},
      {"%m", "no line end", warn + "no line end" + reset},
      {"%m%n", "", "\n"},
  };
  for (const Case& c : cases) {
    auto seen = capture([&] {
      SharedObjectPtr<ConsoleAppender> a(
          new ConsoleAppender(props({{"Color", "always"},
                                     {"layout", "sorvane::PatternLayout"},
                                     {"layout.ConversionPattern", c.pattern}})));
      a->doAppend(InternalLoggingEvent("app", sorvane::WARN_LOG_LEVEL, c.message, nullptr, -1));
      std::cout.flush();
    });
    EXPECT_EQ(seen.out, c.out) << c.message;
  }
}

TEST(ConsoleAppender, ColorSettingFromTheConstructor) {
  // Leaving out the third argument gives Auto.
  SharedObjectPtr<ConsoleAppender> a(new ConsoleAppender(false, false));
  SharedObjectPtr<ConsoleAppender> b(
      new ConsoleAppender(true, false, ConsoleAppender::Color::Never));
  EXPECT_EQ(a->getColor(), ConsoleAppender::Color::Auto);
  EXPECT_EQ(b->getColor(), ConsoleAppender::Color::Never);
}

TEST(ConsoleAppender, CloseStopsOutputAndLeavesTheStreamsUsable) {
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(true);
  SharedObjectPtr<ConsoleAppender> a(new ConsoleAppender(false, true));
  // The error for an append after close quotes this name.
  a->setName("console");
  auto seen = capture([&] {
    a->close();
    a->doAppend(event("dropped"));
    std::cout << "app still writes" << std::endl;
  });
  // Switched off before the appender goes out of scope, so its destruction prints no debug lines
  // after the test.
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(seen.out, "sorvane: Entering ConsoleAppender::close()..\napp still writes\n");
  EXPECT_EQ(seen.err, "sorvane:ERROR Attempted to append to closed appender named [console].\n");
}

TEST(ConsoleAppender, DestroyingAnOpenAppenderClosesIt) {
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(true);
  auto seen = capture([] {
    // The only reference is local to the lambda, so the destructor runs before the capture ends
    // and its messages are caught. Their order shows that destruction is what calls close.
    SharedObjectPtr<ConsoleAppender> a(new ConsoleAppender);
    a->setName("c1");
  });
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(seen.out,
            "sorvane: Destroying appender named [c1].\n"
            "sorvane: Entering ConsoleAppender::close()..\n");
}

TEST(NullAppender, BuildsItsConfigurationAndWritesNothing) {
  std::string errors;
  SharedObjectPtr<NullAppender> a;
  // An unknown layout is reported as one error line and construction still completes, which shows
  // that this appender reads its layout setting although it writes nothing.
  errors = capture([&] { a = new NullAppender(props({{"layout", "test::NoSuchLayout"}})); }).err;
  EXPECT_EQ(errors, "sorvane:ERROR Cannot find LayoutFactory: \"test::NoSuchLayout\"\n");

  SharedObjectPtr<NullAppender> b(new NullAppender(props({{"Threshold", "ERROR"}})));
  EXPECT_EQ(b->getThreshold(), sorvane::ERROR_LOG_LEVEL);
  auto seen = capture([&] {
    b->doAppend(event("x"));
    b->close();
    b->doAppend(event("after close"));  // not closed: silently discarded
  });
  EXPECT_EQ(seen.err, "");
  EXPECT_EQ(seen.out, "");
  EXPECT_FALSE(b->isClosed());
}

}  // namespace
