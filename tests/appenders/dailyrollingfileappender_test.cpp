#include <gtest/gtest.h>
#include <sorvane/dailyrollingfileappender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/testclock.h>
#include <sorvane/helpers/timehelper.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::DailyRollingFileAppender;
using sorvane::DailyRollingFileSchedule;
using sorvane::helpers::LogLog;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::helpers::Time;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::TempDir;
using sorvane_test::capture;
using sorvane_test::eol;
using sorvane_test::props;
using sorvane_test::readFile;

namespace {

// The time zone of the process, for the C library's local time.
void setZone(const std::string& zone) {
#if defined(_WIN32)
  static std::string setting;  // _putenv keeps the pointer
  setting = "TZ=" + zone;
  _putenv(setting.c_str());
  _tzset();
#else
  if (zone.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", zone.c_str(), 1);
  }
  tzset();
#endif
}

#if defined(_WIN32)
// The Windows C runtime (as wine provides it) takes the rules of
// daylight-saving time from the system's zone for good if TZ is empty when
// it first needs the zone, and a TZ set later then never gets
// daylight-saving time. So TZ gets a value before any test runs, and the
// tests restore it rather than remove it.
struct ZoneSetBeforeFirstUse {
  ZoneSetBeforeFirstUse() {
    if (std::getenv("TZ") == nullptr) setZone("UTC0");
  }
} zoneSetBeforeFirstUse;
#endif

// A local calendar time in the current zone.
Time local(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return Time(static_cast<long>(std::mktime(&fields)), 0);
}

std::string localText(const Time& t) { return t.getFormattedTime("%Y-%m-%d %H:%M:%S", false); }

InternalLoggingEvent eventAt(const Time& t, const std::string& message) {
  return InternalLoggingEvent("app", sorvane::INFO_LOG_LEVEL, "", message, "main", t, "", -1);
}

std::string line(const std::string& message) { return "INFO - " + message + eol; }

class RecordingErrorHandler : public sorvane::ErrorHandler {
 public:
  explicit RecordingErrorHandler(std::vector<std::string>* sink) : messages(sink) {}
  void error(const std::string& message) override { messages->push_back(message); }

 private:
  std::vector<std::string>* messages;
};

// The period state, made visible.
class DailyProbe : public DailyRollingFileAppender {
 public:
  using DailyRollingFileAppender::calculateNextRolloverTime;
  using DailyRollingFileAppender::DailyRollingFileAppender;
  using DailyRollingFileAppender::getFilename;
  std::string period() const { return periodFilename; }
  Time next() const { return nextRolloverTime; }
};
typedef SharedObjectPtr<DailyProbe> Probe;

struct Zone {
  const char* name;  // for the test names
  const char* tz;
};

void PrintTo(const Zone& zone, std::ostream* out) { *out << zone.tz; }

// Each test runs in UTC and in a zone with daylight-saving time, with the
// library's wall clock stopped where the test sets it. The zone string is
// in POSIX form, which the C libraries of both platforms read without a
// time zone database (the Windows runtime applies its own rules for the
// dates of the change).
class DailyRollingFileAppenderTest : public testing::TestWithParam<Zone> {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("TZ");
    hadZone = previous != nullptr;
    if (hadZone) previousZone = previous;
    setZone(GetParam().tz);
  }
  void TearDown() override {
    sorvane::helpers::clearWallClockForTesting();
    LogLog::getLogLog()->setInternalDebugging(false);
    setZone(hadZone ? previousZone : "");
  }

  void setClock(const Time& t) { sorvane::helpers::setWallClockForTesting(t); }
  std::string dated(const std::string& suffix) const { return live + "." + suffix; }

  bool hasDaylightSaving() const { return std::string(GetParam().tz) != "UTC0"; }

  TempDir dir;
  const std::string live = dir.file("app.log");

 private:
  bool hadZone = false;
  std::string previousZone;
};

TEST_P(DailyRollingFileAppenderTest, TheZoneIsInForce) {
  const Time summer = local(2024, 7, 1, 12, 0);
  const Time winter = local(2024, 1, 1, 12, 0);
  const long expectedDifference = 182L * 86400 - (hasDaylightSaving() ? 3600 : 0);
  EXPECT_EQ(summer.sec() - winter.sec(), expectedDifference);
}

