/*
 * Checks the text a PatternLayout produces for fixed log events, together with the exact
 * diagnostics written while a pattern is compiled. Most tests build a layout, pass an event from
 * makeEvent through format and compare the result with a literal; the pattern table runs through a
 * stream and again through a file appender. Diagnostics appear during construction, so tests that
 * check them build the layout inside capture. The quiet and debugging flags are shared by the
 * whole process, which is why the fixture restores them around each test.
 */
#include <sorvane/patternlayout.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#include <sorvane/fileappender.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "testing_support.h"

using sorvane::PatternLayout;
using sorvane::helpers::LogLog;
using sorvane::helpers::Properties;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::capture;

namespace {

// 2021-03-04 05:06:07.045 UTC.
const Time someTime(1614834367, 45000);

// The defaults are what the tables' expected texts spell out, so changing one here breaks rows far
// below. Thread, context and time are passed in explicitly, which keeps the output the same on
// whatever thread or day the test runs.
InternalLoggingEvent makeEvent(const std::string& logger = "app.db.pool",
                               const std::string& message = "connection lost",
                               const std::string& file = "pool.cpp", int line = 88) {
  return InternalLoggingEvent(logger, sorvane::WARN_LOG_LEVEL, "req 7", message, "4242", someTime,
                              file, line);
}

// A new stream for each call means the result holds this event's text alone, even when the same
// layout is used again.
std::string format(PatternLayout& layout, const InternalLoggingEvent& event) {
  std::ostringstream out;
  layout.formatAndAppend(out, event);
  return out.str();
}

// Every test starts and ends with the channel's default flags.
class PatternLayoutTest : public testing::Test {
 protected:
  // Resetting before as well as after protects a test from flags left by code outside this
  // fixture, and protects later tests when one here turns debugging on.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    LogLog::getLogLog()->setQuietMode(false);
    LogLog::getLogLog()->setInternalDebugging(false);
  }
};

// --- Pattern to text, with the diagnostics compiling it reports -----------

struct PatternCase {
  const char* name;
  const char* pattern;
  const char* expected;    // for makeEvent()
  const char* diagnostic;  // what compiling writes to standard error
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a failing row by
// its pattern instead of as raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << "pattern \"" << c.pattern << "\""; }

// The parameter interface is mixed in here because the fixture itself takes no parameter. Both
// TEST_P bodies on this class run once per row of patternCases.
class PatternTable : public PatternLayoutTest, public testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTable, FormatsTheStandardEvent) {
  const PatternCase& c = GetParam();
  std::string text;
  // Compiling the pattern is what reports errors, so the layout has to be constructed inside the
  // captured block; text is declared outside to survive it.
  const auto seen = capture([&] {
    PatternLayout layout(c.pattern);
    text = format(layout, makeEvent());
  });
  EXPECT_EQ(text, c.expected);
  // The whole of standard error is compared, so a second report for the same mistake fails the row
  // just as a missing one does.
  EXPECT_EQ(seen.err, c.diagnostic);
  EXPECT_EQ(seen.out, "");
}

