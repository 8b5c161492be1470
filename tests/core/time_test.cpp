#include <sorvane/helpers/timehelper.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using sorvane::helpers::Time;

namespace {

// 2021-03-04 05:06:07 UTC.
const long someSeconds = 1614834367;

std::string formatUtc(long usec, const std::string& fmt) {
  return Time(someSeconds, usec).getFormattedTime(fmt, true);
}

TEST(Time, ArithmeticCarriesAndBorrowsOnce) {
  EXPECT_EQ(Time(0, 500000) + Time(0, 500000), Time(1, 0));
  EXPECT_EQ(Time(1, 0) - Time(0, 1), Time(0, 999999));
  EXPECT_EQ(Time(10, 0) / 4, Time(2, 500000));
  EXPECT_EQ(Time(0, 600000) * 3, Time(1, 800000));
  EXPECT_EQ(Time(3, 250000) * 2, Time(6, 500000));

  Time t(5, 900000);
  t += Time(1, 200000);
  EXPECT_EQ(t, Time(7, 100000));
  t -= Time(7, 100000);
  EXPECT_EQ(t, Time(0, 0));
}

TEST(Time, ComparesSecondsThenMicroseconds) {
  EXPECT_TRUE(Time(5, 1) > Time(5, 0));
  EXPECT_TRUE(Time(4, 999999) < Time(5, 0));
  EXPECT_TRUE(Time(5, 0) <= Time(5, 0));
  EXPECT_TRUE(Time(5, 0) >= Time(5, 0));
  EXPECT_FALSE(Time(5, 0) < Time(5, 0));
  EXPECT_TRUE(Time(5, 0) != Time(5, 1));
  EXPECT_FALSE(Time(6, 0) <= Time(5, 999999));
}

TEST(Time, ConstructorsAndSettersStoreAsGiven) {
  Time t(3, 2000000);  // not normalised
  EXPECT_EQ(t.sec(), 3);
  EXPECT_EQ(t.usec(), 2000000);
  t.sec(9);
  t.usec(-4);
  EXPECT_EQ(t.getTime(), 9);
  EXPECT_EQ(t.usec(), -4);
  EXPECT_EQ(Time(7).usec(), 0);
}

TEST(Time, CurrentTimeHasWholeMilliseconds) {
  const Time now = Time::gettimeofday();
  EXPECT_GT(now.sec(), 1600000000);  // after 2020
  EXPECT_EQ(now.usec() % 1000, 0);
  EXPECT_LT(now.usec(), 1000000);
}

long long millisecondsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Read back to back from several threads, past the 20 ms the clock needs
// to learn the processor counter's rate and across many millisecond
// boundaries, each reading is checked against the system clock read just
// before and just after it: a cached millisecond that outlived its span
// shows as a reading outside the two. Each thread goes on until it has
// seen 40 different milliseconds, however little of the processor it gets.
TEST(Time, CurrentTimeLiesBetweenTheClockReadsAroundIt) {
#ifdef _WIN32
  const long long slack = 16;  // the system tick the C library's clock follows
#else
  const long long slack = 0;
#endif
  const long long wanted = 40;
  std::vector<std::thread> threads;
  std::vector<long long> outside(4, 0), milliseconds(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      const auto learnt = start + std::chrono::milliseconds(30);
      const auto deadline = start + std::chrono::seconds(10);
      long long last = -1;
      long long seen = 0;
      for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (seen >= wanted || now > deadline) break;
        const long long before = millisecondsOf(std::chrono::system_clock::now());
        const Time read = Time::gettimeofday();
        const long long after = millisecondsOf(std::chrono::system_clock::now());
        const long long value = read.sec() * 1000LL + read.usec() / 1000;
        if (value < before - slack || value > after) ++outside[static_cast<size_t>(i)];
        // Counted once the rate can have been learnt, so that the cache answers.
        if (value != last && now > learnt) ++seen;
        last = value;
      }
      milliseconds[static_cast<size_t>(i)] = seen;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outside[static_cast<size_t>(i)], 0) << "thread " << i;
    EXPECT_GE(milliseconds[static_cast<size_t>(i)], wanted) << "thread " << i;
  }
}

