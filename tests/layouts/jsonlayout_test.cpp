/*
 * Formats log events through JsonLayout and checks the text, either literally or by reading it
 * back with nlohmann::json. Most events carry a fixed time and thread, so whole lines can be
 * compared as literals, while key order, which a parser would hide, is checked only on raw text.
 * The mapped diagnostic context is shared state that outlives a test, so the fixture empties it on
 * both sides of each one. The later tests feed in awkward bytes and extreme times, and expect one
 * parseable line each time.
 */
#include <gtest/gtest.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/jsonlayout.h>
#include <sorvane/mdc.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/loggingevent.h>

#include <climits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "testing_support.h"

using sorvane::JsonLayout;
using sorvane::spi::InternalLoggingEvent;

namespace {

// The UTF-8 bytes of U+FFFD, the replacement character, which the expected strings below use in
// place of malformed input.
const std::string fffd = "\xEF\xBF\xBD";

// 2021-03-04 05:06:07.045123 UTC.
InternalLoggingEvent rebuilt(const std::string& message, const std::string& ndc = "",
                             const std::string& file = "pool.cpp", int line = 88) {
  // Passing thread, time and context explicitly keeps the result independent of the running thread
  // and clock, which the literal comparisons rely on.
  return InternalLoggingEvent("app.db", sorvane::WARN_LOG_LEVEL, ndc, message, "4242",
                              sorvane::helpers::Time(1614834367, 45123), file, line);
}

std::string format(JsonLayout& layout, const InternalLoggingEvent& event) {
  std::ostringstream out;
  layout.formatAndAppend(out, event);
  return out.str();
}

// The one object of a line that must end in its only line feed.
nlohmann::json parseLine(const std::string& line) {
  // An empty line needs its own check: find would return npos and size() - 1 wraps to the same
  // value, so the next comparison would pass. These are EXPECT checks because ASSERT macros cannot
  // be used in a function that returns a value. Malformed text makes parse throw, which fails the
  // test.
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  return nlohmann::json::parse(line);
}

// Comparing whole sets catches an unexpected extra key as well as a missing one, but says nothing
// about order.
std::set<std::string> keysOf(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

class JsonLayoutTest : public testing::Test {
 protected:
  void SetUp() override { sorvane::getMDC().clear(); }
  void TearDown() override { sorvane::getMDC().clear(); }
};

TEST_F(JsonLayoutTest, WritesTheFixedKeysInOrder) {
  JsonLayout layout;
  EXPECT_EQ(format(layout, rebuilt("connection lost")),
            "{\"time\":\"2021-03-04T05:06:07.045123Z\",\"level\":\"WARN\",\"logger\":\"app.db\","
            "\"thread\":\"4242\",\"message\":\"connection lost\"}\n");
}

TEST_F(JsonLayoutTest, AddsNdcAndLocationWhenThereAreAny) {
  JsonLayout layout(true);
  EXPECT_EQ(format(layout, rebuilt("m", "req 7")),
            "{\"time\":\"2021-03-04T05:06:07.045123Z\",\"level\":\"WARN\",\"logger\":\"app.db\","
            "\"thread\":\"4242\",\"message\":\"m\",\"ndc\":\"req 7\",\"file\":\"pool.cpp\","
            "\"line\":88}\n");
  // An empty file name and line -1 still produce a "line" key. Were it missing, operator[] would
  // give null, which differs from -1.
  EXPECT_EQ(parseLine(format(layout, rebuilt("m", "", "", -1)))["line"], -1);
}

TEST_F(JsonLayoutTest, WritesTheCapturedMdcAsAnObject) {
  sorvane::getMDC().put("user", "ada \"the\" first");
  sorvane::getMDC().put("request", "r-1");
  const InternalLoggingEvent live("app", sorvane::INFO_LOG_LEVEL, "m", nullptr, -1);
  // Clearing the context before formatting proves that the values come from the event, which took
  // them earlier, and not from the context at the time of writing.
  sorvane::getMDC().clear();
  JsonLayout layout;
  const std::string line = format(layout, live);
  // The search starts at the message because a live event's time and thread vary from run to run.
  // The closing "}}\n" pins mdc as the last key, and request is expected before user although it
  // was put second.
  EXPECT_NE(line.find(",\"message\":\"m\",\"mdc\":{\"request\":\"r-1\","
                      "\"user\":\"ada \\\"the\\\" first\"}}\n"),
            std::string::npos)
      << line;
  const nlohmann::json parsed = parseLine(line);
  EXPECT_EQ(keysOf(parsed),
            (std::set<std::string>{"time", "level", "logger", "thread", "message", "mdc"}));
  EXPECT_EQ(parsed["mdc"]["user"], "ada \"the\" first");
  EXPECT_EQ(parsed["thread"], live.getThread());
}

TEST_F(JsonLayoutTest, ARebuiltEventHasNoMdcKey) {
  // The context is filled on purpose: an event built from explicit parts must not pick up the
  // current thread's values.
  sorvane::getMDC().put("user", "ada");
  JsonLayout layout;
  EXPECT_EQ(keysOf(parseLine(format(layout, rebuilt("m")))),
            (std::set<std::string>{"time", "level", "logger", "thread", "message"}));
}

TEST_F(JsonLayoutTest, ConfiguredThroughItsFactory) {
  sorvane::spi::LayoutFactory* factory =
      sorvane::spi::getLayoutFactoryRegistry().get("sorvane::JsonLayout");
  // This has to be an ASSERT, since the pointer is dereferenced straight afterwards.
  ASSERT_NE(factory, nullptr);
  std::unique_ptr<sorvane::Layout> plain = factory->makeObject(sorvane_test::props({}));
  std::unique_ptr<sorvane::Layout> located =
      factory->makeObject(sorvane_test::props({{"IncludeLocation", "TRUE"}}));
  // A cast to a reference throws std::bad_cast if the factory made another kind of layout, so
  // these lines check the type as well as the flag.
  EXPECT_FALSE(dynamic_cast<JsonLayout&>(*plain).getIncludeLocation());
  EXPECT_TRUE(dynamic_cast<JsonLayout&>(*located).getIncludeLocation());
  std::ostringstream out;
  located->formatAndAppend(out, rebuilt("m"));
  EXPECT_EQ(parseLine(out.str())["file"], "pool.cpp");
}

// --- Hostile messages: each line is valid JSON and gives the message back --

struct HostileCase {
  // Becomes the test's name suffix, so it must be unique and made of characters GoogleTest accepts
  // there, with no spaces or dashes.
  const char* name;
  std::string message;
  std::string decoded;  // what a JSON parser reads back
};

class JsonHostileMessages : public testing::TestWithParam<HostileCase> {};

// The same text goes in as logger, ndc, message, thread and file, so each string field has to be
// escaped, not just the message. parseLine also rejects a raw line feed left inside the line.
TEST_P(JsonHostileMessages, RoundTripThroughAJsonParser) {
  JsonLayout layout(true);
  const InternalLoggingEvent event = InternalLoggingEvent(
      GetParam().message, sorvane::ERROR_LOG_LEVEL, GetParam().message, GetParam().message,
      GetParam().message, sorvane::helpers::Time(1614834367, 45123), GetParam().message, 7);
  const nlohmann::json parsed = parseLine(format(layout, event));
  for (const char* key : {"logger", "ndc", "message", "thread", "file"}) {
    EXPECT_EQ(parsed[key].get<std::string>(), GetParam().decoded) << key;
  }
}

// Gives the 31 characters 0x01 to 0x1F and then 0x7F. Zero is left to the Nul case, which needs an
// explicit length because a plain literal would end at its first zero byte.
std::string allControls() {
  std::string text;
  for (int c = 1; c < 0x20; ++c) text += static_cast<char>(c);
  return text + "\x7F";
}

// Well-formed text must come back unchanged. In malformed text, a sequence cut short counts as one
// error: E2 82 at the end gives one replacement. Bytes that cannot start or continue a valid
// sequence count singly: ED A0 80 gives three, because A0 may not follow ED. After an error,
// reading resumes at the next possible lead byte, so E2 82 E2 82 AC gives one replacement and then
// the intact euro sign.
INSTANTIATE_TEST_SUITE_P(
    Messages, JsonHostileMessages,
    testing::Values(
        HostileCase{"Quotes", "say \"hi\" 'there'", "say \"hi\" 'there'"},
        HostileCase{"Backslashes", "C:\\dir\\ and \\u0041 and \\\"",
                    "C:\\dir\\ and \\u0041 and \\\""},
        HostileCase{"Nul", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        HostileCase{"Controls", allControls(), allControls()},
        HostileCase{"LineBreaks", "one\ntwo\r\nthree\u2028four", "one\ntwo\r\nthree\u2028four"},
        HostileCase{"C1Controls", "\xC2\x80\xC2\x9F\xC2\xA0", "\xC2\x80\xC2\x9F\xC2\xA0"},
        HostileCase{"ValidMultibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        HostileCase{"JsonLookalike", "\"},{\"level\":\"FATAL", "\"},{\"level\":\"FATAL"},
        HostileCase{"StrayContinuation", "a\x80z", "a" + fffd + "z"},
        HostileCase{"NeverUsedBytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
        HostileCase{"OverlongSlash", "\xC0\xAF", fffd + fffd},
        HostileCase{"OverlongThreeBytes", "\xE0\x80\xAF", fffd + fffd + fffd},
        HostileCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},
        HostileCase{"Surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        HostileCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        HostileCase{"TruncatedAtTheEnd", "ok\xE2\x82", "ok" + fffd},
        HostileCase{"TruncatedFourBytes", "\xF0\x9F\x98", fffd},
        HostileCase{"TruncatedThenAscii",
                    "\xF0\x9F"
                    "x\xE2y",
                    fffd + "x" + fffd + "y"},
        HostileCase{"TruncatedThenLead", "\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
        HostileCase{"HundredKiB", std::string(100 * 1024, 'x') + "\"\\\n",
                    std::string(100 * 1024, 'x') + "\"\\\n"},
        HostileCase{"HundredKiBInvalid", std::string(100 * 1024, '\xFF'),
                    [] {
                      std::string all;
                      // The replacement is three bytes long, so the repeat constructor for a
                      // single char cannot build this string. Each 0xFF yields its own
                      // replacement, 307200 bytes in all.
                      for (int i = 0; i < 100 * 1024; ++i) all += fffd;
                      return all;
                    }()}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// --- Times a layout cannot take as given ---------------------------------

// Microseconds of any value (a peer's record carries any 32-bit number) are
// carried into the seconds; seconds beyond the years four digits can show
// are held to those years. Where long is 64 bits a Time can hold both
// extremes at once; the carry must not overflow then.
TEST(JsonLayoutTimes, AreNormalisedAndHeldToFourDigitYears) {
  struct Case {
    long seconds;
    long micros;
    const char* written;
  };
  // Negative microseconds borrow from the seconds: -5 turns :07 into :06.999995. The lowest 32-bit
  // value is -2148 s plus 516352 us, and 05:06:07 less 35 min 48 s is 04:30:19. The limits lie one
  // day inside the years 0 and 9999. In the last row the seconds alone are exactly at the upper
  // limit, and the carried second pushes them over it.
  const Case cases[] = {
      {1614834367, -5, "2021-03-04T05:06:06.999995Z"},
      {1614834367, 1500000, "2021-03-04T05:06:08.500000Z"},
      {1614834367, -2147483647L - 1, "2021-03-04T04:30:19.516352Z"},
#if LONG_MAX > 2147483647L
      {LONG_MIN, LONG_MIN, "0000-01-02T00:00:00.000000Z"},
      {LONG_MAX, LONG_MAX, "9999-12-30T23:59:59.999999Z"},
      {253402214399L, 1000000, "9999-12-30T23:59:59.999999Z"},
#endif
  };
  JsonLayout layout;
  for (const Case& c : cases) {
    const InternalLoggingEvent event("app", sorvane::INFO_LOG_LEVEL, "", "m", "1",
                                     sorvane::helpers::Time(c.seconds, c.micros), "", -1);
    EXPECT_EQ(parseLine(format(layout, event))["time"], c.written)
        << c.seconds << " s " << c.micros << " us";
  }
}

}  // namespace
