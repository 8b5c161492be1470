/*
 * Checks how Properties turns text into key and value entries, and how the string helpers for
 * case, splitting and numbers behave at their edges. Single-line syntax is covered by a table of
 * LineCase rows, each run as its own PropertiesLine test through read(). Further tests cover
 * several lines, lookups, copies, prefixes, files, streams that cannot be read and overlong or
 * binary input. What is stored is found with exists() and size() where an empty value could be
 * mistaken for a missing one.
 */
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/stringhelper.h>

#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "testing_support.h"

using sorvane::helpers::Properties;

namespace {

// The stream is gone when this returns, so the constructor has to read the whole text at once.
Properties read(const std::string& text) {
  std::istringstream in(text);
  return Properties(in);
}

std::vector<std::string> keys(const Properties& p) { return p.propertyNames(); }

// One line of input and the single entry it must give (or none).
struct LineCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ from the other rows.
  const char* name;
  std::string line;
  // When false, key and value are not looked at and the line must leave no entry.
  bool stored;
  std::string key;
  std::string value;
};

class PropertiesLine : public testing::TestWithParam<LineCase> {};

TEST_P(PropertiesLine, ReadsExactlyOneEntryOrNone) {
  const LineCase& c = GetParam();
  Properties p = read(c.line);
  if (!c.stored) {
    EXPECT_EQ(p.size(), 0u);
    return;
  }
  ASSERT_EQ(p.size(), 1u);
  // Needed beside the value check: getProperty() gives an empty string for an absent key, so the
  // EmptyValue row would pass on the value alone.
  EXPECT_TRUE(p.exists(c.key));
  EXPECT_EQ(p.getProperty(c.key), c.value);
}