TEST(Time, MillisecondsArePaddedToThreeDigits) {
  const std::pair<long, const char*> cases[] = {
      {7000, "03-04-21 05:06:07,007"},
      {45000, "03-04-21 05:06:07,045"},
      {999000, "03-04-21 05:06:07,999"},
      {0, "03-04-21 05:06:07,000"},
      {123456, "03-04-21 05:06:07,123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatUtc(c.first, "%m-%d-%y %H:%M:%S,%q"), c.second) << c.first;
  }
}

TEST(Time, MillisecondConversions) {
  EXPECT_EQ(formatUtc(45000, "%q %q"), "045 %q");     // only the first %q
  EXPECT_EQ(formatUtc(45000, "%Q-%q"), "045-045");    // each of %q and %Q once
  EXPECT_EQ(formatUtc(45000, "%%q"), "045");          // strftime makes %q of %%q
  EXPECT_EQ(formatUtc(45000, "100%%"), "100%");
  EXPECT_EQ(formatUtc(45000, "%Y-%m-%dT%H:%M:%S"), "2021-03-04T05:06:07");
}

TEST(Time, FortyCharacterBufferRule) {
  EXPECT_EQ(formatUtc(0, ""), "");
  const std::string thirtyNine(39, 'a');
  EXPECT_EQ(formatUtc(0, thirtyNine), thirtyNine);
  EXPECT_EQ(formatUtc(0, std::string(40, 'a')), "");
  EXPECT_EQ(formatUtc(0, "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"), "");  // 40 characters once expanded
  // "%q" counts as its two characters before substitution: 37 + 2 fit.
  EXPECT_EQ(formatUtc(7000, std::string(37, 'b') + "%q"), std::string(37, 'b') + "007");
}

TEST(Time, UnknownConversionsDoNotFailTheCall) {
  // The Windows runtime aborts on conversions it does not know; sorvane
  // copies them as they stand, as glibc does.
  const std::string text = formatUtc(0, "%Y %k %");
  EXPECT_EQ(text.substr(0, 5), "2021 ");
}

TEST(Time, BrokenDownTimes) {
  struct tm utc;
  Time(someSeconds).gmtime(&utc);
  EXPECT_EQ(utc.tm_year, 121);
  EXPECT_EQ(utc.tm_mon, 2);
  EXPECT_EQ(utc.tm_mday, 4);
  EXPECT_EQ(utc.tm_hour, 5);
  EXPECT_EQ(utc.tm_min, 6);
  EXPECT_EQ(utc.tm_sec, 7);

  // Local time round-trips through setTime, whatever the zone.
  struct tm local;
  Time(someSeconds).localtime(&local);
  Time back(0, 123);
  EXPECT_EQ(back.setTime(&local), someSeconds);
  EXPECT_EQ(back, Time(someSeconds, 123));  // microseconds untouched
}

TEST(Time, ValuesTheCLibraryCannotConvertDoNotFail) {
  // Beyond the calendar where long has 64 bits; before 1970, which the
  // Windows runtime refuses, where it has 32.
  const long hopeless =
      sizeof(long) > 4 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
  struct tm t;
  std::memset(&t, 0x55, sizeof t);
  Time(hopeless).gmtime(&t);  // either a real date or the epoch, never garbage
  EXPECT_GE(t.tm_mday, 1);
  EXPECT_LE(t.tm_mday, 31);
  (void)Time(hopeless, 5000).getFormattedTime("%Y-%m-%d %H:%M:%S,%q", false);
  (void)Time(hopeless, 5000).getFormattedTime("%Y-%m-%d %H:%M:%S,%q", true);
}

TEST(Time, SetTimeOfUnrepresentableDateKeepsTheValue) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 2147480000;  // far beyond any time_t the platform can give
  t.tm_mday = 1;
  Time kept(77, 5);
  if (kept.setTime(&t) == -1) {
    EXPECT_EQ(kept, Time(77, 5));
  } else {
    EXPECT_EQ(kept.usec(), 5);
  }
}

TEST(Time, FormattingIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i] {
      const Time t(someSeconds + i * 86400, 0);
      const std::string expected = "2021-03-0" + std::to_string(4 + i);
      for (int n = 0; n < 5000; ++n) {
        ASSERT_EQ(t.getFormattedTime("%Y-%m-%d", true), expected);
      }
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace
