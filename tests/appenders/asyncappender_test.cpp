// AsyncAppender: delivery order and completeness, overflow, the copy taken at
// the call, flush, close with a stuck destination, shutdown order and
// configuration.
#include <sorvane/asyncappender.h>
#include <sorvane/configurator.h>
#include <sorvane/configureandwatchthread.h>
#include <sorvane/fileappender.h>
#include <sorvane/helpers/socket.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/mdc.h>
#include <sorvane/ndc.h>
#include <sorvane/nullappender.h>
#include <sorvane/patternlayout.h>
#include <sorvane/socketappender.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

namespace {

using sorvane::AsyncAppender;
using sorvane::Hierarchy;
using sorvane::Logger;
using sorvane::SharedAppenderPtr;
using sorvane::helpers::SharedObjectPtr;
using sorvane_test::props;
using sorvane_test::readFile;
using sorvane_test::RecordingAppender;
using sorvane_test::TempDir;
using sorvane_test::linesOf;

#if defined(_WIN32) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Divides the event and round counts: 100000 events per thread become 10000, and 2000 rounds
// become 200.
const int kScale = 10;  // wine and the sanitizers are slower; the orderings are the same
#else
const int kScale = 1;
#endif

// Monotonic, so a change of the system time cannot distort the measured waits.
typedef std::chrono::steady_clock Clock;

long millisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Records every message, taking a while over each.
class SlowAppender : public sorvane::Appender {
 public:
  explicit SlowAppender(std::chrono::microseconds each) : pause(each) {}
  // Has to be called here: once a base destructor runs, virtual calls no longer reach the close()
  // of this class.
  ~SlowAppender() override { destructorImpl(); }
  void close() override { closed = true; }
  std::vector<std::string> messages() {
    // Returns a copy made under objectMutex. append() takes no lock itself, so that mutex has to
    // be held around it for this read to be free of races.
    sorvane::thread::Guard guard(objectMutex);
    return recorded;
  }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    std::this_thread::sleep_for(pause);
    // Messages from the AsyncAppender's own logger are put in brackets, so the overflow test can
    // tell a drop report from a numbered event by its first character.
    recorded.push_back(event.getLoggerName() == "sorvane.AsyncAppender"
                           ? "[" + event.getMessage() + "]"
                           : event.getMessage());
  }

 private:
  std::chrono::microseconds pause;
  std::vector<std::string> recorded;
};

// Holds every append until released: a destination that stopped answering.
class GateAppender : public sorvane::Appender {
 public:
  ~GateAppender() override { destructorImpl(); }
  void close() override { closed = true; }
  // Opens the gate for good: nothing sets open back to false, so later appends pass without
  // waiting.
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
  // Blocks until an append is being held.
  void waitUntilHolding() {
    std::unique_lock<std::mutex> lock(mutex);
    // holding counts appends that have entered and is not lowered again. After the first one this
    // returns at once, even if that append has already finished.
    cv.wait(lock, [this] { return holding > 0; });
  }
  // Meant to be called after release(): an append that is still held has not recorded its event
  // yet, so the event would be missing here.
  std::vector<sorvane::spi::InternalLoggingEvent> events() {
    sorvane::thread::Guard guard(objectMutex);
    return recorded;
  }

 protected:
  // Waiting on the condition variable gives up mutex, which lets release() and waitUntilHolding()
  // get in while the append is held. The event is copied after the gate opens, so a test can
  // change the caller's data first and see whether the held event follows.
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    std::unique_lock<std::mutex> lock(mutex);
    ++holding;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    recorded.push_back(event);
  }

 private:
  std::mutex mutex;
  // Shared by two kinds of waiters, the held append and the test waiting for it, so both sides
  // notify all: waking just one could pick the wrong waiter.
  std::condition_variable cv;
  bool open = false;
  int holding = 0;
  std::vector<sorvane::spi::InternalLoggingEvent> recorded;
};

// One message per line, so linesOf() gives the messages back. With immediateFlush false, lines may
// stay in the stream's buffer until a flush or close, which the flush and shutdown tests rely on.
SharedObjectPtr<sorvane::FileAppender> messageFile(const std::string& path, bool immediateFlush) {
  SharedObjectPtr<sorvane::FileAppender> file(
      new sorvane::FileAppender(path, std::ios::trunc, immediateFlush));
  file->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout("%m%n")));
  return file;
}

