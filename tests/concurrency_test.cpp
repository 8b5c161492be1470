// The logging call under concurrency: events from many threads while the
// tree is being built, and the hierarchy locker holding other threads off.
#include <sorvane/hierarchy.h>
#include <sorvane/hierarchylocker.h>
#include <sorvane/logger.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::Hierarchy;
using sorvane::Logger;
using sorvane::helpers::SharedObjectPtr;

namespace {

// Counts each (thread, sequence) pair it receives; messages are "t s".
class CountingAppender : public sorvane::Appender {
 public:
  CountingAppender(int threads, int perThread)
      : counts(static_cast<size_t>(threads), std::vector<int>(static_cast<size_t>(perThread), 0)) {}
  // Calls destructorImpl() from the derived class, while counts and this class's close() still
  // exist; once the base destructor runs, a virtual call no longer reaches the override.
  ~CountingAppender() override { destructorImpl(); }
  void close() override { closed = true; }

  std::vector<std::vector<int>> counts;  // guarded by objectMutex (doAppend)

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    const std::string& m = event.getMessage();
    const size_t blank = m.find(' ');
    const size_t t = std::stoul(m.substr(0, blank));
    const size_t s = std::stoul(m.substr(blank + 1));
    // at() throws on an index outside the table, so a garbled message cannot write past the
    // vectors.
    ++counts.at(t).at(s);
  }
};

// The nearest existing ancestor of name among names, or "root".
std::string expectedParent(const std::string& name, const std::set<std::string>& names) {
  // Cuts one segment off the end per turn: for "a.b.c" it tries "a.b", then "a". The test pos > 0
  // matters for a leading dot, where pos - 1 would wrap round to npos and the search would start
  // again from the end of the name, for ever.
  for (std::string::size_type pos = name.rfind('.'); pos != std::string::npos && pos > 0;
       pos = name.rfind('.', pos - 1)) {
    const std::string prefix = name.substr(0, pos);
    if (names.count(prefix) != 0) return prefix;
  }
  return "root";
}

TEST(Concurrency, EveryEventOnceWhileTheTreeGrows) {
#if defined(_WIN32)
  const int perThread = 5000;  // wine is slower; the interleavings are the same
#else
  const int perThread = 20000;
#endif
  const int threads = 8;
  Hierarchy h;
  SharedObjectPtr<CountingAppender> counter(new CountingAppender(threads, perThread));
  // The only appender sits on svc, so each event has to climb from its leaf through whatever
  // ancestors are linked at that moment; a broken link shows as a count of 0, a doubled walk as 2.
  h.getInstance("svc").addAppender(counter);

  // Leaves that the workers log to; their ancestors are created meanwhile.
  std::vector<Logger> leaves;
  for (int t = 0; t < threads; ++t) {
    // Thread 4, for example, gets svc.area1.unit4.leaf, whose ancestors svc.area1 and
    // svc.area1.unit4 are not requested until the creator thread runs.
    leaves.push_back(h.getInstance("svc.area" + std::to_string(t % 3) + ".unit" +
                                   std::to_string(t) + ".leaf"));
  }
  std::vector<std::string> toCreate;
  for (int a = 0; a < 3; ++a) {
    toCreate.push_back("svc.area" + std::to_string(a));
    for (int t = 0; t < threads; ++t) {
      toCreate.push_back("svc.area" + std::to_string(a) + ".unit" + std::to_string(t));
      // The .extra level is never requested itself, so the parent of .extra.deep must be the unit
      // above it.
      toCreate.push_back("svc.area" + std::to_string(a) + ".unit" + std::to_string(t) + ".extra.deep");
    }
  }
  // Mixes the order so that descendants can be created before their ancestors and have to be
  // relinked; the fixed seed repeats the same order from run to run.
  std::shuffle(toCreate.begin(), toCreate.end(), std::mt19937(12345));

  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value since the loop changes it; the rest is captured by reference and
    // stays alive because workers and creator are joined before the test returns.
    workers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      const std::string prefix = std::to_string(t) + " ";
      for (int s = 0; s < perThread; ++s) {
        leaves[static_cast<size_t>(t)].log(sorvane::INFO_LOG_LEVEL, prefix + std::to_string(s));
      }
    });
  }
  std::thread creator([&] {
    while (!go) std::this_thread::yield();
    for (const std::string& name : toCreate) {
      h.getInstance(name);
      std::this_thread::yield();
    }
  });
  go = true;
  // After the joins no thread appends any more, so counts can be read below without objectMutex.
  for (auto& w : workers) w.join();
  creator.join();

  for (int t = 0; t < threads; ++t) {
    for (int s = 0; s < perThread; ++s) {
      ASSERT_EQ(counter->counts[static_cast<size_t>(t)][static_cast<size_t>(s)], 1)
          << "thread " << t << " event " << s;
    }
  }
  std::set<std::string> names;
  for (const Logger& l : h.getCurrentLoggers()) names.insert(l.getName());
  for (const Logger& l : h.getCurrentLoggers()) {
    const sorvane::spi::LoggerImpl* parent = l.getImpl()->getParentImpl();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->getName(), expectedParent(l.getName(), names)) << l.getName();
  }
}

