/*
 * Exercises how a logging event obtains, fixes and copies its fields, above all the nested context
 * and the thread name, which a live event looks up on first use. One constructor builds a live
 * event from the current thread and clock, the other takes ready texts and a timestamp. The
 * context belongs to the thread and outlives a test body, so the fixture empties it on both sides
 * of a test.
 */
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <sorvane/helpers/threads.h>

using sorvane::getNDC;
using sorvane::spi::InternalLoggingEvent;
using sorvane::helpers::Time;

namespace {

class LoggingEventTest : public testing::Test {
 protected:
  void SetUp() override { getNDC().remove(); }
  void TearDown() override { getNDC().remove(); }
};

TEST_F(LoggingEventTest, LiveEventTakesItsFieldsAndTheTime) {
  // The exact timestamp cannot be predicted, so the clock is read on both sides of the
  // construction and the event's time has to lie between the two readings, ends included.
  const Time before = Time::gettimeofday();
  InternalLoggingEvent event("app.db", sorvane::WARN_LOG_LEVEL, "slow query", "db.cpp", 12);
  const Time after = Time::gettimeofday();
  EXPECT_EQ(event.getLoggerName(), "app.db");
  EXPECT_EQ(event.getLogLevel(), sorvane::WARN_LOG_LEVEL);
  EXPECT_EQ(event.getMessage(), "slow query");
  EXPECT_EQ(event.getFile(), "db.cpp");
  EXPECT_EQ(event.getLine(), 12);
  EXPECT_TRUE(before <= event.getTimestamp() && event.getTimestamp() <= after);
  EXPECT_EQ(event.getType(), 1u);
  EXPECT_EQ(InternalLoggingEvent::getDefaultType(), 1u);

  // A null file name is accepted and reads back as an empty string, and line -1 passes through
  // unchanged.
  InternalLoggingEvent noFile("a", 0, "m", nullptr, -1);
  EXPECT_EQ(noFile.getFile(), "");
  EXPECT_EQ(noFile.getLine(), -1);
}

TEST_F(LoggingEventTest, ThreadAndContextAreFilledOnFirstUse) {
  getNDC().push("a");
  getNDC().push("b");
  InternalLoggingEvent event("x", 0, "m", nullptr, 0);
  getNDC().pop();  // before the first getNDC(): the event sees the context of now
  EXPECT_EQ(event.getNDC(), "a");
  getNDC().push("c");
  EXPECT_EQ(event.getNDC(), "a");  // fixed from then on
  EXPECT_EQ(event.getThread(), sorvane::thread::getCurrentThreadName());
}

TEST_F(LoggingEventTest, CopyFixesBothTextsAtTheMomentOfCopying) {
  getNDC().push("request 7");
  InternalLoggingEvent source("x", 0, "m", nullptr, 0);
  // The copy constructor has to look up both texts here, while the context still holds "request
  // 7". A lookup delayed past the remove() below would find an empty context.
  InternalLoggingEvent copy(source);
  getNDC().remove();
  EXPECT_EQ(copy.getNDC(), "request 7");
  EXPECT_EQ(source.getNDC(), "request 7");  // the source was filled by the copy

  // Another thread reading the copy still sees the copying thread's values.
  std::string ndcSeen;
  std::string threadSeen;
  std::thread([&] {
    ndcSeen = copy.getNDC();
    threadSeen = copy.getThread();
  }).join();
  EXPECT_EQ(ndcSeen, "request 7");
  EXPECT_EQ(threadSeen, sorvane::thread::getCurrentThreadName());
}

TEST_F(LoggingEventTest, RebuiltEventKeepsTheTextsItWasGiven) {
  // Pushed so that an event which looked up its context would return a text visibly different from
  // the one it was given.
  getNDC().push("local context");
  const InternalLoggingEvent event("remote.logger", sorvane::ERROR_LOG_LEVEL, "remote ndc", "msg",
                                   "812", Time(100, 2000), "r.cpp", 9);
  EXPECT_EQ(event.getNDC(), "remote ndc");
  EXPECT_EQ(event.getThread(), "812");
  EXPECT_EQ(event.getTimestamp(), Time(100, 2000));
  EXPECT_EQ(event.getFile(), "r.cpp");
  EXPECT_EQ(event.getLine(), 9);
}

TEST_F(LoggingEventTest, CloneAndAssignmentAreIndependentCopies) {
  // Declared outside the block so that the clone is read after its source has been destroyed.
  std::unique_ptr<InternalLoggingEvent> clone;
  {
    InternalLoggingEvent source("a.b", sorvane::INFO_LOG_LEVEL, "hello", "f.cpp", 3);
    clone = source.clone();
  }
  EXPECT_EQ(clone->getLoggerName(), "a.b");
  EXPECT_EQ(clone->getMessage(), "hello");
  EXPECT_EQ(clone->getThread(), sorvane::thread::getCurrentThreadName());

  InternalLoggingEvent target("t", 0, "old", nullptr, 0);
  target = *clone;
  // Self-assignment has to leave the fields intact for the checks below.
  target = target;
  EXPECT_EQ(target.getMessage(), "hello");
  EXPECT_EQ(target.getLogLevel(), sorvane::INFO_LOG_LEVEL);
  EXPECT_EQ(target.getTimestamp(), clone->getTimestamp());
  EXPECT_EQ(target.getFile(), "f.cpp");
}

}  // namespace
