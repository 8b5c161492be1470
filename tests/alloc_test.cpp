// Proves that a disabled logging call allocates nothing. This executable
// replaces the global allocation functions with counting ones.
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/nullappender.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

template <class Body>
long allocationsOf(Body body) {
  const long before = allocations.load();
  body();
  return allocations.load() - before;
}

TEST(Allocation, TheCounterSeesAllocations) {
  EXPECT_GE(allocationsOf([] {
              std::string* s = new std::string(100, 'x');
              delete s;
            }),
            2);
}

TEST(Allocation, DisabledCallsAllocateNothing) {
  sorvane::Hierarchy h;
  h.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
  h.getRoot().addAppender(new sorvane::NullAppender);
  sorvane::Logger logger = h.getInstance("bench.a.b");
  const std::string message(200, 'm');  // longer than any short-string buffer

  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) {
                logger.log(sorvane::DEBUG_LOG_LEVEL, message, __FILE__, __LINE__);
              }
            }),
            0);
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) SORVANE_DEBUG(logger, message << i);
            }),
            0);
  h.disable(sorvane::WARN_LOG_LEVEL);  // refused by the threshold, before any walk
  EXPECT_EQ(allocationsOf([&] { SORVANE_INFO(logger, message); }), 0);
}

TEST(Allocation, EnabledMacroReusesItsMessageBuffer) {
  sorvane::Hierarchy h;
  h.getRoot().addAppender(new sorvane::NullAppender);
  sorvane::Logger logger = h.getInstance("bench");
  SORVANE_INFO(logger, "warm up " << 1);
  // The event copies the logger name and message (short: no allocation);
  // building the message itself allocates nothing once the buffer exists.
  EXPECT_EQ(allocationsOf([&] { SORVANE_INFO(logger, "n=" << 42); }), 0);
}

}  // namespace
