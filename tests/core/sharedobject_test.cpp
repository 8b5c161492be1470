#include <sorvane/helpers/mutex.h>
#include <sorvane/helpers/nullpointerexception.h>
#include <sorvane/helpers/sharedobject.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using sorvane::helpers::NullPointerException;
using sorvane::helpers::SharedObject;
using sorvane::helpers::SharedObjectPtr;

namespace {

// Counts its destructions, so a test sees exactly when the last release ran.
class Probe : public SharedObject {
 public:
  explicit Probe(int* counter) : destroyed(counter) {}
  Probe(const Probe& other) : SharedObject(other), destroyed(other.destroyed) {}
  Probe& operator=(const Probe& other) {
    SharedObject::operator=(other);
    return *this;
  }
  ~Probe() override { ++*destroyed; }

  sorvane::thread::MutexType lock() const { return objectMutex; }

 private:
  int* destroyed;
};

TEST(SharedObjectPtr, DeletesOnLastReleaseOnly) {
  int destroyed = 0;
  Probe* raw = new Probe(&destroyed);
  {
    SharedObjectPtr<Probe> first(raw);
    {
      SharedObjectPtr<Probe> second(raw);  // two holders from one raw pointer
      SharedObjectPtr<Probe> copy(second);
    }
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(SharedObjectPtr, ObjectNeverHeldIsNotDeleted) {
  int destroyed = 0;
  Probe* raw = new Probe(&destroyed);
  SharedObjectPtr<Probe> empty;
  empty = nullptr;
  EXPECT_EQ(destroyed, 0);
  delete raw;  // still the creator's to delete
  EXPECT_EQ(destroyed, 1);
}

TEST(SharedObjectPtr, SelfAssignmentKeepsTheObject) {
  int destroyed = 0;
  SharedObjectPtr<Probe> p(new Probe(&destroyed));
  SharedObjectPtr<Probe>& alias = p;
  p = alias;
  p = p.get();
  EXPECT_EQ(destroyed, 0);
  EXPECT_NE(p.get(), nullptr);
  p = nullptr;  // the last holder lets go: deleted at once
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(p.get(), nullptr);
}

// A child that lives only through its parent survives being assigned over
// the parent, because the new reference is taken before the old one drops.
class Parent : public SharedObject {
 public:
  SharedObjectPtr<Parent> child;
};

TEST(SharedObjectPtr, ReassignmentTakesNewReferenceFirst) {
  SharedObjectPtr<Parent> p(new Parent);
  p->child = new Parent;
  p->child->child = new Parent;
  p = p->child.get();  // the old parent dies; its child must not
  ASSERT_NE(p.get(), nullptr);
  EXPECT_NE(p->child.get(), nullptr);
}

TEST(SharedObjectPtr, ComparesRawPointers) {
  int destroyed = 0;
  Probe* raw = new Probe(&destroyed);
  SharedObjectPtr<Probe> a(raw);
  SharedObjectPtr<Probe> b(raw);
  SharedObjectPtr<Probe> empty;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == raw);
  EXPECT_FALSE(a == empty);
  EXPECT_TRUE(empty == static_cast<const Probe*>(nullptr));
}

TEST(SharedObjectPtr, DereferencingEmptyThrowsNullPointer) {
  SharedObjectPtr<Probe> empty;
  EXPECT_EQ(empty.get(), nullptr);
  try {
    (void)empty->lock();
    FAIL() << "operator-> on an empty pointer must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "NullPointer");
  }
  EXPECT_THROW((void)*empty, std::runtime_error);
}

TEST(SharedObject, CopyAndAssignmentKeepCountsAndMutexesApart) {
  int destroyed = 0;
  SharedObjectPtr<Probe> original(new Probe(&destroyed));
  Probe* copy = new Probe(*original);
  EXPECT_NE(copy->lock(), original->lock());
  {
    SharedObjectPtr<Probe> holder(copy);  // a fresh count: 0 -> 1 -> 0 deletes
  }
  EXPECT_EQ(destroyed, 1);

  int otherDestroyed = 0;
  SharedObjectPtr<Probe> target(new Probe(&otherDestroyed));
  sorvane::thread::MutexType targetLock = target->lock();
  *target = *original;  // assignment leaves the target's mutex and count alone
  EXPECT_EQ(target->lock(), targetLock);
  target = nullptr;
  EXPECT_EQ(otherDestroyed, 1);
}

TEST(SharedObject, CountsStayExactUnderConcurrentCopies) {
  int destroyed = 0;
  SharedObjectPtr<Probe> shared(new Probe(&destroyed));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        SharedObjectPtr<Probe> copy(shared);
        SharedObjectPtr<Probe> another;
        another = copy;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(destroyed, 0);
  shared = nullptr;
  EXPECT_EQ(destroyed, 1);
}

// Exclusive under contention, whichever way the waiters wait: holds so
// short that waiters take the lock on a quick look or after backing off,
// and holds long enough (some of them sleep) that waiters go to sleep on it
// and must be woken.
TEST(Guard, MutexIsReentrantAndExclusive) {
  struct Case {
    int threads;
    int rounds;
    int sleepEvery;  // every Nth hold sleeps 200 microseconds; 0: never
  };
  for (const Case c : {Case{4, 10000, 0}, Case{8, 20000, 0}, Case{8, 400, 20}}) {
    sorvane::thread::MutexType mutex = sorvane::thread::createNewMutex();
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < c.rounds; ++i) {
          sorvane::thread::Guard outer(mutex);
          sorvane::thread::Guard inner(mutex);  // the holder may lock again
          if (inside.fetch_add(1) != 0) overlapped = true;
          ++counter;
          if (c.sleepEvery != 0 && i % c.sleepEvery == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          inside.fetch_sub(1);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long>(c.threads) * c.rounds) << c.threads << " threads";
    EXPECT_FALSE(overlapped) << c.threads << " threads";
    sorvane::thread::deleteMutex(mutex);
  }
}

TEST(NullPointerException, RaiseNamesFileAndLine) {
  try {
    sorvane::helpers::raiseNullPointer("logger.cpp", 7);
    FAIL() << "raiseNullPointer must throw";
  } catch (const NullPointerException& e) {
    EXPECT_STREQ(e.what(), "NullPointer: file=logger.cpp line=7\n");
  }
  EXPECT_THROW(sorvane::helpers::raiseNullPointer("f", 1), std::runtime_error);
  EXPECT_THROW(sorvane::helpers::raiseNullPointer("f", 1), std::exception);

  NullPointerException a("first");
  NullPointerException b(a);
  NullPointerException c("other");
  c = a;
  EXPECT_STREQ(b.what(), "first");
  EXPECT_STREQ(c.what(), "first");
}

}  // namespace