TEST(AsyncAppender, EveryEventOnceAndInEachThreadsOrder) {
  TempDir dir;
  const int threads = 8;
  const int perThread = 100000 / kScale;
  Hierarchy h;
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->addAppender(messageFile(dir.file("all.log"), false));
  Logger logger = h.getInstance("load");
  logger.addAppender(async);

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it; by reference, threads could
    // write each other's numbers.
    workers.emplace_back([&logger, t, perThread] {
      const std::string prefix = std::to_string(t) + " ";
      for (int i = 0; i < perThread; ++i) {
        logger.log(sorvane::INFO_LOG_LEVEL, prefix + std::to_string(i));
      }
    });
  }
  // The producers must be finished before shutdown, or late events would meet a closed appender.
  for (std::thread& w : workers) w.join();
  h.shutdown();

  // Holds the next number expected from each thread. After "3 0" and "3 1", next[3] is 2, so a
  // repeated 1 or an early 3 fails at once. Lines of different threads may interleave freely.
  std::vector<int> next(threads, 0);
  long total = 0;
  for (const std::string& line : linesOf(readFile(dir.file("all.log")))) {
    std::istringstream fields(line);
    int t = -1;
    int i = -1;
    fields >> t >> i;
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ++total;
  }
  // The check per line cannot see events missing from the end of a thread's run; the total, 800000
  // at full scale, does.
  EXPECT_EQ(total, static_cast<long>(threads) * perThread);
  EXPECT_EQ(async->getDroppedCount(), 0u);
}

// Offers 300 events to a BufferSize of 16 in front of a slow destination.
struct OverflowCase {
  const char* name;
  bool blocking;
};

class AsyncOverflow : public testing::TestWithParam<OverflowCase> {};

TEST_P(AsyncOverflow, DeliveredPlusDroppedIsOfferedAndEachGapIsReportedWhereItIs) {
  const int offered = 300;
  SharedObjectPtr<SlowAppender> slow(new SlowAppender(std::chrono::microseconds(200)));
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->setName("A");
  // 300 events at 200 microseconds take the destination at least 60 ms, while the loop offers them
  // much faster. A queue of 16 therefore fills: the dropping mode must lose events and the
  // blocking mode must wait.
  async->setBufferSize(16);
  async->setBlocking(GetParam().blocking);
  async->addAppender(slow);
  for (int i = 0; i < offered; ++i) async->doAppend(sorvane_test::event(std::to_string(i)));
  // Close drains the queue, so the messages and the dropped count read below are final.
  async->close();

  // Starting at -1 makes event 0 the expected first one, with a gap of 0 - (-1) - 1 = 0.
  int previous = -1;
  int delivered = 0;
  unsigned long reported = 0;
  unsigned long gapAhead = 0;  // the last report, not yet matched by an event
  for (const std::string& message : slow->messages()) {
    if (message[0] == '[') {
      // Neighbouring drops must be merged into one report, so an event has to come between two
      // reports.
      EXPECT_EQ(gapAhead, 0u) << "two reports in a row: " << message;
      // Skips the bracket; strtoul then reads the digits and stops at the blank after them.
      gapAhead = std::strtoul(message.c_str() + 1, nullptr, 10);
      const std::string expected = "[" + std::to_string(gapAhead) +
                                   (gapAhead == 1 ? " event" : " events") +
                                   " dropped by AsyncAppender [A]: the queue was full]";
      EXPECT_EQ(message, expected);
      reported += gapAhead;
      continue;
    }
    const int number = std::stoi(message);
    // The numbers skipped must equal the report just before this event. If 20 was the last
    // delivered and "[5 events dropped" follows, the next event has to be 26, as 26 - 20 - 1 = 5.
    // Without a report, gapAhead is 0 and the numbers must be adjacent.
    EXPECT_EQ(static_cast<unsigned long>(number - previous - 1), gapAhead) << number;
    gapAhead = 0;
    previous = number;
    ++delivered;
  }
  // Covers drops after the last delivered event: if that was 290, the closing report must say 300
  // - 1 - 290 = 9.
  EXPECT_EQ(static_cast<unsigned long>(offered - 1 - previous), gapAhead) << "the gap at the end";
  // Two separate balances: what arrived plus what the counter holds is what was offered, and the
  // reports written to the destination add up to that same counter.
  EXPECT_EQ(static_cast<unsigned long>(delivered) + async->getDroppedCount(),
            static_cast<unsigned long>(offered));
  EXPECT_EQ(reported, async->getDroppedCount());
  if (GetParam().blocking) {
    EXPECT_EQ(async->getDroppedCount(), 0u);
  } else {
    EXPECT_GT(async->getDroppedCount(), 0u);
  }
}

