/*
 * Checks the conversion between numeric log levels and their names in both directions, first with
 * the built-in names and then with functions pushed by the caller. The built-ins answer first, and
 * a pushed function is asked only about what they do not know. A pushed function declines by
 * returning an empty string or NOT_SET_LOG_LEVEL, and when nothing answers the result is "UNKNOWN"
 * or -1.
 */
#include <sorvane/loglevel.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using sorvane::getLogLevelManager;
using sorvane::LogLevel;

namespace {

TEST(LogLevelManager, ToStringOfEachValue) {
  // Only exact values have names. 500 lies between TRACE (0) and DEBUG (10000) but is not rounded
  // to either, and 60001 is not taken for OFF.
  const std::pair<LogLevel, const char*> cases[] = {
      {60000, "OFF"},   {50000, "FATAL"}, {40000, "ERROR"},  {30000, "WARN"},
      {20000, "INFO"},  {10000, "DEBUG"}, {0, "TRACE"},      {sorvane::ALL_LOG_LEVEL, "TRACE"},
      {-1, "NOTSET"},   {500, "UNKNOWN"}, {-2, "UNKNOWN"},   {60001, "UNKNOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getLogLevelManager().toString(c.first), c.second) << c.first;
  }
}

TEST(LogLevelManager, FromStringIgnoresCaseButNotBlanks) {
  // The whole string has to match, so one blank on either side gives -1. "NOTSET" gives -1 as
  // well, so the result alone does not tell it from an unknown name.
  const std::pair<const char*, LogLevel> cases[] = {
      {"debug", 10000}, {"Debug", 10000}, {"DEBUG", 10000}, {"all", 0},      {"TRACE", 0},
      {"info", 20000},  {"Warn", 30000},  {"error", 40000}, {"FATAL", 50000}, {"off", 60000},
      {"", -1},         {" DEBUG", -1},   {"DEBUG ", -1},   {"NOTSET", -1},  {"verbose", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getLogLevelManager().fromString(c.first), c.second) << "'" << c.first << "'";
  }
}

std::string nameForFiveHundred(LogLevel level) {
  if (level == 500) return "CHATTY";
  if (level == 10000) return "NOT_DEBUG";  // must never be asked, the built-in answers first
  return "";
}

LogLevel levelOfChatty(const std::string& name) {
  if (name == "CHATTY") return 500;
  if (name == "INFO") return 1;  // never asked: INFO is a built-in name
  return sorvane::NOT_SET_LOG_LEVEL;
}

std::string nameForSixHundred(LogLevel level) { return level == 600 ? "SIX" : ""; }

TEST(LogLevelManager, PushedMethodsAddNamesButNeverOverrideBuiltIns) {
  // A private manager, so that the process-wide one stays as other tests expect.
  sorvane::LogLevelManager manager;
  manager.pushToStringMethod(nameForFiveHundred);
  // 600 reaches this second function because the first returns an empty string for it. 700 is
  // declined by both and ends as "UNKNOWN".
  manager.pushToStringMethod(nameForSixHundred);
  manager.pushFromStringMethod(levelOfChatty);
  EXPECT_EQ(manager.toString(500), "CHATTY");
  EXPECT_EQ(manager.toString(600), "SIX");
  EXPECT_EQ(manager.toString(10000), "DEBUG");
  EXPECT_EQ(manager.toString(700), "UNKNOWN");
  EXPECT_EQ(manager.fromString("CHATTY"), 500);
  EXPECT_EQ(manager.fromString("info"), 20000);
  EXPECT_EQ(manager.fromString("INFO"), 20000);
}

TEST(LogLevelManager, ConversionsRunWhilePushesHappen) {
  sorvane::LogLevelManager manager;
  std::vector<std::thread> readers;
  // The readers convert while 200 functions are being added. 10000 has to read "DEBUG" throughout,
  // but 600 may give either "UNKNOWN" or "SIX" depending on timing, so its result is checked only
  // after the joins.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&manager] {
      for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(manager.toString(10000), "DEBUG");
        (void)manager.toString(600);
      }
    });
  }
  std::vector<std::thread> pushers;
  for (int t = 0; t < 2; ++t) {
    pushers.emplace_back([&manager] {
      for (int i = 0; i < 100; ++i) manager.pushToStringMethod(nameForSixHundred);
    });
  }
  for (auto& t : pushers) t.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(manager.toString(600), "SIX");
}

TEST(LogLevelManager, ProcessWideInstanceIsOne) {
  EXPECT_EQ(&getLogLevelManager(), &getLogLevelManager());
}

}  // namespace