TEST_P(DailyRollingFileAppenderTest, PeriodAndBoundaryFollowTheLocalCalendar) {
  struct Case {
    DailyRollingFileSchedule schedule;
    Time created;
    const char* suffix;  // of the period's file name
    const char* next;    // the boundary, in local time
  };
  const Case cases[] = {
      {sorvane::DAILY, local(2024, 5, 15, 15, 30), "2024-05-15", "2024-05-16 00:00:00"},
      {sorvane::DAILY, local(2024, 5, 15, 0, 0), "2024-05-15", "2024-05-16 00:00:00"},
      {sorvane::DAILY, local(2024, 5, 15, 23, 59, 59), "2024-05-15", "2024-05-16 00:00:00"},
      // The days on which clocks go forward (Europe, then the US rules of the
      // Windows runtime) and back.
      {sorvane::DAILY, local(2024, 3, 31, 15, 30), "2024-03-31", "2024-04-01 00:00:00"},
      {sorvane::DAILY, local(2024, 3, 10, 15, 30), "2024-03-10", "2024-03-11 00:00:00"},
      {sorvane::DAILY, local(2024, 10, 27, 15, 30), "2024-10-27", "2024-10-28 00:00:00"},
      {sorvane::TWICE_DAILY, local(2024, 5, 15, 9, 0), "2024-05-15-AM", "2024-05-15 12:00:00"},
      {sorvane::TWICE_DAILY, local(2024, 5, 15, 11, 59, 59), "2024-05-15-AM",
       "2024-05-15 12:00:00"},
      {sorvane::TWICE_DAILY, local(2024, 5, 15, 12, 0), "2024-05-15-PM", "2024-05-16 00:00:00"},
      // From Wednesday the 3rd back to Sunday the last day of March, the day
      // European clocks went forward; named by that Sunday's week number.
      {sorvane::WEEKLY, local(2024, 4, 3, 10, 0), "2024-13", "2024-04-07 00:00:00"},
      {sorvane::WEEKLY, local(2024, 4, 7, 0, 0), "2024-14", "2024-04-14 00:00:00"},
      {sorvane::MONTHLY, local(2024, 12, 10, 8, 0), "2024-12", "2025-01-01 00:00:00"},
      {sorvane::MONTHLY, local(2024, 6, 20, 8, 0), "2024-06", "2024-07-01 00:00:00"},
      {sorvane::MONTHLY, local(2024, 3, 31, 12, 0), "2024-03", "2024-04-01 00:00:00"},
      {sorvane::HOURLY, local(2024, 5, 15, 15, 30, 45), "2024-05-15-15", "2024-05-15 16:00:00"},
      {sorvane::MINUTELY, local(2024, 5, 15, 15, 30, 45), "2024-05-15-15-30",
       "2024-05-15 15:31:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.schedule) + " created " + localText(c.created));
    setClock(c.created + Time(0, 250000));
    Probe appender(new DailyProbe(live, c.schedule));
    EXPECT_EQ(appender->period(), dated(c.suffix));
    EXPECT_EQ(localText(appender->next()), c.next);
    EXPECT_EQ(appender->next().usec(), 0);
    appender->close();
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
  }
}

// Consecutive boundaries, from the boundary before: calendar schedules stay
// on local midnight (noon) through both changes of daylight-saving time,
// hours and minutes are whole hours and minutes of elapsed time.
TEST_P(DailyRollingFileAppenderTest, BoundariesStayOnTheCalendarAcrossDaylightSavingChanges) {
  struct Case {
    DailyRollingFileSchedule schedule;
    int steps;
    const char* timeOfDay;  // every boundary's, "" for the elapsed-time schedules
    const char* last;       // the boundary after the last step
  };
  const Case cases[] = {
      {sorvane::DAILY, 366, "00:00:00", "2025-01-02 00:00:00"},
      {sorvane::TWICE_DAILY, 733, "", "2025-01-02 00:00:00"},
      {sorvane::WEEKLY, 52, "00:00:00", "2025-01-05 00:00:00"},
      {sorvane::MONTHLY, 12, "00:00:00", "2025-02-01 00:00:00"},
      {sorvane::HOURLY, 24 * 366, "", ""},
      {sorvane::MINUTELY, 3000, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.schedule));
    // 1 January 2024 was a Monday; the weekly period began on the Sunday
    // before.
    setClock(local(2024, 1, 1, 10, 0));
    Probe appender(new DailyProbe(live, c.schedule));
    Time boundary = appender->next();
    for (int i = 0; i < c.steps; ++i) {
      const Time following = appender->calculateNextRolloverTime(boundary);
      const std::string text = localText(following);
      if (c.schedule == sorvane::TWICE_DAILY) {
        ASSERT_EQ(text.substr(11), i % 2 == 0 ? "00:00:00" : "12:00:00") << text;
      } else if (c.schedule == sorvane::HOURLY) {
        ASSERT_EQ(following.sec() - boundary.sec(), 3600) << text;
        ASSERT_EQ(text.substr(14), "00:00") << text;
      } else if (c.schedule == sorvane::MINUTELY) {
        ASSERT_EQ(following.sec() - boundary.sec(), 60) << text;
        ASSERT_EQ(text.substr(17), "00") << text;
      } else {
        ASSERT_EQ(text.substr(11), c.timeOfDay) << text;
      }
      if (c.schedule == sorvane::WEEKLY) {
        ASSERT_EQ(following.getFormattedTime("%a", false), "Sun") << text;
      }
      if (c.schedule == sorvane::MONTHLY) {
        ASSERT_EQ(text.substr(8, 2), "01") << text;
      }
      boundary = following;
    }
    if (c.last[0] != '\0') {
      EXPECT_EQ(localText(boundary), c.last);
    }
    appender->close();
  }
}

