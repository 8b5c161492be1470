/*
 * Checks the library's thread base class, its thread names and its sleep functions. A started
 * thread keeps itself alive until its body ends and is never joined here, so the tests poll atomic
 * flags and isRunning() through eventually(). TestThread holds its body back until go is set,
 * which lets a test drop its pointer or inspect the running state at a known point. An exception
 * that escapes the body ends as one warning line on standard error.
 */
#include <sorvane/helpers/threads.h>
#include <sorvane/ndc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/sleepplan.h"
#include "testing_support.h"

using sorvane::helpers::SharedObjectPtr;
using sorvane::thread::AbstractThread;

namespace {

// Waits, a few seconds at most, for a condition another thread makes true.
template <class Condition>
bool eventually(Condition condition) {
  // The steady clock is not moved by changes to the system time. The limit matters only on
  // failure, since a condition that comes true is noticed at the next poll, about a millisecond
  // later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A thread whose body waits for a go signal, records what it saw, then
// either returns or throws.
class TestThread : public AbstractThread {
 public:
  enum Ending { Return, ThrowStd, ThrowInt };

  TestThread(Ending e, std::atomic<bool>* flag) : ending(e), destroyed(flag) {}
  ~TestThread() override { destroyed->store(true); }

  std::atomic<bool> go{false};
  std::atomic<bool> began{false};
  // Starts at 99 so that a body that never ran cannot pass for one that found depth 0.
  std::atomic<unsigned> depthAtStart{99};
  std::string nameInside;  // written by the body before it ends
  std::atomic<bool> bodyDone{false};

 protected:
  void run() override {
    began = true;
    depthAtStart = sorvane::getNDC().getDepth();
    nameInside = sorvane::thread::getCurrentThreadName();
    sorvane::getNDC().push("left behind");  // removed by the thread's entry function
    while (!go) sorvane::thread::yield();
    // Set ahead of the throws, so a test can see that the body got past the wait in all three
    // endings.
    bodyDone = true;
    if (ending == ThrowStd) throw std::runtime_error("disk on fire");
    if (ending == ThrowInt) throw 42;
  }

 private:
  const Ending ending;
  // Points to a flag owned by the test, which reads it after this object is gone. The flag
  // therefore has to outlive the thread object.
  std::atomic<bool>* destroyed;
};

TEST(AbstractThread, RunsDetachedAndOutlivesItsCreatorsPointer) {
  std::atomic<bool> destroyed{false};
  // Once the holder is gone, this raw pointer stays valid only through the reference the running
  // thread has to itself, and that lasts until go is set and the body ends.
  TestThread* raw = new TestThread(TestThread::Return, &destroyed);
  {
    SharedObjectPtr<AbstractThread> holder(raw);
    EXPECT_FALSE(holder->isRunning());
    EXPECT_EQ(holder->getThreadId(), 0u);
    holder->start();
    // The running state and the id have to be in place when start() returns, whether or not the
    // body has begun.
    EXPECT_TRUE(holder->isRunning());
    EXPECT_NE(holder->getThreadId(), 0u);
    ASSERT_TRUE(eventually([&] { return raw->began.load(); }));
  }  // the creator lets go while the body still runs
  EXPECT_FALSE(destroyed.load());
  // The object may be deleted at any moment after this store, so from here on the test looks only
  // at its local flag and no longer at raw.
  raw->go = true;
  ASSERT_TRUE(eventually([&] { return destroyed.load(); }));  // deleted when the body ended
}

TEST(AbstractThread, ThreadNameIsTheDecimalSystemId) {
  std::atomic<bool> destroyed{false};
  SharedObjectPtr<TestThread> t(new TestThread(TestThread::Return, &destroyed));
  t->start();
  t->go = true;
  // nameInside is a plain string, so it is read only after isRunning() has turned false and the
  // body has finished writing it.
  ASSERT_TRUE(eventually([&] { return !t->isRunning(); }));
  EXPECT_EQ(t->nameInside, std::to_string(t->getThreadId()));
  EXPECT_EQ(t->depthAtStart.load(), 0u);
  EXPECT_NE(t->nameInside, sorvane::thread::getCurrentThreadName());
}

TEST(AbstractThread, NameHasNoPrefixPaddingOrSign) {
  const std::string name = sorvane::thread::getCurrentThreadName();
  // An empty name has to be ruled out first, because the search for a non-digit below would find
  // nothing in it and pass.
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name[0], '0');
  EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
#if defined(__linux__)
  // The id the kernel shows for this thread, as ps and top do.
  EXPECT_TRUE(std::filesystem::exists("/proc/self/task/" + name));
#endif
}

struct EndingCase {
  TestThread::Ending ending;
  std::string expectedError;
};

class ThreadEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(ThreadEnding, ReportsExactlyOneLineAndStops) {
  std::atomic<bool> destroyed{false};
  SharedObjectPtr<TestThread> t(new TestThread(GetParam().ending, &destroyed));
  // The wait for the end belongs inside the capture, because the warning is written by the started
  // thread and not by this one.
  auto seen = sorvane_test::capture([&] {
    t->start();
    t->go = true;
    ASSERT_TRUE(eventually([&] { return !t->isRunning(); }));
  });
  EXPECT_EQ(seen.err, GetParam().expectedError);
  EXPECT_TRUE(t->bodyDone.load());
}

// For a std::exception the line ends with its what() text. A thrown int has no text to show, so
// the line ends at the full stop, and a normal return writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Endings, ThreadEnding,
    testing::Values(
        EndingCase{TestThread::Return, ""},
        EndingCase{TestThread::ThrowStd,
                   "sorvane:WARN sorvane::thread::threadStartFunc()- run() terminated with an "
                   "exception: disk on fire\n"},
        EndingCase{TestThread::ThrowInt,
                   "sorvane:WARN sorvane::thread::threadStartFunc()- run() terminated with an "
                   "exception.\n"}));