TEST(Concurrency, HierarchyLockerHoldsOtherThreadsOff) {
  Hierarchy h;
  Logger existing = h.getInstance("existing");
  SharedObjectPtr<sorvane_test::RecordingAppender> recorder(new sorvane_test::RecordingAppender);
  existing.addAppender(recorder);

  std::atomic<bool> aboutToCreate{false}, created{false};
  std::atomic<bool> aboutToLog{false}, logged{false};
  std::thread creator, logging;
  {
    // Taken before the threads start, so both are certain to find the hierarchy locked.
    sorvane::HierarchyLocker locker(h);
    creator = std::thread([&] {
      aboutToCreate = true;
      h.getInstance("brand.new");
      created = true;
    });
    logging = std::thread([&] {
      aboutToLog = true;
      existing.log(sorvane::INFO_LOG_LEVEL, "waited");
      logged = true;
    });
    while (!aboutToCreate || !aboutToLog) std::this_thread::yield();
    // The flags are set just before the blocking calls, so this gives the threads time to enter
    // them. On a slow machine the checks below merely prove less; they do not fail by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(created.load());
    EXPECT_FALSE(logged.load());
    EXPECT_EQ(recorder->count(), 0u);

    // The locker's own thread keeps full use of the hierarchy.
    Logger mine = locker.getInstance("made.under.lock");
    SharedObjectPtr<sorvane::Appender> extra(new sorvane_test::RecordingAppender);
    locker.addAppender(existing, extra);
    EXPECT_EQ(existing.getAllAppenders().size(), 2u);
  }
  // Joined only after the block has released the locker: inside it, the join would wait for
  // threads that wait for the lock.
  creator.join();
  logging.join();
  EXPECT_TRUE(created.load());
  EXPECT_TRUE(logged.load());
  EXPECT_EQ(recorder->count(), 1u);
  EXPECT_TRUE(h.exists("brand.new"));
}

// Counts what it is given into a counter it shares with others.
class TallyAppender : public sorvane::Appender {
 public:
  explicit TallyAppender(std::atomic<long>& into) : tally(into) {}
  ~TallyAppender() override { destructorImpl(); }
  void close() override { closed = true; }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent&) override { ++tally; }

 private:
  // A reference to a counter outside, because each reload replaces the appenders while the total
  // has to go on.
  std::atomic<long>& tally;
};

// A reload (reset, then the same loggers and appenders anew) while threads
// log below a logger that keeps its events from the root: in the middle of
// a reload that logger has no appenders and is additive again, which a walk
// must never see. Its events reach its own appenders, none the root's.
TEST(Concurrency, ReloadNeverLetsANonAdditiveLoggersEventsThrough) {
  Hierarchy h;
  std::atomic<long> toOwn{0}, toRoot{0};
  // Needs a held locker, as the steps take effect one by one: until setAdditivity(false) at the
  // end, kept would pass events on to the root's appender.
  const auto configure = [&](sorvane::HierarchyLocker& locker) {
    Logger root = h.getRoot();
    SharedObjectPtr<sorvane::Appender> r(new TallyAppender(toRoot));
    locker.addAppender(root, r);
    Logger kept = locker.getInstance("kept");
    SharedObjectPtr<sorvane::Appender> own(new TallyAppender(toOwn));
    locker.addAppender(kept, own);
    kept.setAdditivity(false);
  };
  {
    sorvane::HierarchyLocker locker(h);
    configure(locker);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      Logger below = h.getInstance("kept.below");  // no appenders of its own
      // Logged before the thread counts as running, so toOwn is above 0 even if the reloads leave
      // it no further turn.
      below.log(sorvane::INFO_LOG_LEVEL, "m");
      ++running;
      while (!stop) below.log(sorvane::INFO_LOG_LEVEL, "m");
    });
  }
  while (running < 4) std::this_thread::yield();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) {
    // A new locker each round: reset and configuration happen under one hold, and the threads can
    // log between rounds.
    sorvane::HierarchyLocker locker(h);
    locker.resetConfiguration();
    configure(locker);
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_GT(toOwn.load(), 0);
  EXPECT_EQ(toRoot.load(), 0);
}

TEST(Concurrency, LockerResetWhileOthersLog) {
  Hierarchy h;
  std::vector<Logger> loggers;
  for (const char* n : {"a", "a.b", "c"}) loggers.push_back(h.getInstance(n));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      while (!stop) loggers[static_cast<size_t>(t)].log(sorvane::INFO_LOG_LEVEL, "m");
    });
  }
  for (int round = 0; round < 20; ++round) {
    sorvane::HierarchyLocker locker(h);
    locker.resetConfiguration();
    for (const char* n : {"a", "a.b", "c"}) {
      Logger l = locker.getInstance(n);
      SharedObjectPtr<sorvane::Appender> a(new sorvane_test::RecordingAppender);
      locker.addAppender(l, a);
      l.setLogLevel(sorvane::INFO_LOG_LEVEL);
    }
  }
  stop = true;
  for (auto& t : threads) t.join();
  // Twenty rounds each add an appender to each logger; a size of 1 shows that the resets removed
  // the earlier ones. The handles in loggers date from before the first reset and still see the
  // current appenders.
  for (Logger& l : loggers) EXPECT_EQ(l.getAllAppenders().size(), 1u);
}

}  // namespace