TEST_P(DailyRollingFileAppenderTest, TheEventsTimestampDecidesTheRollover) {
  setClock(local(2024, 5, 15, 10, 0));
  Probe appender(new DailyProbe(live, sorvane::DAILY));
  const Time boundary = appender->next();
  ASSERT_EQ(localText(boundary), "2024-05-16 00:00:00");

  // Created before the boundary, appended after it: still the old period's.
  const InternalLoggingEvent early = eventAt(boundary - Time(0, 1), "a microsecond before");
  setClock(boundary + Time(1));
  appender->doAppend(early);
  EXPECT_FALSE(std::filesystem::exists(dated("2024-05-15")));

  // Exactly at the boundary: rolls, and is the first event of the new file.
  appender->doAppend(eventAt(boundary, "at the boundary"));
  EXPECT_EQ(readFile(dated("2024-05-15")), line("a microsecond before"));
  EXPECT_EQ(readFile(live), line("at the boundary"));
  EXPECT_EQ(appender->period(), dated("2024-05-16"));
  EXPECT_EQ(localText(appender->next()), "2024-05-17 00:00:00");
  appender->close();
  EXPECT_EQ(readFile(dated("2024-05-16")), line("at the boundary"));
}

TEST_P(DailyRollingFileAppenderTest, ThreeClosesWithinOnePeriodKeepTwoBackups) {
  setClock(local(2024, 5, 15, 10, 0));
  auto run = [this](const std::string& message) {
    Probe appender(new DailyProbe(live, sorvane::DAILY, true, 2));
    appender->doAppend(eventAt(local(2024, 5, 15, 10, 0), message));
    appender->close();
    appender->close();  // a second close changes nothing
  };
  const std::string today = dated("2024-05-15");
  run("run 1");
  run("run 2");
  run("run 3");
  EXPECT_EQ(readFile(today), line("run 3"));
  EXPECT_EQ(readFile(today + ".1"), line("run 2"));
  EXPECT_EQ(readFile(today + ".2"), line("run 1"));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_EQ(readFile(live), "");

  // A fourth close first deletes the file ending in .2.
  Probe fourth(new DailyProbe(live, sorvane::DAILY, true, 2));
  fourth->doAppend(eventAt(local(2024, 5, 15, 10, 0), "run 4"));
  LogLog::getLogLog()->setInternalDebugging(true);
  auto seen = capture([&] { fourth->close(); });
  LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(seen.out, "sorvane: Renamed file " + today + ".1 to " + today + ".2\n" +
                          "sorvane: Renamed file " + today + " to " + today + ".1\n" +
                          "sorvane: Renaming file " + live + " to " + today + "\n");
  EXPECT_EQ(readFile(today), line("run 4"));
  EXPECT_EQ(readFile(today + ".1"), line("run 3"));
  EXPECT_EQ(readFile(today + ".2"), line("run 2"));
  EXPECT_FALSE(std::filesystem::exists(today + ".3"));
}