// The strings become part of the test names, so they must be unique and limited to characters
// googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Modes, AsyncOverflow,
                         testing::Values(OverflowCase{"Dropping", false},
                                         OverflowCase{"Blocking", true}),
                         [](const testing::TestParamInfo<OverflowCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(AsyncAppender, OneDropIsReportedInTheSingularFromItsOwnLogger) {
  SharedObjectPtr<GateAppender> gate(new GateAppender);
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->setName("one");
  async->setBufferSize(1);
  async->setBlocking(false);
  async->addAppender(gate);
  async->doAppend(sorvane_test::event("held"));
  // Makes sure the worker has taken "held" out of the queue. Otherwise it might still occupy the
  // single slot, and "queued" would be the event that gets dropped.
  gate->waitUntilHolding();
  async->doAppend(sorvane_test::event("queued"));
  async->doAppend(sorvane_test::event("dropped"));
  EXPECT_EQ(async->getDroppedCount(), 1u);
  // Must come before the flush, which waits for the worker and could not finish while the gate is
  // shut.
  gate->release();
  async->flush();  // the gap at the end is reported before flush returns
  // The three are "held", "queued" and the drop report. The report did not wait for another event
  // to follow the gap.
  EXPECT_EQ(gate->events().size(), 3u);
  async->doAppend(sorvane_test::event("after"));
  async->flush();

  const auto events = gate->events();
  // Four events, not five: the gap was reported once and "after" does not cause a second report.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].getMessage(), "held");
  EXPECT_EQ(events[1].getMessage(), "queued");
  EXPECT_EQ(events[2].getLoggerName(), "sorvane.AsyncAppender");
  EXPECT_EQ(events[2].getLogLevel(), sorvane::WARN_LOG_LEVEL);
  EXPECT_EQ(events[2].getMessage(), "1 event dropped by AsyncAppender [one]: the queue was full");
  EXPECT_EQ(events[3].getMessage(), "after");
  async->close();
}

TEST(AsyncAppender, DeliversTheEventAsItWasAtTheCall) {
  Hierarchy h;
  SharedObjectPtr<GateAppender> gate(new GateAppender);
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->addAppender(gate);
  Logger logger = h.getInstance("app.capture");
  logger.addAppender(async);

  // Noted in the logging thread, so the checks below can tell the caller's name from the worker's,
  // which does the delivering.
  const std::string callerThread = sorvane::thread::getCurrentThreadName();
  const sorvane::helpers::Time before = sorvane::helpers::Time::gettimeofday();
  std::string file(80, 'f');  // longer than any short-string buffer
  {
    std::string message = "first message, long enough to live on the heap: " + std::string(60, 'm');
    sorvane::NDCContextCreator context("request-7 with a context text beyond short strings");
    sorvane::MDCScope user("user", "alice");
    logger.log(sorvane::ERROR_LOG_LEVEL, message, file.c_str(), 42);
    // From here the worker is inside the gate with the first event, and whatever is logged next
    // waits in the queue behind it.
    gate->waitUntilHolding();
    // The caller's strings and context change and go away while the event waits.
    message.assign(message.size(), 'x');
    // Overwriting with the same length changes the characters in place, so an event that had kept
    // a pointer to this text would show 'x' at delivery.
    file.assign(file.size(), 'x');
    sorvane::getMDC().put("user", "bob");
    // Logged with the context still active but with user now "bob". The block ends before this
    // event is delivered, so its context and map must have been copied at the call.
    logger.log(sorvane::INFO_LOG_LEVEL, "second");
  }
  // A thread of its own has an empty diagnostic context and map, which the third event must show
  // instead of the main thread's values or the worker's. Joining right away fixes its place before
  // the fourth event.
  std::thread other([&logger] { logger.log(sorvane::WARN_LOG_LEVEL, "third"); });
  other.join();
  // Beyond the slot's room: copied whole all the same.
  logger.log(sorvane::DEBUG_LOG_LEVEL, std::string(1000, 'L'), "long.cpp", 9);
  gate->release();
  async->flush();

  const auto events = gate->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].getMessage(),
            "first message, long enough to live on the heap: " + std::string(60, 'm'));
  EXPECT_EQ(events[0].getLoggerName(), "app.capture");
  EXPECT_EQ(events[0].getLogLevel(), sorvane::ERROR_LOG_LEVEL);
  EXPECT_EQ(events[0].getNDC(), "request-7 with a context text beyond short strings");
  EXPECT_EQ(events[0].getThread(), callerThread);
  EXPECT_EQ(events[0].getFile(), std::string(80, 'f'));
  EXPECT_EQ(events[0].getLine(), 42);
  // The timestamp must lie between the time noted before the call and the present.
  EXPECT_FALSE(events[0].getTimestamp() < before);
  EXPECT_FALSE(sorvane::helpers::Time::gettimeofday() < events[0].getTimestamp());
  EXPECT_EQ(events[0].getMDCMap(), (std::map<std::string, std::string>{{"user", "alice"}}));
  EXPECT_EQ(events[1].getMessage(), "second");
  EXPECT_EQ(events[1].getMDCMap(), (std::map<std::string, std::string>{{"user", "bob"}}));
  EXPECT_EQ(events[1].getNDC(), "request-7 with a context text beyond short strings");
  EXPECT_EQ(events[1].getFile(), "");
  EXPECT_EQ(events[2].getMessage(), "third");
  EXPECT_EQ(events[2].getNDC(), "");
  EXPECT_TRUE(events[2].getMDCMap().empty());
  EXPECT_NE(events[2].getThread(), callerThread);
  EXPECT_EQ(events[3].getMessage(), std::string(1000, 'L'));
  EXPECT_EQ(events[3].getLoggerName(), "app.capture");
  EXPECT_EQ(events[3].getFile(), "long.cpp");
  EXPECT_EQ(events[3].getLine(), 9);
  EXPECT_EQ(events[3].getNDC(), "");
  EXPECT_EQ(events[3].getThread(), callerThread);
  h.shutdown();
}

