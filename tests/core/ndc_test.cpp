/*
 * Checks the stack of context texts that belongs to a thread: pushing and popping, trimming,
 * handing a copy to another thread and bracketing a scope. An entry keeps its own message and a
 * full text that joins it to the entry below with one blank. get() gives the joined text and
 * peek() the top message alone.
 */
#include <sorvane/ndc.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "testing_support.h"

using sorvane::getNDC;
using sorvane::NDC;

namespace {

// Every test starts and ends with an empty context on the test thread.
class NdcTest : public testing::Test {
 protected:
  void SetUp() override { ndc.remove(); }
  void TearDown() override { ndc.remove(); }
  NDC& ndc = getNDC();
};

TEST_F(NdcTest, PushPopPeekGetDepth) {
  auto seen = sorvane_test::capture([&] {
    ndc.push("a");
    ndc.push("b");
    EXPECT_EQ(ndc.get(), "a b");
    EXPECT_EQ(ndc.peek(), "b");
    EXPECT_EQ(ndc.getDepth(), 2u);
    EXPECT_EQ(ndc.pop(), "b");
    EXPECT_EQ(ndc.get(), "a");
    EXPECT_EQ(ndc.pop(), "a");
    EXPECT_EQ(ndc.getDepth(), 0u);
    EXPECT_EQ(ndc.cloneStack().size(), 0u);
    // With nothing left on the stack, pop(), peek() and get() return an empty text, so a surplus
    // pop has no effect.
    EXPECT_EQ(ndc.pop(), "");
    EXPECT_EQ(ndc.peek(), "");
    EXPECT_EQ(ndc.get(), "");
  });
  EXPECT_EQ(seen.err, "");  // popping an empty context is not a fault
}

TEST_F(NdcTest, EmptyMessageStillAddsTheBlank) {
  ndc.push("");
  ndc.push("x");
  // The joining blank is added even above an empty text, so an empty entry followed by "x" gives a
  // leading blank.
  EXPECT_EQ(ndc.get(), " x");
}

TEST_F(NdcTest, SetMaxDepthTrimsFromTheTopOnly) {
  for (const char* m : {"a", "b", "c"}) ndc.push(m);
  // A limit above the current depth of 3 changes nothing. The limit of 1 below drops "c" and "b"
  // and keeps the bottom entry "a".
  ndc.setMaxDepth(5);
  EXPECT_EQ(ndc.getDepth(), 3u);
  ndc.setMaxDepth(1);
  EXPECT_EQ(ndc.get(), "a");
  ndc.push("d");
  ndc.push("e");
  EXPECT_EQ(ndc.getDepth(), 3u);  // later pushes are not limited
  ndc.setMaxDepth(0);
  EXPECT_EQ(ndc.getDepth(), 0u);
  EXPECT_EQ(ndc.get(), "");
  ndc.push("f");
  EXPECT_EQ(ndc.get(), "f");
}

TEST_F(NdcTest, ClearAndRemoveWithoutAStackAreSilent) {
  auto seen = sorvane_test::capture([&] {
    // SetUp has already removed the stack, so these three calls have nothing to act on.
    ndc.clear();
    ndc.remove();
    ndc.setMaxDepth(0);
  });
  EXPECT_EQ(seen.err, "");
  ndc.push("a");
  ndc.clear();
  EXPECT_EQ(ndc.getDepth(), 0u);
}

TEST_F(NdcTest, ThreadsSeeOnlyTheirOwnStacks) {
  ndc.push("main");
  std::string other;
  std::thread([&] {
    getNDC().push("worker");
    other = getNDC().get();
    getNDC().remove();
  }).join();
  EXPECT_EQ(other, "worker");
  EXPECT_EQ(ndc.get(), "main");
}

TEST_F(NdcTest, InheritCopiesAnotherThreadsStack) {
  ndc.push("request");
  ndc.push("step");
  // Taken on this thread before the worker starts. The worker installs a copy, so its later push
  // must not show up in this thread's stack, as the check after the join confirms.
  const sorvane::ContextStack snapshot = ndc.cloneStack();
  std::string inherited;
  std::string afterOwnPush;
  std::thread([&] {
    getNDC().push("own");  // replaced by inherit
    getNDC().inherit(snapshot);
    inherited = getNDC().get();
    getNDC().push("worker");
    afterOwnPush = getNDC().get();
    getNDC().remove();
  }).join();
  EXPECT_EQ(inherited, "request step");
  EXPECT_EQ(afterOwnPush, "request step worker");
  EXPECT_EQ(ndc.get(), "request step");

  ndc.inherit(sorvane::ContextStack());  // an empty stack is installed too
  EXPECT_EQ(ndc.getDepth(), 0u);
  EXPECT_EQ(ndc.get(), "");
}

TEST_F(NdcTest, ContextCreatorBracketsAScope) {
  ndc.push("outer");
  {
    sorvane::NDCContextCreator scope("x");
    EXPECT_EQ(ndc.get(), "outer x");
  }
  EXPECT_EQ(ndc.get(), "outer");
}

TEST(DiagnosticContext, FullTextJoinsWithTheEntryBelow) {
  const sorvane::DiagnosticContext bottom("a");
  // The entry below is passed by pointer, and null marks the bottom of a stack, where the full
  // text is the message with no blank in front.
  const sorvane::DiagnosticContext top("b", &bottom);
  EXPECT_EQ(bottom.fullText, "a");
  EXPECT_EQ(top.message, "b");
  EXPECT_EQ(top.fullText, "a b");
  EXPECT_EQ(sorvane::DiagnosticContext("c", nullptr).fullText, "c");
}

}  // namespace