TEST(ThreadStartFunc, NullArgumentIsReported) {
  // The entry function is called directly on the test's thread. A null argument gives the result 0
  // and an error line, with no body run.
  auto seen = sorvane_test::capture([] { EXPECT_EQ(sorvane::thread::threadStartFunc(nullptr), 0u); });
  EXPECT_EQ(seen.err, "sorvane:ERROR sorvane::thread::threadStartFunc()- arg is NULL\n");
}

TEST(AbstractThread, ManyThreadsStartAndFinish) {
  // The loop drops its pointer to a thread right after starting it, so the count reaches 50 only
  // if the finished threads release the last references themselves.
  std::atomic<int> destroyedCount{0};
  class Quick : public AbstractThread {
   public:
    explicit Quick(std::atomic<int>* c) : count(c) {}
    ~Quick() override { ++*count; }

   protected:
    void run() override { sorvane::getNDC().push("x"); }

   private:
    std::atomic<int>* count;
  };
  for (int i = 0; i < 50; ++i) {
    SharedObjectPtr<AbstractThread> t(new Quick(&destroyedCount));
    t->start();
  }
  EXPECT_TRUE(eventually([&] { return destroyedCount.load() == 50; }));
}

TEST(Sleep, SplitsIntoWaitsThatFit32BitMilliseconds) {
  struct Case {
    unsigned long seconds;
    unsigned long nanoseconds;
    std::vector<unsigned long> waits;
  };
  // Nanoseconds are cut to whole milliseconds, so 999999 gives 0 and 1000000 gives 1. A full wait
  // is 4294966 seconds, which leaves room for 999 more milliseconds below the 32-bit limit of
  // 4294967295. One second more gives a second wait of 1000, and the last case gives two full
  // waits and a rest of 3 s and 7 ms, 3007. An exact multiple adds no empty wait.
  const Case cases[] = {
      {1, 500000000, {1500}},
      {0, 999999, {0}},
      {0, 1000000, {1}},
      {4294966, 0, {4294966000ul}},
      {4294967, 0, {4294966000ul, 1000}},
      {2 * 4294966 + 3, 7000000, {4294966000ul, 4294966000ul, 3007}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned long> waits;
    // The callback records the waits instead of sleeping, so spans of many days can be checked at
    // once.
    sorvane::detail::planSleep(c.seconds, c.nanoseconds,
                               [&](unsigned long ms) { waits.push_back(ms); });
    EXPECT_EQ(waits, c.waits) << c.seconds << " s " << c.nanoseconds << " ns";
  }
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  sorvane::helpers::sleepmillis(30);
  sorvane::helpers::sleep(0, 20000000);
  // 30 ms and 20000000 ns, which is 20 ms, add up to 50. Only the lower bound is checked, since a
  // sleeping thread may be woken later than asked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