TEST(AsyncAppender, ChecksThresholdAndFiltersAtTheCall) {
  SharedObjectPtr<RecordingAppender> recorder(new RecordingAppender);
  // The threshold and the filter sit on the AsyncAppender, not on the recorder behind it. "info"
  // fails the threshold and "warn secret" is denied by the filter, so one event of three arrives.
  SharedObjectPtr<AsyncAppender> async(
      new AsyncAppender(props({{"Threshold", "WARN"},
                               {"filters.1", "sorvane::spi::StringMatchFilter"},
                               {"filters.1.StringToMatch", "secret"},
                               {"filters.1.AcceptOnMatch", "false"}})));
  async->addAppender(recorder);
  const char* const messages[] = {"info", "warn", "warn secret"};
  const sorvane::LogLevel levels[] = {sorvane::INFO_LOG_LEVEL, sorvane::WARN_LOG_LEVEL,
                                      sorvane::WARN_LOG_LEVEL};
  for (int i = 0; i < 3; ++i) {
    async->doAppend(sorvane::spi::InternalLoggingEvent("app", levels[i], messages[i], nullptr, 0));
  }
  // Waits for the worker, so the recorder's count is final when it is read.
  async->close();
  ASSERT_EQ(recorder->count(), 1u);
  EXPECT_EQ(recorder->events()[0].getMessage(), "warn");
  // A closed AsyncAppender refuses the event in the call itself, with the same message as other
  // appenders; no name was set, hence the empty brackets.
  const sorvane_test::Captured refused =
      sorvane_test::capture([&] { async->doAppend(sorvane_test::event("late")); });
  EXPECT_EQ(refused.err, "sorvane:ERROR Attempted to append to closed appender named [].\n");
}

struct KeysCase {
  const char* name;
  // Property keys to set, without the appender prefix a configuration file would need. An empty
  // map leaves the built-in defaults, which the first case pins down.
  std::map<std::string, std::string> keys;
  int bufferSize;
  bool blocking;
  long shutdownTimeout;
};

class AsyncKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(AsyncKeys, AreReadFromProperties) {
  sorvane::helpers::Properties p;
  for (const auto& key : GetParam().keys) p.setProperty(key.first, key.second);
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender(p));
  EXPECT_EQ(async->getBufferSize(), GetParam().bufferSize);
  EXPECT_EQ(async->getBlocking(), GetParam().blocking);
  EXPECT_EQ(async->getShutdownTimeout(), GetParam().shutdownTimeout);
}

// "FALSE" in capitals is taken as false. In the last case a size of 0, the word "yes" and a
// negative time-out are each refused on their own terms, and the getters give 8192, true and 5000
// again.
INSTANTIATE_TEST_SUITE_P(
    Keys, AsyncKeys,
    testing::Values(KeysCase{"Defaults", {}, 8192, true, 5000},
                    KeysCase{
                        "Given",
                        {{"BufferSize", "64"}, {"Blocking", "FALSE"}, {"ShutdownTimeout", "250"}},
                        64,
                        false,
                        250},
                    // Refused, with a warning each: the defaults stay.
                    KeysCase{"OutOfRange",
                             {{"BufferSize", "0"}, {"Blocking", "yes"}, {"ShutdownTimeout", "-5"}},
                             8192,
                             true,
                             5000}),
    [](const testing::TestParamInfo<KeysCase>& param) { return std::string(param.param.name); });