// Any MaxBackupIndex, the most negative one included: the shift of the
// backups counted down from it (INT_MIN - 1 overflowed and, wrapping, set
// off two billion renames). Run on a thread of its own, so that a shift
// that does not end fails the test instead of hanging it.
TEST_P(DailyRollingFileAppenderTest, TheMostNegativeBackupIndexShiftsNothing) {
  setClock(local(2024, 5, 15, 10, 0));
  const auto done = std::make_shared<std::atomic<bool>>(false);
  const std::string file = live;
  std::thread([file, done] {
    for (const char* message : {"run 1", "run 2"}) {
      Probe appender(new DailyProbe(file, sorvane::DAILY, true, INT_MIN));
      appender->doAppend(eventAt(local(2024, 5, 15, 10, 0), message));
      appender->close();
    }
    done->store(true);
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done->load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(done->load()) << "two closes took more than 60 s";
  EXPECT_EQ(readFile(dated("2024-05-15")), line("run 2"));
  EXPECT_EQ(readFile(dated("2024-05-15.1")), line("run 1"));
}

TEST_P(DailyRollingFileAppenderTest, RestartedWithinADayAndRunIntoTheNext) {
  setClock(local(2024, 5, 7, 9, 0));
  Probe first(new DailyProbe(live, sorvane::DAILY));
  first->doAppend(eventAt(local(2024, 5, 7, 9, 0), "first run"));
  first->close();

  setClock(local(2024, 5, 7, 18, 0));
  Probe second(new DailyProbe(live, sorvane::DAILY));
  second->doAppend(eventAt(local(2024, 5, 7, 18, 0), "second run, the 7th"));
  setClock(local(2024, 5, 8, 8, 0));
  second->doAppend(eventAt(local(2024, 5, 8, 8, 0), "second run, the 8th"));

  EXPECT_EQ(readFile(dated("2024-05-07.1")), line("first run"));
  EXPECT_EQ(readFile(dated("2024-05-07")), line("second run, the 7th"));
  EXPECT_EQ(readFile(live), line("second run, the 8th"));
  second->close();
  EXPECT_EQ(readFile(dated("2024-05-08")), line("second run, the 8th"));
}

// After a pause of several periods the live file takes the name of the
// period that was current, and the appender moves straight on to today:
// no file is named after a day whose events it does not hold.
TEST_P(DailyRollingFileAppenderTest, AfterAGapOfThreeDaysThePeriodCatchesUpAtOnce) {
  setClock(local(2024, 5, 15, 10, 0));
  Probe appender(new DailyProbe(live, sorvane::DAILY));
  appender->doAppend(eventAt(local(2024, 5, 15, 10, 0), "the 15th"));

  setClock(local(2024, 5, 18, 10, 0));
  appender->doAppend(eventAt(local(2024, 5, 18, 10, 0), "the 18th, first"));
  EXPECT_EQ(readFile(dated("2024-05-15")), line("the 15th"));
  EXPECT_EQ(appender->period(), dated("2024-05-18"));
  EXPECT_EQ(localText(appender->next()), "2024-05-19 00:00:00");

  appender->doAppend(eventAt(local(2024, 5, 18, 10, 5), "the 18th, second"));
  EXPECT_EQ(readFile(live), line("the 18th, first") + line("the 18th, second"));
  EXPECT_FALSE(std::filesystem::exists(dated("2024-05-16")));
  EXPECT_FALSE(std::filesystem::exists(dated("2024-05-17")));

  setClock(local(2024, 5, 19, 0, 0));
  appender->doAppend(eventAt(local(2024, 5, 19, 0, 0), "the 19th"));
  EXPECT_EQ(readFile(dated("2024-05-18")), line("the 18th, first") + line("the 18th, second"));
  appender->close();
  EXPECT_EQ(readFile(dated("2024-05-19")), line("the 19th"));
}

// Events stamped ahead of the clock (rebuilt from another machine, say)
// roll over once and move the period on to theirs.
TEST_P(DailyRollingFileAppenderTest, EventsAheadOfTheClockRollOverOnce) {
  setClock(local(2024, 5, 15, 10, 0));
  Probe appender(new DailyProbe(live, sorvane::DAILY));
  appender->doAppend(eventAt(local(2024, 5, 15, 10, 0), "now"));
  for (int i = 0; i < 3; ++i) {
    appender->doAppend(eventAt(local(2024, 5, 16, 10, i), "ahead " + std::to_string(i)));
  }
  EXPECT_EQ(readFile(dated("2024-05-15")), line("now"));
  EXPECT_FALSE(std::filesystem::exists(dated("2024-05-15.1")));
  EXPECT_EQ(readFile(live), line("ahead 0") + line("ahead 1") + line("ahead 2"));
  EXPECT_EQ(appender->period(), dated("2024-05-16"));
  appender->close();
}

// The live file is never emptied when its dated name is taken and cannot be
// freed: with no numbered backups kept, a third close within one period
// finds both the dated name and its ".1".
TEST_P(DailyRollingFileAppenderTest, ALiveFileThatCannotBeMovedKeepsItsContent) {
  setClock(local(2024, 5, 15, 10, 0));
  const std::string today = dated("2024-05-15");
  std::ofstream(today) << "earlier";
  std::ofstream(today + ".1") << "earliest";

  Probe appender(new DailyProbe(live, sorvane::DAILY, true, 0));
  std::vector<std::string> reports;
  appender->setErrorHandler(
      std::unique_ptr<sorvane::ErrorHandler>(new RecordingErrorHandler(&reports)));
  appender->doAppend(eventAt(local(2024, 5, 15, 10, 0), "kept"));
  appender->close();
  EXPECT_EQ(reports, std::vector<std::string>{"Unable to rename file " + live + " to " + today +
                                              "; writing on to " + live});
  EXPECT_EQ(readFile(live), line("kept"));
  EXPECT_EQ(readFile(today), "earlier");
  EXPECT_EQ(readFile(today + ".1"), "earliest");

  // A run on the next day continues the live file, and its rollover
  // succeeds.
  setClock(local(2024, 5, 16, 1, 0));
  Probe next(new DailyProbe(live, sorvane::DAILY, true, 0));
  reports.clear();
  next->setErrorHandler(
      std::unique_ptr<sorvane::ErrorHandler>(new RecordingErrorHandler(&reports)));
  next->doAppend(eventAt(local(2024, 5, 16, 1, 0), "the 16th"));
  next->close();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(readFile(dated("2024-05-16")), line("kept") + line("the 16th"));
  EXPECT_EQ(readFile(today), "earlier");
  EXPECT_EQ(readFile(live), "");
}

TEST_P(DailyRollingFileAppenderTest, KeysFromProperties) {
  setClock(local(2024, 5, 15, 10, 30));
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    DailyRollingFileSchedule schedule;
    int maxBackupIndex;
    std::string warning;
  };
  const std::string invalid =
      "sorvane:WARN DailyRollingFileAppender::ctor()- \"Schedule\" not valid: ";
  const Case cases[] = {
      {{{"Schedule", "hourly"}}, sorvane::HOURLY, 10, ""},
      {{{"Schedule", "Twice_Daily"}}, sorvane::TWICE_DAILY, 10, ""},
      {{{"Schedule", "MONTHLY"}}, sorvane::MONTHLY, 10, ""},
      {{{"Schedule", "weekly"}}, sorvane::WEEKLY, 10, ""},
      {{{"Schedule", "minutely"}}, sorvane::MINUTELY, 10, ""},
      {{{"Schedule", "DAILY"}, {"MaxBackupIndex", "3"}}, sorvane::DAILY, 3, ""},
      {{{"Schedule", "DAILY"}, {"MaxBackupIndex", "-2"}}, sorvane::DAILY, -2, ""},
      {{}, sorvane::DAILY, 10, invalid + "\n"},
      {{{"Schedule", "Fortnightly"}}, sorvane::DAILY, 10, invalid + "Fortnightly\n"},
      {{{"Schedule", " DAILY"}}, sorvane::DAILY, 10, invalid + " DAILY\n"},
  };
  for (const Case& c : cases) {
    Properties p;
    p.setProperty("File", live);
    std::string what;
    for (const auto& key : c.keys) {
      p.setProperty(key.first, key.second);
      what += key.first + "=" + key.second + " ";
    }
    SCOPED_TRACE(what);
    Probe appender;
    auto seen = capture([&] { appender = new DailyProbe(p); });
    EXPECT_EQ(appender->getSchedule(), c.schedule);
    EXPECT_EQ(appender->getMaxBackupIndex(), c.maxBackupIndex);
    EXPECT_EQ(seen.err, c.warning);
    appender->close();
  }

  Probe hourly(new DailyProbe(props({{"File", live}, {"Schedule", "hourly"}})));
  EXPECT_EQ(hourly->period(), dated("2024-05-15-10"));
  EXPECT_EQ(localText(hourly->next()), "2024-05-15 11:00:00");
  hourly->close();
}

INSTANTIATE_TEST_SUITE_P(Zones, DailyRollingFileAppenderTest,
                         testing::Values(Zone{"UTC", "UTC0"},
                                         Zone{"CentralEurope", "CET-1CEST,M3.5.0,M10.5.0/3"}),
                         [](const testing::TestParamInfo<Zone>& zone) {
                           return std::string(zone.param.name);
                         });

}  // namespace
