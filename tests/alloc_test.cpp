// Proves where the logging path allocates nothing. This executable replaces
// the global allocation functions with counting ones (Linux only: on
// Windows the library allocates inside its DLL, out of this hook's reach).
#include <gtest/gtest.h>
#include <sorvane/asyncappender.h>
#include <sorvane/format.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/mdc.h>
#include <sorvane/ndc.h>
#include <sorvane/nullappender.h>
#include <sorvane/patternlayout.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

namespace {
std::atomic<long> allocations{0};
thread_local long threadAllocations = 0;  // by the calling thread only
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++threadAllocations;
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

// A logger two levels below a root at INFO, with an appender attached.
struct Tree {
  Tree() {
    h.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
    h.getRoot().addAppender(new sorvane::NullAppender);
    h.getInstance("bench");
    h.getInstance("bench.a");
  }
  sorvane::Hierarchy h;
  sorvane::Logger logger = h.getInstance("bench.a.b");
};

TEST(Allocation, DisabledCallsAllocateNothing) {
  Tree tree;
  const std::string message(200, 'm');  // longer than any short-string buffer
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) {
                tree.logger.log(sorvane::DEBUG_LOG_LEVEL, message, __FILE__, __LINE__);
              }
            }),
            0);
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) SORVANE_DEBUG(tree.logger, message << i);
            }),
            0);
  tree.h.disable(sorvane::WARN_LOG_LEVEL);  // refused by the threshold, before any walk
  EXPECT_EQ(allocationsOf([&] { SORVANE_INFO(tree.logger, message); }), 0);
}

TEST(Allocation, MacroAddsNoAllocationToTheCall) {
  Tree tree;
  const std::string message(200, 'm');
  SORVANE_INFO(tree.logger, message);  // the thread's message buffer grows once
  const long direct =
      allocationsOf([&] { tree.logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__); });
  const long macro = allocationsOf([&] { SORVANE_INFO(tree.logger, message); });
  EXPECT_EQ(macro, direct);
}

TEST(Allocation, FormattedCallsAllocateNothingOnceTheBufferHasGrown) {
  Tree tree;
  const std::string name = "connection pool";
  SORVANE_INFO_FMT(tree.logger, "message number {} with some text from {}", 1, name);
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) {
                SORVANE_INFO_FMT(tree.logger, "message number {} with some text from {}", i, name);
                SORVANE_INFO_FMT(tree.logger, "ready");
              }
            }),
            0);
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) SORVANE_DEBUG_FMT(tree.logger, "{} {}", i, name);
            }),
            0);
}

TEST(Allocation, EventsShareTheContextInsteadOfCopyingIt) {
  Tree tree;
  sorvane::MDCScope user("user", "a user name longer than any short string");
  sorvane::MDCScope request("request", "a request id longer than any short string");
  SORVANE_INFO_FMT(tree.logger, "warm {}", 1);
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i) SORVANE_INFO_FMT(tree.logger, "n {}", i);
            }),
            0);
}

// A stream over a fixed array, so that writing to it allocates nothing.
class FixedBuffer : public std::streambuf {
 public:
  FixedBuffer() { setp(data, data + sizeof data); }
  std::string text() const { return std::string(pbase(), pptr()); }

 private:
  char data[4096];
};

TEST(Allocation, PatternFormattingWithoutWidthsAllocatesNothing) {
  // Long fields, so that a copy of any of them would need the heap.
  const sorvane::spi::InternalLoggingEvent event(
      "com.example.service.database.pool", sorvane::ERROR_LOG_LEVEL, "request 0123456789abcdef",
      "the connection to the primary was lost", "thread-name-0123456789",
      sorvane::helpers::Time(1614834367, 45000), "src/database/connection_pool.cpp", 1234);
  sorvane::PatternLayout layout("%p [%t] %c %c{2} <%x> %F%L %l: %m%n");
  FixedBuffer buffer;
  std::ostream out(&buffer);
  EXPECT_EQ(allocationsOf([&] { layout.formatAndAppend(out, event); }), 0);
  EXPECT_EQ(buffer.text(),
            "ERROR [thread-name-0123456789] com.example.service.database.pool database.pool "
            "<request 0123456789abcdef> src/database/connection_pool.cpp1234 "
            "src/database/connection_pool.cpp:1234: the connection to the primary was lost\n");
}

template <class Body>
long threadAllocationsOf(Body body) {
  const long before = threadAllocations;
  body();
  return threadAllocations - before;
}

// The caller's part of an asynchronous call: the event is copied into a
// preallocated slot. 150 bytes of message, 40 of context and the logger's
// name fit the slot's room.
TEST(Allocation, AsyncCallerAllocatesNothingForEventsThatFitTheSlot) {
  Tree tree;
  sorvane::helpers::SharedObjectPtr<sorvane::AsyncAppender> async(new sorvane::AsyncAppender);
  async->setBufferSize(64);
  async->addAppender(new sorvane::NullAppender);
  tree.logger.addAppender(async);
  const std::string message(150, 'm');
  sorvane::NDCContextCreator context("request-42 user=alice session=012345678");
  // The first call starts the worker and fills the ring.
  tree.logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__);
  EXPECT_EQ(threadAllocationsOf([&] {
              for (int i = 0; i < 1000; ++i) {
                tree.logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__);
              }
            }),
            0);
  // A longer message allocates, once per slot it lands in.
  const std::string longer(1000, 'l');
  EXPECT_GT(threadAllocationsOf([&] {
              tree.logger.log(sorvane::INFO_LOG_LEVEL, longer, __FILE__, __LINE__);
            }),
            0);
  async->close();
}

}  // namespace