TEST(AsyncAppender, FlushWritesBufferedFilesAndAPauseDoesItToo) {
  TempDir dir;
  SharedObjectPtr<GateAppender> gate(new GateAppender);
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->addAppender(messageFile(dir.file("flushed.log"), false));
  for (int i = 0; i < 10; ++i) async->doAppend(sorvane_test::event(std::to_string(i)));
  // The lines are read back before close, so it is the flush that must have carried them through
  // the queue and out of the file's buffer.
  async->flush();
  EXPECT_EQ(linesOf(readFile(dir.file("flushed.log"))).size(), 10u);

  // Without a flush: the worker flushes once it finds the queue empty.
  SharedObjectPtr<AsyncAppender> idle(new AsyncAppender);
  idle->addAppender(messageFile(dir.file("idle.log"), false));
  idle->doAppend(sorvane_test::event("paused"));
  const Clock::time_point start = Clock::now();
  // Polls because the worker writes in its own time; the wait ends as soon as text shows up, and
  // after 5 seconds the comparison below fails instead of hanging.
  while (readFile(dir.file("idle.log")).empty() && millisecondsSince(start) < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(linesOf(readFile(dir.file("idle.log"))), std::vector<std::string>{"paused"});
  async->close();
  idle->close();
}

// The largest time-out a long holds: added to the steady clock as it
// stood, it overflowed to a point in the past, and close gave up at once.
TEST(AsyncAppender, TheLargestShutdownTimeoutWaitsForEveryEvent) {
  // 50 events at 2 ms each keep the worker busy for about 100 ms, so a close that did not wait
  // would leave part of them undelivered.
  SharedObjectPtr<SlowAppender> slow(new SlowAppender(std::chrono::microseconds(2000)));
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->setShutdownTimeout(LONG_MAX);
  async->addAppender(slow);
  std::vector<std::string> sent;
  for (int i = 0; i < 50; ++i) {
    sent.push_back(std::to_string(i));
    async->doAppend(sorvane_test::event(sent.back()));
  }
  async->close();
  EXPECT_EQ(async->getDroppedCount(), 0u);
  // Comparing the whole vectors checks content, number and order at once.
  EXPECT_EQ(slow->messages(), sent);
}

TEST(AsyncAppender, CloseWithAStuckDestinationReturnsInTimeAndCountsWhatWasLeft) {
  SharedObjectPtr<GateAppender> gate(new GateAppender);
  SharedObjectPtr<RecordingAppender> other(new RecordingAppender);
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  async->setName("stuck");
  async->setShutdownTimeout(1000);
  async->addAppender(gate);
  // Attached after the gate, so the worker, stuck in the first appender, has not yet offered event
  // 0 to this one.
  async->addAppender(other);
  for (int i = 0; i < 5; ++i) async->doAppend(sorvane_test::event(std::to_string(i)));
  // Ensures that event 0 has left the queue. That makes the count below exact: five offered, one
  // in the worker's hands, four still queued.
  gate->waitUntilHolding();

  Clock::time_point start;
  long took = 0;
  const sorvane_test::Captured diagnostics = sorvane_test::capture([&] {
    // Started inside the capture so that setting up the capture does not count as time spent in
    // close.
    start = Clock::now();
    async->close();
    took = millisecondsSince(start);
  });
  // Returns after the time-out, not after the stuck call (never) nor after
  // the time-out once per appender; the half time-out over is for a busy
  // machine.
  EXPECT_LT(took, 1500);
  // Events 1 to 4. Event 0 is not counted, because the worker still holds it and finishes it after
  // the release.
  EXPECT_EQ(async->getDroppedCount(), 4u);
  EXPECT_EQ(diagnostics.err,
            "sorvane:ERROR AsyncAppender::close()- 4 events dropped: an appender attached to "
            "[stuck] did not return within 1000 ms.\n");
  // The idle appender is closed by the time close() returns. The gate is left open, since a call
  // is still running inside it, and closing it falls to the worker.
  EXPECT_TRUE(other->isClosed());
  EXPECT_FALSE(gate->isClosed());

  // Once the stuck call returns, the worker finishes that one event, closes
  // the appender it was stuck in and ends.
  gate->release();
  start = Clock::now();
  // The worker ends on its own after the release, so there is nothing to join and the test polls,
  // for at most 10 seconds.
  while (!gate->isClosed() && millisecondsSince(start) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(gate->isClosed());
  ASSERT_EQ(gate->events().size(), 1u);
  EXPECT_EQ(gate->events()[0].getMessage(), "0");
  // The worker resumed with event 0 after this appender had been closed, so nothing was recorded
  // here.
  EXPECT_EQ(other->count(), 0u);
}

// A file shared by a logger and an AsyncAppender: shutdown drains the
// AsyncAppender into the file before the file closes, whatever the order
// the loggers are visited in.
TEST(AsyncAppender, ShutdownAndResetDrainIntoSharedAppendersBeforeClosingThem) {
  // Shutdown and reset close appenders by separate calls, and both have to respect the order.
  for (const bool reset : {false, true}) {
    TempDir dir;
    Hierarchy h;
    SharedObjectPtr<sorvane::FileAppender> file = messageFile(dir.file("shared.log"), false);
    // At 100 microseconds each, 200 events need some 20 ms, so a backlog is still queued when
    // shutdown or reset begins.
    SharedObjectPtr<SlowAppender> slow(new SlowAppender(std::chrono::microseconds(100)));
    SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
    async->addAppender(slow);
    async->addAppender(file);
    h.getRoot().addAppender(file);  // visited first by shutdown
    h.getInstance("z.last").addAppender(async);
    for (int i = 0; i < 200; ++i) {
      h.getInstance("z.last").log(sorvane::INFO_LOG_LEVEL, std::to_string(i));
    }
    const sorvane_test::Captured diagnostics = sorvane_test::capture([&] {
      if (reset) {
        h.resetConfiguration();
      } else {
        h.shutdown();
      }
    });
    // Had the file been closed first, the worker's remaining appends would have been refused, each
    // with an error on standard error.
    EXPECT_EQ(diagnostics.err, "");
    EXPECT_EQ(slow->messages().size(), 200u);
    // Each of the 200 events reaches the file twice: through the AsyncAppender on "z.last", and
    // through the root logger, which the event is passed up to. Closing the file early would cost
    // lines here.
    EXPECT_EQ(linesOf(readFile(dir.file("shared.log"))).size(), 400u);  // directly and through async
    EXPECT_TRUE(async->isClosed());
    EXPECT_TRUE(file->isClosed());
  }
}

// close right after an event, whatever the worker is doing at that moment
// (delivering, looking at the queue, going to sleep): the event is delivered.
TEST(AsyncAppender, AnEventQueuedJustBeforeCloseIsDelivered) {
  const int rounds = 2000 / kScale;
  int lost = 0;
  for (int round = 0; round < rounds; ++round) {
    // Built anew in each round, because a closed appender takes no more events.
    SharedObjectPtr<RecordingAppender> target(new RecordingAppender);
    SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
    async->addAppender(target);
    async->doAppend(sorvane_test::event("first"));
    // Even rounds let the worker run out of work, so "last" has to wake it; odd rounds offer
    // "last" while it may still be busy with "first". Alternating covers both sides of the race
    // with close.
    if (round % 2 == 0) async->flush();  // the worker is idle, or about to be
    async->doAppend(sorvane_test::event("last"));
    async->close();
    if (target->count() != 2) ++lost;
  }
  EXPECT_EQ(lost, 0) << "rounds that lost an event, of " << rounds;
}

TEST(AsyncAppender, AttachmentOperations) {
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  SharedAppenderPtr a(new RecordingAppender);
  SharedAppenderPtr b(new RecordingAppender);
  a->setName("a");
  b->setName("b");
  async->addAppender(a);
  async->addAppender(b);
  // Adding an appender that is already attached changes nothing, as the list compared next holds a
  // once, in its first place.
  async->addAppender(a);
  EXPECT_EQ(async->getAllAppenders(), (std::vector<SharedAppenderPtr>{a, b}));
  EXPECT_EQ(async->getAppender("b"), b);
  async->removeAppender("a");
  EXPECT_EQ(async->getAllAppenders(), (std::vector<SharedAppenderPtr>{b}));
  async->removeAppender(b);
  EXPECT_TRUE(async->getAllAppenders().empty());
  async->addAppender(a);
  async->removeAllAppenders();
  EXPECT_TRUE(async->getAllAppenders().empty());
}

// Configuration through AppenderRef: the referenced appender is built once
// and shared with a logger that names it.
TEST(AsyncConfiguration, AppenderRefAttachesTheSameInstanceALoggerGets) {
  TempDir dir;
  Hierarchy h;
  // A refers to F although F is defined further down, so the order of the lines must not matter. F
  // is named both by the root logger and by A, while G is reached through A alone.
  std::istringstream config(
      "sorvane.rootLogger=INFO, A, F\n"
      "sorvane.appender.A=sorvane::AsyncAppender\n"
      "sorvane.appender.A.BufferSize=128\n"
      "sorvane.appender.A.AppenderRef=F, G\n"
      "sorvane.appender.F=sorvane::FileAppender\n"
      "sorvane.appender.F.File=" +
      dir.file("f.log") +
      "\n"
      "sorvane.appender.F.layout=sorvane::PatternLayout\n"
      "sorvane.appender.F.layout.ConversionPattern=%m%n\n"
      "sorvane.appender.G=sorvane::NullAppender\n");
  sorvane::PropertyConfigurator configurator(config, h);
  const sorvane_test::Captured diagnostics =
      sorvane_test::capture([&] { configurator.configure(); });
  EXPECT_EQ(diagnostics.err, "");
  // The raw pointer stays valid because the root logger keeps the appender attached; it is not
  // used after shutdown.
  auto* async = dynamic_cast<AsyncAppender*>(h.getRoot().getAppender("A").get());
  ASSERT_NE(async, nullptr);
  EXPECT_EQ(async->getBufferSize(), 128);
  ASSERT_EQ(async->getAllAppenders().size(), 2u);
  // Compares the pointers. Two appenders built from the same keys would open the same file twice.
  EXPECT_EQ(async->getAppender("F"), h.getRoot().getAppender("F"));
  EXPECT_EQ(async->getAppender("G")->getName(), "G");
  h.getRoot().log(sorvane::INFO_LOG_LEVEL, "twice");
  h.shutdown();
  // The root logger hands the event to A, which passes it to F, and to F directly: two lines for
  // one call.
  EXPECT_EQ(linesOf(readFile(dir.file("f.log"))), (std::vector<std::string>{"twice", "twice"}));
}

struct RefErrorCase {
  const char* name;
  // Added after the common lines, which define A as an AsyncAppender and N as a NullAppender.
  const char* lines;
  const char* diagnostics;
};

class AsyncRefErrors : public testing::TestWithParam<RefErrorCase> {};

// The whole diagnostic text is compared, so a second message, or a complaint about a valid
// reference such as N in the first case, would fail too.
TEST_P(AsyncRefErrors, AreReportedAndTheRestApplies) {
  Hierarchy h;
  std::istringstream config(std::string("sorvane.rootLogger=INFO, A\n"
                                        "sorvane.appender.A=sorvane::AsyncAppender\n"
                                        "sorvane.appender.N=sorvane::NullAppender\n") +
                            GetParam().lines);
  sorvane::PropertyConfigurator configurator(config, h);
  const sorvane_test::Captured diagnostics =
      sorvane_test::capture([&] { configurator.configure(); });
  EXPECT_EQ(diagnostics.err, GetParam().diagnostics);
  h.shutdown();
}

// In the last case A refers to B and B back to A. The first link is accepted, and the one that
// would close the ring is refused, so the message names B as the appender that cannot refer to A.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsyncRefErrors,
    testing::Values(
        RefErrorCase{"UnknownName", "sorvane.appender.A.AppenderRef=N,missing\n",
                     "sorvane:ERROR PropertyConfigurator::configureAppenders()- Invalid appender: "
                     "missing\n"},
        RefErrorCase{"NotAttachable", "sorvane.appender.N.AppenderRef=A\n",
                     "sorvane:ERROR PropertyConfigurator::configureAppenders()- Appender N takes "
                     "no AppenderRef\n"},
        RefErrorCase{"Itself", "sorvane.appender.A.AppenderRef=A\n",
                     "sorvane:ERROR PropertyConfigurator::configureAppenders()- Appender A cannot "
                     "refer to A: that would make a cycle\n"},
        RefErrorCase{"Cycle",
                     "sorvane.appender.A.AppenderRef=B\n"
                     "sorvane.appender.B=sorvane::AsyncAppender\n"
                     "sorvane.appender.B.AppenderRef=A\n",
                     "sorvane:ERROR PropertyConfigurator::configureAppenders()- Appender B cannot "
                     "refer to A: that would make a cycle\n"}),
    [](const testing::TestParamInfo<RefErrorCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace

namespace {

// Stamps a configuration file `offset` seconds ahead, so the watchdog sees it
// as newer without waiting.
void writeConfig(const std::string& path, const std::string& text, int offset) {
  {
    // The inner block closes the stream before the time is stamped; a write on closing afterwards
    // would replace the stamp with the current time.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The callers pass -10, then 2 and 3, so each version of the file carries a later time than the
  // one before.
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(offset));
}

// Append=true keeps the lines of earlier generations when a reload opens the same file again. With
// Blocking=false, a full queue leads to drop reports, which reach that file through F and can be
// counted later.
std::string reloadConfig(const std::string& asyncName, const std::string& logFile) {
  return "sorvane.rootLogger=INFO, " + asyncName + "\n" + "sorvane.appender." + asyncName +
         "=sorvane::AsyncAppender\n" + "sorvane.appender." + asyncName + ".BufferSize=64\n" +
         "sorvane.appender." + asyncName + ".Blocking=false\n" + "sorvane.appender." + asyncName +
         ".AppenderRef=F\n" + "sorvane.appender.F=sorvane::FileAppender\n" +
         "sorvane.appender.F.File=" + logFile + "\n" + "sorvane.appender.F.Append=true\n" +
         "sorvane.appender.F.ImmediateFlush=false\n" +
         "sorvane.appender.F.layout=sorvane::PatternLayout\n" +
         "sorvane.appender.F.layout.ConversionPattern=%m%n\n";
}

// Joins the names with semicolons, so "A2;" means that one appender is attached and that it is A2.
// During a reload the result may be in between, so callers compare the whole string.
std::string rootAppenderNames() {
  std::string names;
  for (const auto& a : Logger::getRoot().getAllAppenders()) names += a->getName() + ";";
  return names;
}

// The watchdog replaces the configuration twice while four threads log: no
// event twice, and every event offered is either in the file or counted by a
// drop report there.
TEST(AsyncReload, UnderLoadNothingTwiceAndNothingLostUncounted) {
  TempDir dir;
  const std::string config = dir.file("reload.properties");
  const std::string logFile = dir.file("reload.log");
  writeConfig(config, reloadConfig("A1", logFile), -10);
  std::atomic<bool> stop{false};
  // Each thread writes its own element once, when it stops, and the sum is read after the joins,
  // so no atomic is needed.
  std::vector<long> offered(4, 0);
  {
    // The enclosing block stops the watchdog before Logger::shutdown(), so it cannot install a new
    // configuration while the appenders are being closed. The check that follows needs the first
    // configuration to be in place as soon as the constructor returns.
    sorvane::ConfigureAndWatchThread watch(config, 1000);
    ASSERT_EQ(rootAppenderNames(), "A1;");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t, &stop, &offered] {
        // Fetched once and kept through both reloads, so the same handle must go on working after
        // its hierarchy has been reconfigured.
        const Logger logger = Logger::getInstance("reload.t" + std::to_string(t));
        long i = 0;
        while (!stop.load()) {
          // Four threads with bursts of 20 can offer 80 events at nearly the same time, more than
          // the 64 the queue is configured for.
          for (int burst = 0; burst < 20; ++burst) {
            logger.log(sorvane::INFO_LOG_LEVEL, std::to_string(t) + " " + std::to_string(i++));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        offered[t] = i;
      });
    }
    for (int generation = 2; generation <= 3; ++generation) {
      const std::string name = "A" + std::to_string(generation);
      writeConfig(config, reloadConfig(name, logFile), generation);
      const Clock::time_point start = Clock::now();
      // Waits until the new name is the one attached; after 10 seconds the loop ends and the
      // expectation reports what was there instead.
      while (rootAppenderNames() != name + ";" && millisecondsSince(start) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(rootAppenderNames(), name + ";");
    }
    // The threads stop while the last generation is active, and their totals are complete once
    // they are joined.
    stop = true;
    for (std::thread& t : threads) t.join();
  }
  // Drains the last queue and closes the file, so the lines still buffered are on disk before it
  // is read.
  Logger::shutdown();

  std::vector<long> next(4, 0);
  long delivered = 0;
  long reported = 0;
  for (const std::string& line : linesOf(readFile(logFile))) {
    if (line.find(" dropped by AsyncAppender [") != std::string::npos) {
      // A report line starts with its count; atol reads the digits and stops at the blank.
      reported += std::atol(line.c_str());
      continue;
    }
    std::istringstream fields(line);
    int t = -1;
    long i = -1;
    fields >> t >> i;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    // At least, not equal, because drops leave gaps: after event 7 next[t] is 8, so 10 is accepted
    // while a second 7 fails. What the gaps swallow is accounted for in the sum below.
    ASSERT_GE(i, next[t]) << "thread " << t << " repeats or reorders";
    next[t] = i + 1;
    ++delivered;
  }
  // Holds across both reloads: an event lost while generations change, without a report in the
  // file, would leave the left side too small.
  EXPECT_EQ(delivered + reported, offered[0] + offered[1] + offered[2] + offered[3]);
  EXPECT_GT(delivered, 0);
}

}  // namespace

namespace {

// A SocketAppender whose server stops answering: its reconnection waits for
// its connect time-out (2 s) in the worker, while logging calls keep
// returning at once.
TEST(AsyncSocket, CallsReturnAtOnceWhileTheWorkerWaitsForAServerThatStoppedAccepting) {
  // Port 0 lets the system pick a free one, which is then asked for.
  sorvane::helpers::ServerSocket server(0);
  ASSERT_TRUE(server.isOpen());
  const int port = server.getLocalPort();
  // Connected while the server accepts.
  SharedObjectPtr<sorvane::SocketAppender> socket(new sorvane::SocketAppender("127.0.0.1", port));
  // Takes the appender's connection off the listener's queue; nothing is accepted after this, so
  // later connections pile up.
  sorvane::helpers::Socket accepted = server.accept();
  ASSERT_TRUE(accepted.isOpen());
  accepted.close();  // the appender's next sends fail, and it connects again
  // Fill the listener's backlog until an attempt gets no connection: the
  // appender's next attempt then waits too (or, where the system refuses
  // past the backlog, fails at once).
  std::vector<sorvane::helpers::Socket> fillers;
  for (int i = 0; i < 64; ++i) {
    // Kept in the vector so the connections stay open during the test. The loop ends at the first
    // attempt that fails within its 1000 ms, which leaves the failed socket at the back for the
    // assertion.
    fillers.emplace_back("127.0.0.1", port, 1000);
    if (!fillers.back().isOpen()) break;
  }
  ASSERT_FALSE(fillers.back().isOpen()) << "the backlog took 64 connections";

  // Read before the worker holds the socket appender's lock for whole
  // connect attempts, back to back, which a reader could wait out for long.
  const long connectTimeout = socket->getConnectTimeout();
  SharedObjectPtr<AsyncAppender> async(new AsyncAppender);
  // Well below the connect time-out, so close gives up while the worker is still waiting to
  // connect.
  async->setShutdownTimeout(200);
  async->addAppender(socket);
  std::vector<long> micros;
  // 1000 events fit into the default queue of 8192, so the calls do not block for want of room and
  // the times show the cost of queueing alone.
  for (int i = 0; i < 1000; ++i) {
    const Clock::time_point start = Clock::now();
    async->doAppend(sorvane_test::event("call " + std::to_string(i)));
    micros.push_back(static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
  }
  // Sorted, the last element is the slowest call and the one at index 500 serves as the median.
  std::sort(micros.begin(), micros.end());
  // A call that waited for the connect would take the whole time-out; a
  // busy machine may stall a single call for a while, but not most of them.
  EXPECT_LT(micros.back(), connectTimeout * 1000 / 4) << "microseconds, slowest";
  EXPECT_LT(micros[micros.size() / 2], 1000) << "microseconds, median";
  // Captured to keep the expected complaint about the stuck appender out of the test output; its
  // text is not compared.
  sorvane_test::capture([&] { async->close(); });
#if !defined(_WIN32)
  // The worker was still waiting to connect when close gave up on it.
  EXPECT_GT(async->getDroppedCount(), 0u);
#endif
}

}  // namespace
