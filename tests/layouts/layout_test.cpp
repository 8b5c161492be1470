/*
 * Checks the exact lines that SimpleLayout and TTCCLayout write, both when built directly and when
 * built from properties. Events mostly share one fixed time, thread and logger, so UTC output can
 * be compared with literals, while local-time output is compared with what Time itself formats.
 * One test uses a live event and the thread's nested context, which it empties before and after
 * use. The last test checks that neither layout prints anything to the captured output streams.
 */
#include <sorvane/layout.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#include "testing_support.h"

using sorvane::Layout;
using sorvane::SimpleLayout;
using sorvane::TTCCLayout;
using sorvane::helpers::Properties;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;

namespace {

// 2021-03-04 05:06:07.045 UTC.
const Time someTime(1614834367, 45000);

// The default context is what shows up as <req 7> in the TTCC lines. The file and line are set
// too, but appear in none of the expected output.
InternalLoggingEvent makeEvent(sorvane::LogLevel level, const std::string& message,
                               const std::string& ndc = "req 7") {
  return InternalLoggingEvent("app.db", level, ndc, message, "4242", someTime, "pool.cpp", 88);
}

std::string format(Layout& layout, const InternalLoggingEvent& event) {
  std::ostringstream out;
  layout.formatAndAppend(out, event);
  return out.str();
}

// Each pair sets a key, even when its value is empty. A test that needs a key to be absent leaves
// it out here and sets it afterwards for the cases that have a value.
Properties props(std::initializer_list<std::pair<const char*, const char*> > entries) {
  Properties p;
  for (const auto& e : entries) p.setProperty(e.first, e.second);
  return p;
}

// An empty message still leaves the separator and its trailing space, and a line feed inside a
// message passes through as it is, so one event can span two lines.
TEST(SimpleLayout, WritesLevelDashMessageNewline) {
  struct Case {
    sorvane::LogLevel level;
    const char* message;
    const char* expected;
  } const cases[] = {
      {sorvane::INFO_LOG_LEVEL, "x", "INFO - x\n"},
      {sorvane::FATAL_LOG_LEVEL, "disk on fire", "FATAL - disk on fire\n"},
      {sorvane::DEBUG_LOG_LEVEL, "", "DEBUG - \n"},
      {sorvane::TRACE_LOG_LEVEL, "two\nlines", "TRACE - two\nlines\n"},
      {12345, "odd", "UNKNOWN - odd\n"},  // a level without a name
  };
  SimpleLayout plain;
  SimpleLayout fromProperties(props({{"ConversionPattern", "%m"}}));  // reads nothing
  for (const Case& c : cases) {
    const InternalLoggingEvent event = makeEvent(c.level, c.message);
    EXPECT_EQ(format(plain, event), c.expected);
    EXPECT_EQ(format(fromProperties, event), c.expected);
  }
}

// Formatting must neither clear the stream nor keep anything from the previous event.
TEST(SimpleLayout, AppendsToWhatTheStreamHolds) {
  SimpleLayout layout;
  std::ostringstream out;
  out << "before|";
  layout.formatAndAppend(out, makeEvent(sorvane::WARN_LOG_LEVEL, "a"));
  layout.formatAndAppend(out, makeEvent(sorvane::ERROR_LOG_LEVEL, "b"));
  EXPECT_EQ(out.str(), "before|WARN - a\nERROR - b\n");
}

TEST(TTCCLayout, WritesTimeThreadLevelLoggerContextMessage) {
  // The argument selects UTC, which makes the literal time valid in any time zone. The 45000
  // microseconds appear as ,045.
  TTCCLayout layout(true);
  EXPECT_EQ(format(layout, makeEvent(sorvane::WARN_LOG_LEVEL, "slow query")),
            "03-04-21 05:06:07,045 [4242] WARN app.db <req 7> - slow query\n");
  // The brackets stay when the context is empty.
  EXPECT_EQ(format(layout, makeEvent(sorvane::INFO_LOG_LEVEL, "m", "")),
            "03-04-21 05:06:07,045 [4242] INFO app.db <> - m\n");
}

TEST(TTCCLayout, DefaultsToLocalTimeWithMilliseconds) {
  TTCCLayout layout;
  EXPECT_EQ(layout.getDateFormat(), "%m-%d-%y %H:%M:%S,%q");
  EXPECT_FALSE(layout.getUseGmtime());
  // The local hour depends on the machine, so the expected text comes from Time. The fraction does
  // not vary with the zone and is checked against a literal.
  const std::string local = someTime.getFormattedTime("%m-%d-%y %H:%M:%S,%q", false);
  EXPECT_EQ(local.substr(local.size() - 4), ",045");
  EXPECT_EQ(format(layout, makeEvent(sorvane::ERROR_LOG_LEVEL, "m")),
            local + " [4242] ERROR app.db <req 7> - m\n");
}

// An absent key selects the default format, whereas a present but empty one removes the time. Even
// then the space before the bracket remains, so the line starts with " [4242]".
TEST(TTCCLayout, DateFormatProperty) {
  struct Case {
    const char* dateFormat;  // null: no "DateFormat" key
    const char* expectedTime;
  } const cases[] = {
      {nullptr, "03-04-21 05:06:07,045"},
      {"%H:%M:%S.%Q", "05:06:07.045"},
      {"", ""},                                          // present but empty: no time
      {"0123456789012345678901234567890123456789", ""},  // 40 characters do not fit
  };
  for (const Case& c : cases) {
    Properties p = props({{"Use_gmtime", "true"}});
    if (c.dateFormat != nullptr) p.setProperty("DateFormat", c.dateFormat);
    TTCCLayout layout(p);
    EXPECT_EQ(format(layout, makeEvent(sorvane::INFO_LOG_LEVEL, "m")),
              std::string(c.expectedTime) + " [4242] INFO app.db <req 7> - m\n")
        << (c.dateFormat != nullptr ? c.dateFormat : "(no key)");
  }
}

// On a machine set to UTC both settings give the same text, so the getter check is what tells them
// apart there. The " true" case shows that the value is not trimmed.
TEST(TTCCLayout, UseGmtimeIsTrueOnlyForTrueInAnyCase) {
  struct Case {
    const char* value;  // null: no "Use_gmtime" key
    bool gmt;
  } const cases[] = {
      {"true", true}, {"TRUE", true}, {"True", true},   {"yes", false},
      {"1", false},   {"", false},    {" true", false}, {nullptr, false},
  };
  const std::string fmt = "%Y-%m-%d %H:%M:%S";
  for (const Case& c : cases) {
    Properties p = props({{"DateFormat", fmt.c_str()}});
    if (c.value != nullptr) p.setProperty("Use_gmtime", c.value);
    TTCCLayout layout(p);
    const std::string label = c.value != nullptr ? c.value : "(no key)";
    EXPECT_EQ(layout.getUseGmtime(), c.gmt) << label;
    EXPECT_EQ(format(layout, makeEvent(sorvane::INFO_LOG_LEVEL, "m")),
              someTime.getFormattedTime(fmt, c.gmt) + " [4242] INFO app.db <req 7> - m\n")
        << label;
  }
}

TEST(TTCCLayout, LiveEventShowsTheCallingThreadAndContext) {
  // Drops whatever an earlier test may have left on this thread, which would otherwise appear in
  // front of "outer".
  sorvane::getNDC().remove();
  sorvane::getNDC().push("outer");
  sorvane::getNDC().push("inner");
  TTCCLayout layout(true);
  InternalLoggingEvent event("svc", sorvane::DEBUG_LOG_LEVEL, "live", __FILE__, __LINE__);
  const std::string line = format(layout, event);
  // Emptied before the checks, because a failing ASSERT returns at once and would leave the
  // context for later tests.
  sorvane::getNDC().remove();
  const std::string expectedTail =
      " [" + sorvane::thread::getCurrentThreadName() + "] DEBUG svc <outer inner> - live\n";
  // If the line were shorter than the tail, the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(line.size(), expectedTail.size());
  EXPECT_EQ(line.substr(line.size() - expectedTail.size()), expectedTail);
  // What precedes the tail must be the event's own timestamp, so the test does not depend on when
  // it runs.
  EXPECT_EQ(line.substr(0, line.size() - expectedTail.size()),
            event.getTimestamp().getFormattedTime("%m-%d-%y %H:%M:%S,%q", true));
}

TEST(Layouts, ReportNothingOnTheDiagnosticChannel) {
  // The layouts are built inside the captured call because that is where the properties are read,
  // so a complaint about an unknown key or an empty format would be seen. The formatted lines go
  // to a local stream and stay out of the capture.
  const auto seen = sorvane_test::capture([] {
    SimpleLayout simple(props({{"anything", "x"}}));
    TTCCLayout ttcc(props({{"DateFormat", ""}, {"Use_gmtime", "FALSE"}}));
    std::ostringstream out;
    simple.formatAndAppend(out, makeEvent(sorvane::INFO_LOG_LEVEL, "m"));
    ttcc.formatAndAppend(out, makeEvent(sorvane::INFO_LOG_LEVEL, "m"));
  });
  EXPECT_EQ(seen.err, "");
  EXPECT_EQ(seen.out, "");
}

}  // namespace