// The row with NUL bytes passes explicit lengths, since a string built from the bare literal would
// stop at the first NUL. Its line has 8 characters: three for the key, the equals sign, three for
// the value and the newline.
INSTANTIATE_TEST_SUITE_P(
    Syntax, PropertiesLine,
    testing::Values(
        LineCase{"CommentInColumnOne", "#a=b\n", false, "", ""},
        LineCase{"BlankBeforeHashIsAKey", " #a=b\n", true, " #a", "b"},
        LineCase{"NothingTrimmed", "a = b\n", true, "a ", " b"},
        LineCase{"FirstEqualsSplits", "a=b=c\n", true, "a", "b=c"},
        LineCase{"EmptyKey", "=x\n", true, "", "x"},
        LineCase{"EmptyValue", "k=\n", true, "k", ""},
        LineCase{"NoEquals", "just words\n", false, "", ""},
        LineCase{"EmptyLine", "\n", false, "", ""},
        LineCase{"CarriageReturnRemoved", "k=v\r\n", true, "k", "v"},
        LineCase{"OnlyOneCarriageReturnRemoved", "k=v\r\r\n", true, "k", "v\r"},
        LineCase{"NoFinalNewline", "k=v", true, "k", "v"},
        LineCase{"NulBytesKept", std::string("k\0x=v\0w\n", 8), true, std::string("k\0x", 3),
                 std::string("v\0w", 3)}),
    [](const testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

TEST(Properties, ExampleFileInKeyOrder) {
  Properties p = read(
      "# root\n"
      "sorvane.rootLogger=DEBUG, A1\n"
      "sorvane.appender.A1=sorvane::ConsoleAppender\n");
  // Names come back sorted, so the appender is listed first although its line comes second in the
  // text.
  EXPECT_EQ(keys(p), (std::vector<std::string>{"sorvane.appender.A1", "sorvane.rootLogger"}));
  EXPECT_EQ(p.getProperty("sorvane.rootLogger"), "DEBUG, A1");
  EXPECT_EQ(p.getProperty("sorvane.appender.A1"), "sorvane::ConsoleAppender");
}

TEST(Properties, LaterLineReplacesEarlier) {
  Properties p = read("k=1\nother=x\nk=2\n");
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ(p.getProperty("k"), "2");
}

TEST(Properties, GetPropertyWithAndWithoutDefault) {
  Properties p = read("empty=\n");
  EXPECT_EQ(p.getProperty("absent"), "");
  EXPECT_EQ(p.getProperty("absent", "fallback"), "fallback");
  // A key that is present with an empty value wins over the default, which stands in just for a
  // missing key.
  EXPECT_EQ(p.getProperty("empty", "fallback"), "");
}

TEST(Properties, SetRemoveAndCopy) {
  Properties p;
  p.setProperty("a", "1");
  p.setProperty("a", "2");
  EXPECT_FALSE(p.removeProperty("absent"));
  Properties copy(p);
  Properties assigned;
  assigned = p;
  // Self-assignment must leave the contents alone. The check on "a" below would show an emptied
  // object.
  assigned = assigned;
  // Removing the entry from p after copying shows that copy and assigned hold entries of their
  // own.
  EXPECT_TRUE(p.removeProperty("a"));
  EXPECT_EQ(p.size(), 0u);
  EXPECT_EQ(copy.getProperty("a"), "2");
  EXPECT_EQ(assigned.getProperty("a"), "2");
}

// The prefix must stand at the start of a key, so "mylogger.x" is left out although it contains
// "logger.". A key equal to the prefix is kept under the empty name.
TEST(Properties, SubsetCutsThePrefix) {
  Properties p;
  p.setProperty("logger.a.b", "1");
  p.setProperty("logger.", "2");
  p.setProperty("mylogger.x", "3");
  Properties subset = p.getPropertySubset("logger.");
  EXPECT_EQ(keys(subset), (std::vector<std::string>{"", "a.b"}));
  EXPECT_EQ(subset.getProperty(""), "2");
  EXPECT_EQ(subset.getProperty("a.b"), "1");
}

TEST(Properties, FromFileNames) {
  sorvane_test::TempDir dir;
  // An explicit std::string selects the constructor that takes a file name. An empty name gives no
  // entries, just as a missing file does.
  EXPECT_EQ(Properties(std::string()).size(), 0u);
  EXPECT_EQ(Properties(dir.file("missing.properties")).size(), 0u);
  EXPECT_EQ(Properties(dir.path().string()).size(), 0u);  // a folder reads as nothing
  Properties p(dir.write("app.properties", "a=1\r\nb=2\r\n"));
  EXPECT_EQ(p.getProperty("a"), "1");
  EXPECT_EQ(p.getProperty("b"), "2");
}

TEST(Properties, StreamNotGoodReadsNothing) {
  std::istringstream failed("a=1\n");
  // The text holds a valid entry, so a size of zero shows that the state of the stream was
  // respected.
  failed.setstate(std::ios::failbit);
  EXPECT_EQ(Properties(failed).size(), 0u);
  std::istringstream empty("");
  EXPECT_EQ(Properties(empty).size(), 0u);
}

TEST(Properties, OverlongLineKeepsItsFirst2047CharactersAndSkipsTheRest) {
  const std::string value(3000, 'v');
  Properties p = read("long=" + value + "=tail=x\nnext=1\n");
  // The limit covers the whole line, key included. "long=" takes 5 of the 2047 characters, which
  // leaves 2042 for the value.
  EXPECT_EQ(p.getProperty("long"), value.substr(0, 2047 - 5));
  EXPECT_FALSE(p.exists("tail"));  // the remainder is not read as a line
  EXPECT_EQ(p.getProperty("next"), "1");
  EXPECT_EQ(p.size(), 2u);
}

// The newline put before "last=ok" ends the junk, so that entry starts a fresh line. Finding it
// shows that no byte in between stopped the reading early.
TEST(Properties, BinaryJunkEndsAtEndOfInput) {
  std::string junk;
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    junk += static_cast<char>(state >> 24);
  }
  junk += "\nlast=ok";  // no final newline
  Properties p = read(junk);
  EXPECT_EQ(p.getProperty("last"), "ok");
}

TEST(StringHelpers, CaseMappingChangesOnlyAsciiLetters) {
  using sorvane::helpers::toLower;
  using sorvane::helpers::toUpper;
  EXPECT_EQ(toUpper("Debug"), "DEBUG");
  EXPECT_EQ(toLower("DeBuG"), "debug");
  // In Latin-1 the bytes E9 and C9 are the lower and upper case of one accented letter. A mapping
  // that followed such a locale would swap them, so they have to come back unchanged.
  const std::string other("1 _-\xe9\xc9\x80\xff", 8);
  EXPECT_EQ(toUpper(other), other);
  EXPECT_EQ(toLower(other), other);
}

TEST(StringHelpers, SplitTokens) {
  struct Case {
    std::string input;
    bool collapse;
    std::vector<std::string> tokens;
  };
  // A separator closes a token, and text after the last separator is added only if it is not
  // empty. Thus ",A," gives "" and "A" but nothing at the end. With collapse on, a run of
  // separators counts as one: ",,," closes a single empty token instead of three.
  const Case cases[] = {
      {"A,,B", true, {"A", "B"}},
      {",A,", true, {"", "A"}},
      {"A,", true, {"A"}},
      {"", true, {}},
      {"A,,B", false, {"A", "", "B"}},
      {"DEBUG, A1", true, {"DEBUG", " A1"}},
      {",,,", true, {""}},
      {",,,", false, {"", "", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tokens;
    sorvane::helpers::splitTokens(c.input, ',', tokens, c.collapse);
    EXPECT_EQ(tokens, c.tokens) << "input '" << c.input << "' collapse " << c.collapse;
  }
  // New tokens go behind what the container already holds, and a std::list works as well as a
  // vector.
  std::list<std::string> appended{"first"};
  sorvane::helpers::splitTokens("x;y", ';', appended, true);
  EXPECT_EQ(appended, (std::list<std::string>{"first", "x", "y"}));
}

TEST(StringHelpers, IntegerToString) {
  using sorvane::helpers::integerToString;
  EXPECT_EQ(integerToString(0), "0");
  EXPECT_EQ(integerToString(42), "42");
  EXPECT_EQ(integerToString(-1), "-1");
  EXPECT_EQ(integerToString(2147483647), "2147483647");
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int. The value matters
  // because its positive counterpart cannot be held in an int either.
  EXPECT_EQ(integerToString(-2147483647 - 1), "-2147483648");
}

}  // namespace