// What a file appender writes for event through layout: the file appenders
// format events before they take their lock, straight into a buffer of the
// logging thread's own, a path of its own through PatternLayout.
std::string throughFileAppender(const std::string& pattern,
                                const std::vector<InternalLoggingEvent>& events) {
  // Declared first, so it is destroyed last, after both the appender and the reading stream are
  // gone.
  sorvane_test::TempDir dir;
  const std::string file = dir.file("out.log");
  {
    sorvane::SharedAppenderPtr appender(new sorvane::FileAppender(file, std::ios::trunc, false));
    // Ownership of the layout passes to the appender, so each call compiles the pattern afresh.
    appender->setLayout(std::unique_ptr<sorvane::Layout>(new PatternLayout(pattern)));
    for (const InternalLoggingEvent& event : events) appender->doAppend(event);
    // Closing comes before the file is read back, so no text is still waiting in a buffer when the
    // comparison is made.
    appender->close();
  }
  std::ifstream in(file);  // text mode: CR LF reads back as a line feed
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(PatternTable, FileAppenderWritesTheSame) {
  const PatternCase& c = GetParam();
  std::string text;
  // The outer capture keeps the diagnostics of faulty patterns out of the test log; their wording
  // is already checked by the stream variant.
  capture([&] { text = throughFileAppender(c.pattern, {makeEvent()}); });
  EXPECT_EQ(text, c.expected);
}

// Widening and cutting in place across the growth of the thread's buffer
// (it starts with 512 bytes), and a second event after it: the same text as
// through a stream.
TEST_F(PatternLayoutTest, FileAppenderWidensAndCutsLongTextAsAStreamDoes) {
  // With 700 characters the message alone exceeds the 512 bytes the buffer starts with, so growth
  // happens in the middle of formatting.
  const InternalLoggingEvent event = makeEvent("a.b", std::string(700, 'x'));
  // For the 700 character message, "%-900m|" adds 200 blanks behind it, "%500.600m|" keeps its
  // last 600 characters, and "%1000c|" puts 997 blanks before "a.b". The patterns with several
  // fields check that widening one leaves the text already written before it alone.
  const char* const patterns[] = {"%-900m|", "%900m|", "%.3m|", "%500.600m|", "%d %-1000p|%m",
                                  "%1000c|", "%-5p %m %5p"};
  for (const char* pattern : patterns) {
    PatternLayout layout(pattern);
    std::ostringstream out;
    layout.formatAndAppend(out, event);
    layout.formatAndAppend(out, event);
    // Both events are compared as one string, so anything the first leaves behind in the buffer
    // would show up in the second.
    EXPECT_EQ(out.str(), throughFileAppender(pattern, {event, event})) << pattern;
  }
}

// Positions in the diagnostics count from one and name the offending character: in "ab%-5.2z|%p"
// the z is the eighth. The maximum is applied before the minimum: "%5.4c|" cuts "app.db.pool" to
// "pool" and adds no blank, although four is below the minimum of five, while "%15.20c|" puts four
// blanks before the eleven characters. In "%5%m" the second percent sign is used up as the unknown
// character, so the m after it is plain text.
const PatternCase patternCases[] = {
    // Literal text and percent signs.
    {"PlainText", "hello, world", "hello, world", ""},
    {"DoublePercent", "100%%", "100%", ""},
    {"DoublePercentBeforeLetter", "%%m", "%m", ""},
    {"LonePercentAtEnd", "abc%", "abc%", ""},
    {"OnlyPercent", "%", "%", ""},
    {"MixedLine", "%p %c - %m%n", "WARN app.db.pool - connection lost\n", ""},

    // Every conversion character.
    {"Message", "%m", "connection lost", ""},
    {"Level", "%p", "WARN", ""},
    {"Thread", "%t", "4242", ""},
    {"Ndc", "[%x]", "[req 7]", ""},
    {"Newline", "a%nb", "a\nb", ""},
    {"File", "%F", "pool.cpp", ""},
    {"Line", "%L", "88", ""},
    {"Location", "%l", "pool.cpp:88", ""},
    {"LoggerName", "%c", "app.db.pool", ""},
    {"UtcTimeDefaultFormat", "%d", "2021-03-04 05:06:07", ""},
    {"UtcTimeEmptyOption", "%d{}", "2021-03-04 05:06:07", ""},
    {"UtcTimeWithMilliseconds", "%d{%H:%M:%S,%q}", "05:06:07,045", ""},
    {"OptionMayHoldPercentSigns", "%d{%%}|%m", "%|connection lost", ""},

    // Widths: pad, align, cut from the front.
    {"LeftAlignPads", "%-5p|", "WARN |", ""},
    {"RightAlignPads", "%5p|", " WARN|", ""},
    {"MaximumCutsTheFront", "%.3p", "ARN", ""},
    {"MinAndMaxPadShortText", "%15.20c|", "    app.db.pool|", ""},
    {"MinAndMaxCutLongText", "%5.4c|", "pool|", ""},
    {"CutTextIsNotPadded", "%-20.4m|", "lost|", ""},
    {"LeftAlignAfterCutIsNotPadded", "%20.4m|", "lost|", ""},
    {"ZeroMinimumNeverPads", "%0m", "connection lost", ""},
    {"ZeroMaximumWritesNothing", "[%.0m]", "[]", ""},
    {"RepeatedHyphen", "%--6p|", "WARN  |", ""},
    {"WidthsOnTime", "%-21.8d|", "05:06:07|", ""},
    {"PercentAfterWidthIsUnknown", "%5%m", "%5%m",
     "sorvane:ERROR Unexpected char [%] at position 3 in conversion patterrn.\n"},

    // Options: only c, d and D read braces.
    {"PrecisionTwo", "%c{2}", "db.pool", ""},
    {"PrecisionOfNonNumberIsWholeName", "%c{x}", "app.db.pool", ""},
    {"MessageLeavesBracesAsText", "%m{5}", "connection lost{5}", ""},
    {"UnclosedBraceIsText", "%c{abc", "app.db.pool{abc",
     "sorvane:ERROR unclosed %c{ in pattern \"%c{abc\"\n"},
    {"UnclosedBraceOnTime", "%d{", "2021-03-04 05:06:07{",
     "sorvane:ERROR unclosed %d{ in pattern \"%d{\"\n"},
    // The rest of the pattern is text: one report, not one per letter.
    {"UnclosedDateFormatIsOneReport", "%d{%Y-%m-%d %H:%M:%S [%t] %m%n",
     "2021-03-04 05:06:07{%Y-%m-%d %H:%M:%S [%t] %m%n",
     "sorvane:ERROR unclosed %d{ in pattern \"%d{%Y-%m-%d %H:%M:%S [%t] %m%n\"\n"},
    {"BracesDoNotNest", "%d{{%Y}}", "{2021}", ""},

    // Patterns ending inside a specifier are written as they stand.
    {"EndsAfterHyphenAndWidth", "abc%-5", "abc%-5", ""},
    {"EndsAfterHyphen", "%-", "%-", ""},
    {"EndsAfterWidth", "%5", "%5", ""},
    {"EndsAfterDot", "%.", "%.", ""},
    {"EndsAfterWidthAndDot", "x%12.", "x%12.", ""},
    {"EndsAfterMaximum", "%.7", "%.7", ""},

    // Unknown conversion characters.
    {"UnknownCharacter", "%z", "%z",
     "sorvane:ERROR Unexpected char [z] at position 2 in conversion patterrn.\n"},
    {"UnknownCharacterKeepsModifiers", "ab%-5.2z|%p", "ab%-5.2z|WARN",
     "sorvane:ERROR Unexpected char [z] at position 8 in conversion patterrn.\n"},
    {"ConversionsAreCaseSensitive", "%M", "%M",
     "sorvane:ERROR Unexpected char [M] at position 2 in conversion patterrn.\n"},
    {"BlankIsNoConversion", "% m", "% m",
     "sorvane:ERROR Unexpected char [ ] at position 2 in conversion patterrn.\n"},

    // A dot without a digit: the text up to the next "%" stays literal.
    {"DotWithoutDigit", "%.x", "%.x",
     "sorvane:ERROR Error occured in position 3.\n Was expecting digit, instead got char \"x\".\n"},
    {"DotWithoutDigitThenMore", "%5.m %m", "%5.m connection lost",
     "sorvane:ERROR Error occured in position 4.\n Was expecting digit, instead got char \"m\".\n"},
    {"DotThenPercent", "%.%m", "%.%m",
     "sorvane:ERROR Error occured in position 3.\n Was expecting digit, instead got char \"%\".\n"},
    {"TwoMistakes", "%q%.-", "%q%.-",
     "sorvane:ERROR Unexpected char [q] at position 2 in conversion patterrn.\n"
     "sorvane:ERROR Error occured in position 5.\n Was expecting digit, instead got char \"-\".\n"},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Patterns, PatternTable, testing::ValuesIn(patternCases),
                         [](const testing::TestParamInfo<PatternCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Logger name precision -------------------------------------------------

TEST_F(PatternLayoutTest, LoggerNamePrecisionKeepsTheLastComponents) {
  // Precision counts components from the right, and an empty one counts too: "a..b" with 2 keeps
  // the empty middle part and "b", giving ".b". Zero, negative and too large numbers all leave the
  // name whole. In the last row the precision is applied first, then "x" is padded to four.
  struct Case {
    const char* logger;
    const char* pattern;
    const char* expected;
  } const cases[] = {
      {"a.b.c", "%c{1}", "c"},
      {"a.b.c", "%c{2}", "b.c"},
      {"a.b.c", "%c{3}", "a.b.c"},
      {"a.b.c", "%c{4}", "a.b.c"},
      {"a.b.c", "%c{0}", "a.b.c"},
      {"a.b.c", "%c{-2}", "a.b.c"},
      {"a.b.c", "%c{ 2}", "b.c"},                      // leading blanks are skipped, as atoi does
      {"a.b.c", "%c{2x}", "b.c"},                      // and trailing junk ignored
      {"a.b.c", "%c{99999999999999999999}", "a.b.c"},  // beyond int: the whole name
      {"a.b.", "%c{1}", "b."},                         // a dot at the end is no separator
      {"a..b", "%c{2}", ".b"},
      {".a", "%c{1}", "a"},
      {".", "%c{1}", "."},
      {"plain", "%c{1}", "plain"},
      {"", "%c{1}", ""},
      {"root.x", "%-4c{1}|", "x   |"},  // the option comes after the conversion character
  };
  for (const auto& c : cases) {
    PatternLayout layout(c.pattern);
    // A row without a precision effect still goes through the same check, and the message names
    // both logger and pattern because neither identifies a row by itself.
    EXPECT_EQ(format(layout, makeEvent(c.logger)), c.expected) << c.logger << " with " << c.pattern;
  }
}

TEST_F(PatternLayoutTest, LongLoggerNameIsCutToItsLastCharacters) {
  PatternLayout layout("%10.20c|");
  // The name has 33 characters, so a maximum of 20 drops the first 13, "com.example.s". Unlike a
  // precision in braces, the cut takes no notice of dots.
  EXPECT_EQ(format(layout, makeEvent("com.example.service.database.pool")),
            "ervice.database.pool|");
  // Three characters are under the minimum of ten, so seven blanks go in front.
  EXPECT_EQ(format(layout, makeEvent("a.b")), "       a.b|");
}

// --- Location fields -------------------------------------------------------

TEST_F(PatternLayoutTest, LocationFieldsOfEventsWithAndWithoutLocation) {
  struct Case {
    const char* file;
    int line;
    const char* expected;  // of "[%F][%L][%l]"
  } const cases[] = {
      {"pool.cpp", 88, "[pool.cpp][88][pool.cpp:88]"},
      {"", -1, "[][][:]"},
      {"pool.cpp", -1, "[pool.cpp][][pool.cpp:-1]"},
      {"", 12, "[][12][:]"},
      {"x.cpp", 0, "[x.cpp][0][x.cpp:0]"},
  };
  // Both with and without widths, so that the direct and the measured path
  // are each checked.
  PatternLayout plain("[%F][%L][%l]");
  // The maximum is far longer than any text in the table, so it cuts nothing and the expected text
  // is shared with the plain layout.
  PatternLayout measured("[%.65535F][%.65535L][%.65535l]");
  for (const auto& c : cases) {
    const InternalLoggingEvent event = makeEvent("x", "m", c.file, c.line);
    EXPECT_EQ(format(plain, event), c.expected) << c.file << ":" << c.line;
    EXPECT_EQ(format(measured, event), c.expected) << c.file << ":" << c.line;
  }
}

// --- Local time ------------------------------------------------------------

TEST_F(PatternLayoutTest, UpperCaseDIsLocalTime) {
  // The time zone of the machine is not known here, so the expected text is computed by the time
  // class and not written out. Both "%D" and "%D{}" must fall back to the same default format.
  const struct {
    const char* pattern;
    const char* timeFormat;
  } cases[] = {
      {"%D", "%Y-%m-%d %H:%M:%S"},
      {"%D{}", "%Y-%m-%d %H:%M:%S"},
      {"%D{%H:%M:%S,%q}", "%H:%M:%S,%q"},
  };
  for (const auto& c : cases) {
    PatternLayout layout(c.pattern);
    EXPECT_EQ(format(layout, makeEvent()), someTime.getFormattedTime(c.timeFormat, false))
        << c.pattern;
  }
}

// --- Direct and measured paths agree ---------------------------------------

TEST_F(PatternLayoutTest, WritingDirectlyAndMeasuringGiveTheSameText) {
  // ".65535" forces the measured path without changing any text here.
  const char* const conversions[] = {"c", "c{2}", "d", "D{%H,%q}", "F", "L",
                                     "l", "m",    "n", "p",        "t", "x"};
  const InternalLoggingEvent event = makeEvent();
  for (const char* conversion : conversions) {
    // The option in a conversion such as "c{2}" has to follow the letter, so the modifier is put
    // in front of the whole string, giving "%.65535c{2}". The angle brackets make a stray blank at
    // either end visible.
    PatternLayout direct(std::string("<%") + conversion + ">");
    PatternLayout measured(std::string("<%.65535") + conversion + ">");
    EXPECT_EQ(format(direct, event), format(measured, event)) << conversion;
  }
}

TEST_F(PatternLayoutTest, LiveEventFillsThreadAndContextOnEitherPath) {
  // The context belongs to the running thread and may still hold entries from an earlier test;
  // without clearing it, %x could print more than "job".
  sorvane::getNDC().remove();
  sorvane::getNDC().push("job");
  PatternLayout direct("%t|%x");
  // A minimum of one pads nothing, as both texts are at least one character long, so the two
  // layouts must agree.
  PatternLayout measured("%1t|%1x");
  // Each layout gets an event of its own: if formatting stores the thread or context in the event,
  // the second check would otherwise see values filled in by the first.
  InternalLoggingEvent first("svc", sorvane::INFO_LOG_LEVEL, "m", nullptr, -1);
  InternalLoggingEvent second("svc", sorvane::INFO_LOG_LEVEL, "m", nullptr, -1);
  const std::string expected = sorvane::thread::getCurrentThreadName() + "|job";
  EXPECT_EQ(format(direct, first), expected);
  EXPECT_EQ(format(measured, second), expected);
  // Leaves no "job" entry behind for tests that run later on this thread.
  sorvane::getNDC().remove();
}

// --- Width limits ----------------------------------------------------------

TEST_F(PatternLayoutTest, HugeWidthsAreHeldAt65535) {
  // The width has more digits than any built-in integer can hold. Held at 65535, it leaves 65520
  // blanks before the 15 characters of the message.
  const std::string message = "connection lost";
  PatternLayout wide("%99999999999999999999999m|");
  const std::string padded = format(wide, makeEvent("x", message));
  EXPECT_EQ(padded, std::string(65535 - message.size(), ' ') + message + "|");

  const std::string longMessage = "start" + std::string(70000, '.') + "end";
  // The number equals 1000 times 2 to the 32nd plus 999, so a parser that wrapped at 32 bits would
  // cut to 999 characters. The message has 70008 characters, and the last 65535 of them must
  // remain.
  PatternLayout narrow("%.4294967296999m");
  EXPECT_EQ(format(narrow, makeEvent("x", longMessage)),
            longMessage.substr(longMessage.size() - 65535));

  // A long minimum wider than the cap still pads only to the cap.
  PatternLayout leftWide("%-70000m|");
  // One character of message and 65534 blanks make up the capped width.
  const std::string left = format(leftWide, makeEvent("x", "m"));
  EXPECT_EQ(left, "m" + std::string(65534, ' ') + "|");
}

TEST_F(PatternLayoutTest, LoggerConverterDescribesItsWidthsAtDebugLevel) {
  // A minimum that is not given reads -1 and a maximum that is not given reads 2147483647, which
  // is distinct from an explicit zero as in "%.0c". The last row shows that the description holds
  // the capped width, not the one written.
  struct Case {
    const char* pattern;
    const char* description;
  } const cases[] = {
      {"%c", "min=-1, max=2147483647, leftAlign=false"},
      {"%-7.30c{1}", "min=7, max=30, leftAlign=true"},
      {"%.0c", "min=-1, max=0, leftAlign=false"},
      {"%123456789c", "min=65535, max=2147483647, leftAlign=false"},
  };
  // Has to be on before the layouts are built, since the description is written during
  // construction and not while formatting.
  LogLog::getLogLog()->setInternalDebugging(true);
  for (const auto& c : cases) {
    const auto seen = capture([&] { PatternLayout layout(c.pattern); });
    // The debug text goes to standard output in two lines, each with its own prefix, while
    // standard error stays empty.
    EXPECT_EQ(seen.out, std::string("sorvane: LOGGER converter.\nsorvane: ") + c.description + "\n")
        << c.pattern;
    EXPECT_EQ(seen.err, "") << c.pattern;
  }
  // Other converters report nothing.
  const auto quiet = capture([] { PatternLayout layout("%d %m %-5p %x"); });
  EXPECT_EQ(quiet.out, "");
}

// --- Empty pattern and properties ------------------------------------------

TEST_F(PatternLayoutTest, EmptyPatternWritesTheBareMessage) {
  std::string first;
  std::string second;
  // Two events are formatted but one warning is expected, so the warning belongs to construction.
  // The pattern reads back as empty even though the bare message is written, without a line feed.
  const auto seen = capture([&] {
    PatternLayout layout("");
    first = format(layout, makeEvent("x", "one"));
    second = format(layout, makeEvent("x", "two"));
    EXPECT_EQ(layout.getPattern(), "");
  });
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two");
  EXPECT_EQ(seen.err, "sorvane:WARN PatternLayout pattern is empty.  Using default...\n");
}

TEST_F(PatternLayoutTest, PatternFromProperties) {
  const std::string deprecated =
      "sorvane:WARN PatternLayout- the \"Pattern\" property has been deprecated.  Use "
      "\"ConversionPattern\" instead.\n";
  const std::string empty = "sorvane:WARN PatternLayout pattern is empty.  Using default...\n";
  struct Case {
    const char* conversionPattern;  // null: no such key
    const char* deprecatedPattern;  // null: no such key
    const char* expectedPattern;
    // When both kinds of warning occur, the deprecation comes first. An empty "ConversionPattern"
    // still wins over a filled "Pattern", as the last row shows.
    std::string diagnostic;
  } const cases[] = {
      {"%p: %m", nullptr, "%p: %m", ""},
      {nullptr, "[%p]", "[%p]", deprecated},
      {"%p: %m", "[%p]", "%p: %m", deprecated},  // warned even when unused
      {"", nullptr, "", empty},
      {"", "[%p]", "", deprecated + empty},
  };
  for (const auto& c : cases) {
    Properties properties;
    properties.setProperty("layout", "sorvane::PatternLayout");  // unrelated keys are ignored
    // A null leaves the key out altogether, which differs from setting it to an empty string: the
    // first falls back to "Pattern", the second does not.
    if (c.conversionPattern != nullptr)
      properties.setProperty("ConversionPattern", c.conversionPattern);
    if (c.deprecatedPattern != nullptr) properties.setProperty("Pattern", c.deprecatedPattern);
    std::string pattern;
    std::string text;
    const auto seen = capture([&] {
      PatternLayout layout(properties);
      pattern = layout.getPattern();
      text = format(layout, makeEvent());
    });
    std::string expectedText;
    // The expected text comes from the constructor that takes a string, so both ways of building a
    // layout are held to the same result. The capture swallows the warning an empty pattern causes
    // here too.
    capture([&] {
      PatternLayout reference(c.expectedPattern);
      expectedText = format(reference, makeEvent());
    });
    EXPECT_EQ(pattern, c.expectedPattern);
    EXPECT_EQ(text, expectedText);
    EXPECT_EQ(seen.err, c.diagnostic);
  }
}

TEST_F(PatternLayoutTest, PropertiesWithoutAPatternThrow) {
  Properties properties;
  // Differs from the real key in case alone, so a lookup that ignored case would find "%m" and
  // reach the FAIL below.
  properties.setProperty("conversionpattern", "%m");  // keys are case-sensitive
  try {
    PatternLayout layout(properties);
    FAIL() << "constructed without a pattern";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ConversionPattern not specified in properties");
  }
}

// --- Reuse and allocation --------------------------------------------------

TEST_F(PatternLayoutTest, OneLayoutFormatsManyEvents) {
  // "WARN" is padded to six characters, which is why two blanks stand before the logger name. Both
  // events share the stream and the layout, so state kept from the first would spoil the second
  // line.
  PatternLayout layout("%-6p%c{1}: %m%n");
  std::ostringstream out;
  layout.formatAndAppend(out, makeEvent("a.b", "first"));
  layout.formatAndAppend(out, makeEvent("c.d", "second"));
  EXPECT_EQ(out.str(), "WARN  b: first\nWARN  d: second\n");
}
}  // namespace
