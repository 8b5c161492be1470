/*
 * Drives loggers and the logging macros from the call to the recorded event: the enabled test, the
 * walk up the parents that hands an event to the appenders, the appender list, and the macros on
 * top. Most tests use a fixture with a private hierarchy and attach recording appenders, then
 * compare the stored events. Diagnostics that the library prints are caught with capture and
 * compared word for word. The final test uses the process-wide default hierarchy instead, so it
 * has to allow for loggers made elsewhere.
 */
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/spi/rootlogger.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "testing_support.h"

using sorvane::Hierarchy;
using sorvane::Logger;
using sorvane::helpers::SharedObjectPtr;
using sorvane_test::capture;
using sorvane_test::RecordingAppender;

namespace {

// A private hierarchy per test, and recording appenders to attach.
class LoggerTest : public testing::Test {
 protected:
  // The returned pointer lets a test read the events after it has handed the appender to a logger.
  // Names may repeat; the test of the appender list relies on that.
  SharedObjectPtr<RecordingAppender> recorder(const std::string& name = "") {
    SharedObjectPtr<RecordingAppender> a(new RecordingAppender);
    a->setName(name);
    return a;
  }
  // GoogleTest creates a new fixture object per test, so each starts with an untouched hierarchy.
  Hierarchy h;
};

TEST_F(LoggerTest, NewLoggerInheritsDebugFromTheRoot) {
  Logger l = h.getInstance("app");
  EXPECT_EQ(l.getLogLevel(), sorvane::NOT_SET_LOG_LEVEL);
  // The logger's own level stays unset; the chained level is the first one set on the way up, here
  // the root's default.
  EXPECT_EQ(l.getChainedLogLevel(), sorvane::DEBUG_LOG_LEVEL);
  EXPECT_TRUE(l.isEnabledFor(sorvane::DEBUG_LOG_LEVEL));
  EXPECT_TRUE(l.isEnabledFor(sorvane::FATAL_LOG_LEVEL));
  EXPECT_FALSE(l.isEnabledFor(sorvane::TRACE_LOG_LEVEL));
  EXPECT_TRUE(l.getAdditivity());
}

TEST_F(LoggerTest, EnabledTestAgainstLevelAndThreshold) {
  struct Case {
    sorvane::LogLevel loggerLevel;
    sorvane::LogLevel disable;
    sorvane::LogLevel call;
    bool enabled;
  };
  // A call is enabled when its level is above the hierarchy's threshold and not below the logger's
  // level. With TRACE on the logger and a threshold of FATAL, a FATAL call is refused and an OFF
  // call passes, since OFF ranks higher. The override in the last row switches the threshold off
  // altogether.
  const Case cases[] = {
      {sorvane::OFF_LOG_LEVEL, Hierarchy::DISABLE_OFF, sorvane::OFF_LOG_LEVEL, true},
      {sorvane::OFF_LOG_LEVEL, Hierarchy::DISABLE_OFF, sorvane::FATAL_LOG_LEVEL, false},
      {sorvane::TRACE_LOG_LEVEL, Hierarchy::DISABLE_OFF, sorvane::NOT_SET_LOG_LEVEL, false},
      {sorvane::TRACE_LOG_LEVEL, Hierarchy::DISABLE_OFF, sorvane::TRACE_LOG_LEVEL, true},
      {sorvane::TRACE_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL, false},
      {sorvane::TRACE_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL, sorvane::OFF_LOG_LEVEL, true},
      {sorvane::TRACE_LOG_LEVEL, sorvane::INFO_LOG_LEVEL, sorvane::WARN_LOG_LEVEL, true},
      {sorvane::TRACE_LOG_LEVEL, Hierarchy::DISABLE_OVERRIDE, sorvane::TRACE_LOG_LEVEL, true},
  };
  Logger l = h.getInstance("app");
  for (const Case& c : cases) {
    l.setLogLevel(c.loggerLevel);
    // Has to come before disable, which is ignored while an override is in force; this way the
    // rows do not depend on their order.
    h.enableAll();
    h.disable(c.disable);
    // The second answer comes from what the first one cached.
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(l.isEnabledFor(c.call), c.enabled)
          << "level " << c.loggerLevel << " disable " << c.disable << " call " << c.call;
    }
  }
}

TEST_F(LoggerTest, EffectiveLevelFollowsEveryChangeAfterItWasUsed) {
  // Created first, so that "a" and "a.b" are later inserted above a logger that has already cached
  // its effective level. Each step below changes something the cached answer depends on, and a
  // stale cache would give the previous answer.
  Logger leaf = h.getInstance("a.b.c");
  EXPECT_TRUE(leaf.isEnabledFor(sorvane::DEBUG_LOG_LEVEL));  // the root's DEBUG, now cached
  h.getInstance("a").setLogLevel(sorvane::WARN_LOG_LEVEL);   // a new ancestor with a level
  EXPECT_FALSE(leaf.isEnabledFor(sorvane::INFO_LOG_LEVEL));
  h.getInstance("a.b").setLogLevel(sorvane::TRACE_LOG_LEVEL);  // a nearer one, created later
  EXPECT_TRUE(leaf.isEnabledFor(sorvane::TRACE_LOG_LEVEL));
  // With the nearer level unset, the leaf falls back to the WARN of "a", so INFO is refused again.
  h.getInstance("a.b").setLogLevel(sorvane::NOT_SET_LOG_LEVEL);
  EXPECT_FALSE(leaf.isEnabledFor(sorvane::INFO_LOG_LEVEL));
  h.getRoot().setLogLevel(sorvane::OFF_LOG_LEVEL);
  // Needed in addition to the root's OFF: as long as "a" had WARN, the leaf would take that and
  // accept FATAL.
  h.getInstance("a").setLogLevel(sorvane::NOT_SET_LOG_LEVEL);
  EXPECT_FALSE(leaf.isEnabledFor(sorvane::FATAL_LOG_LEVEL));
  // The only threshold here that stops even OFF calls, the highest level; enableAll lifts it.
  h.disable(sorvane::OFF_LOG_LEVEL);
  EXPECT_FALSE(leaf.isEnabledFor(sorvane::OFF_LOG_LEVEL));
  h.enableAll();
  EXPECT_TRUE(leaf.isEnabledFor(sorvane::OFF_LOG_LEVEL));
}

// A logger implementation with a test of its own: everything is enabled.
class Permissive : public sorvane::spi::LoggerImpl {
 public:
  Permissive(const std::string& loggerName, Hierarchy& owner) : LoggerImpl(loggerName, owner) {
    // Tells the quick check that the level alone does not decide for this logger, so that it
    // leaves the answer to the override below.
    standardLevelTest = false;
  }
  bool isEnabledFor(sorvane::LogLevel) const override { return true; }
};

TEST_F(LoggerTest, OverriddenEnabledTestIsAskedEvenBelowTheLevel) {
  SharedObjectPtr<Permissive> impl(new Permissive("custom", h));
  EXPECT_TRUE(impl->isEnabledFor(sorvane::TRACE_LOG_LEVEL));
  // A quick refusal would end the call before the overridden test is asked. TRACE is below the
  // root's DEBUG, so the standard rule would have refused it.
  EXPECT_FALSE(impl->refusesQuickly(sorvane::TRACE_LOG_LEVEL));
}

TEST_F(LoggerTest, AdditivityOffEndsTheWalk) {
  // One appender for each logger on the path, so the counts show exactly how far the event
  // travelled.
  auto rootA = recorder(), aA = recorder(), abA = recorder(), abcA = recorder();
  h.getRoot().addAppender(rootA);
  h.getInstance("a").addAppender(aA);
  Logger ab = h.getInstance("a.b");
  ab.addAppender(abA);
  ab.setAdditivity(false);
  Logger abc = h.getInstance("a.b.c");
  abc.addAppender(abcA);

  // The event goes to a.b.c and then to a.b. Switching additivity off at a.b does not silence its
  // own appender; it only keeps the event from "a" and the root.
  abc.log(sorvane::INFO_LOG_LEVEL, "hello", "f.cpp", 3);
  EXPECT_EQ(abcA->count(), 1u);
  EXPECT_EQ(abA->count(), 1u);
  EXPECT_EQ(aA->count(), 0u);
  EXPECT_EQ(rootA->count(), 0u);
  const auto e = abcA->events().at(0);
  EXPECT_EQ(e.getLoggerName(), "a.b.c");
  EXPECT_EQ(e.getMessage(), "hello");
  EXPECT_EQ(e.getFile(), "f.cpp");
  EXPECT_EQ(e.getLine(), 3);
}

TEST_F(LoggerTest, NoAppenderWarningOncePerHierarchy) {
  auto seen = capture([&] {
    h.getInstance("first").log(sorvane::INFO_LOG_LEVEL, "m");
    h.getInstance("second").log(sorvane::INFO_LOG_LEVEL, "m");
  });
  // Only the first logger is named. The second message finds no appender either but adds no line,
  // because the hierarchy remembers that it has warned.
  EXPECT_EQ(seen.err,
            "sorvane:ERROR No appenders could be found for logger (first).\n"
            "sorvane:ERROR Please initialize the sorvane system properly.\n");
}

TEST_F(LoggerTest, RejectingAppenderStillCountsAsAttached) {
  auto picky = recorder();
  // The threshold turns the INFO event away, yet an appender was found, and that alone decides
  // whether the warning is printed.
  picky->setThreshold(sorvane::OFF_LOG_LEVEL);
  h.getRoot().addAppender(picky);
  auto seen = capture([&] { h.getInstance("x").log(sorvane::INFO_LOG_LEVEL, "m"); });
  EXPECT_EQ(seen.err, "");
  EXPECT_EQ(picky->count(), 0u);
}

TEST_F(LoggerTest, AppenderListOperations) {
  Logger l = h.getInstance("app");
  auto first = recorder("same"), second = recorder("same");
  l.addAppender(first);
  // Adding the same object again changes nothing, while another object with the same name is
  // accepted, which makes two. Duplicates are thus told by identity, not by name.
  l.addAppender(first);
  l.addAppender(second);
  EXPECT_EQ(l.getAllAppenders().size(), 2u);
  // With two equal names the one added first is found.
  EXPECT_EQ(l.getAppender("same").get(), first.get());
  EXPECT_EQ(l.getAppender("other").get(), nullptr);

  auto seen = capture([&] {
    // No appender has this name, and the attempt ends in the same warning as removing a null
    // pointer. That is why the expected text has three lines, in the order of the calls.
    l.removeAppender("other");
    l.addAppender(SharedObjectPtr<sorvane::Appender>());
    l.removeAppender(SharedObjectPtr<sorvane::Appender>());
  });
  EXPECT_EQ(seen.err,
            "sorvane:WARN Tried to remove NULL appender\n"
            "sorvane:WARN Tried to add NULL appender\n"
            "sorvane:WARN Tried to remove NULL appender\n");
  // Removes only the first match; the second appender of that name stays and is now the one found.
  l.removeAppender("same");
  EXPECT_EQ(l.getAllAppenders().size(), 1u);
  EXPECT_EQ(l.getAppender("same").get(), second.get());
  l.removeAllAppenders();
  EXPECT_TRUE(l.getAllAppenders().empty());
}

TEST_F(LoggerTest, CloseNestedAppendersClosesButKeeps) {
  Logger l = h.getInstance("app");
  auto a = recorder();
  l.addAppender(a);
  l.closeNestedAppenders();
  EXPECT_TRUE(a->isClosed());
  EXPECT_EQ(l.getAllAppenders().size(), 1u);
}

TEST_F(LoggerTest, GetParent) {
  Logger child = h.getInstance("a.b");
  // "a" does not exist yet, so the root is the nearest ancestor. Creating "a" afterwards changes
  // the parent of the existing child.
  EXPECT_EQ(child.getParent().getName(), "root");
  Logger a = h.getInstance("a");
  EXPECT_EQ(child.getParent().getName(), "a");
  EXPECT_EQ(a.getParent().getImpl(), h.getRoot().getImpl());

  Logger root = h.getRoot();
  Logger parent = root;
  // For the root, getParent reports an error and returns the root itself, so the caller still gets
  // a usable logger.
  auto seen = capture([&] { parent = root.getParent(); });
  EXPECT_EQ(seen.err, "sorvane:ERROR ********* This logger has no parent: root\n");
  EXPECT_EQ(parent.getImpl(), root.getImpl());
}

TEST_F(LoggerTest, AssertionLogsFatalOnlyWhenFalse) {
  auto a = recorder();
  Logger l = h.getInstance("app");
  l.addAppender(a);
  l.assertion(true, "fine");
  l.assertion(false, "broken invariant");
  const auto events = a->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].getLogLevel(), sorvane::FATAL_LOG_LEVEL);
  EXPECT_EQ(events[0].getMessage(), "broken invariant");
  // No location was passed, which an event shows as an empty file name and line -1.
  EXPECT_EQ(events[0].getFile(), "");
  EXPECT_EQ(events[0].getLine(), -1);
}

TEST_F(LoggerTest, TraceLoggerBracketsAScopeWhenTraceIsEnabled) {
  auto a = recorder();
  Logger l = h.getInstance("app");
  l.addAppender(a);
  { sorvane::TraceLogger quiet(l, "f", "t.cpp", 9); }  // DEBUG from the root: nothing
  EXPECT_EQ(a->count(), 0u);

  // The object decides by the level in force when its scope runs: the block above, under the
  // inherited DEBUG, left no event, and the one below leaves two.
  l.setLogLevel(sorvane::TRACE_LOG_LEVEL);
  { sorvane::TraceLogger trace(l, "f", "t.cpp", 9); }
  const auto events = a->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].getMessage(), "ENTER: f");
  // Two blanks follow "EXIT:", so that the names line up with those after "ENTER:".
  EXPECT_EQ(events[1].getMessage(), "EXIT:  f");
  // The exit message, written by the destructor, carries the location given to the constructor.
  for (const auto& e : events) {
    EXPECT_EQ(e.getLogLevel(), sorvane::TRACE_LOG_LEVEL);
    EXPECT_EQ(e.getFile(), "t.cpp");
    EXPECT_EQ(e.getLine(), 9);
  }
}

TEST_F(LoggerTest, RootWithoutLevel) {
  Logger root = h.getRoot();
  root.setLogLevel(sorvane::NOT_SET_LOG_LEVEL);  // a handle stores it
  EXPECT_EQ(root.getLogLevel(), sorvane::NOT_SET_LOG_LEVEL);
  // The root itself still answers when its level is unset. A child searches the chain for a level,
  // finds none, and throws.
  EXPECT_TRUE(root.isEnabledFor(sorvane::TRACE_LOG_LEVEL));
  Logger child = h.getInstance("child");
  auto seen = capture([&] {
    try {
      child.log(sorvane::INFO_LOG_LEVEL, "m");
      // Reached only if log returned normally, so a missing exception is reported as a failure.
      ADD_FAILURE() << "a chain without level must throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No valid LogLevel found");
    }
  });
  EXPECT_EQ(seen.err, "sorvane:ERROR LoggerImpl::getChainedLogLevel()- No valid LogLevel found\n");

  // The root's own setter refuses it.
  auto* impl = static_cast<sorvane::spi::RootLogger*>(root.getImpl());
  // Calls the implementation directly, where the refusal and its message are; the handle used at
  // the start of this test stored the value without complaint.
  seen = capture([&] { impl->setLogLevel(sorvane::NOT_SET_LOG_LEVEL); });
  EXPECT_EQ(seen.err, "sorvane:ERROR You have tried to set NOT_SET_LOG_LEVEL to root.\n");
  impl->setLogLevel(sorvane::WARN_LOG_LEVEL);
  // A level on the root completes the chain again, and the child that threw before finds WARN.
  EXPECT_EQ(child.getChainedLogLevel(), sorvane::WARN_LOG_LEVEL);
}

// Shared by counted and the macro test, which sets it to 0 before use so that earlier runs do not
// matter.
int evaluations = 0;
int counted(int value) {
  ++evaluations;
  return value;
}

TEST_F(LoggerTest, MacrosTestTheLevelFirstAndPassTheLocation) {
  auto a = recorder();
  Logger l = h.getInstance("app");
  l.addAppender(a);
  l.setLogLevel(sorvane::INFO_LOG_LEVEL);
  evaluations = 0;
  // The message expression must not run at all for a disabled level, so counted is never called
  // here.
  SORVANE_DEBUG(l, "never " << counted(1));
  EXPECT_EQ(evaluations, 0);

  // Ties the expected line to the statement right below; nothing may be inserted between the two.
  const int line = __LINE__ + 1;
  SORVANE_INFO(l, "value=" << counted(42) << " hex=" << std::hex << 255);
  // If std::hex from the message before still applied, 10 would be printed as "a".
  SORVANE_WARN(l, "plain " << 10);  // formatting of the previous message is gone
  SORVANE_ERROR(l, "e");
  SORVANE_FATAL(l, "f");
  // TRACE is below the logger's INFO, so five statements leave four events.
  SORVANE_TRACE(l, "t");
  const auto events = a->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(events[0].getMessage(), "value=42 hex=ff");
  EXPECT_EQ(events[0].getLogLevel(), sorvane::INFO_LOG_LEVEL);
  EXPECT_EQ(events[0].getLine(), line);
  // Only the file's own name is checked, because the path in front of it depends on how the
  // compiler was called.
  EXPECT_NE(events[0].getFile().find("logger_test.cpp"), std::string::npos);
  EXPECT_EQ(events[1].getMessage(), "plain 10");
  EXPECT_EQ(events[2].getLogLevel(), sorvane::ERROR_LOG_LEVEL);
  EXPECT_EQ(events[3].getLogLevel(), sorvane::FATAL_LOG_LEVEL);
}

// An object whose output operator logs: the inner message must not corrupt
// the outer one.
struct LogsWhilePrinted {
  // Not owned; the logger has to outlive the printing.
  Logger* logger;
};
std::ostream& operator<<(std::ostream& out, const LogsWhilePrinted& value) {
  // Runs in the middle of the outer message, after "outer " has been written and before " end".
  SORVANE_INFO(*value.logger, "inner");
  return out << "printed";
}

TEST_F(LoggerTest, MacroMessagesNest) {
  auto a = recorder();
  Logger l = h.getInstance("app");
  l.addAppender(a);
  SORVANE_INFO(l, "outer " << LogsWhilePrinted{&l} << " end");
  const auto events = a->events();
  ASSERT_EQ(events.size(), 2u);
  // The inner message is complete and logged while the outer one is still being put together, so
  // it is recorded first.
  EXPECT_EQ(events[0].getMessage(), "inner");
  EXPECT_EQ(events[1].getMessage(), "outer printed end");
}

TEST_F(LoggerTest, TraceMethodMacro) {
  auto a = recorder();
  Logger l = h.getInstance("app");
  l.addAppender(a);
  l.setLogLevel(sorvane::TRACE_LOG_LEVEL);
  {
    // The macro leaves an object in this block whose destructor logs the exit. The braces end its
    // life before the events are read; without them only two events would be there.
    SORVANE_TRACE_METHOD(l, "work()");
    SORVANE_INFO(l, "inside");
  }
  const auto events = a->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].getMessage(), "ENTER: work()");
  EXPECT_EQ(events[1].getMessage(), "inside");
  EXPECT_EQ(events[2].getMessage(), "EXIT:  work()");
}

TEST(DefaultHierarchy, StaticOperationsUseOneHierarchy) {
  // The prefix keeps this name apart from loggers that other tests may create in the same
  // process-wide hierarchy.
  Logger a = Logger::getInstance("defaulttest.a");
  EXPECT_TRUE(Logger::exists("defaulttest.a"));
  EXPECT_EQ(&a.getHierarchy(), &Logger::getDefaultHierarchy());
  EXPECT_EQ(Logger::getInstance("defaulttest.a").getImpl(), a.getImpl());
  EXPECT_EQ(Logger::getRoot().getImpl(), Logger::getDefaultHierarchy().getRoot().getImpl());
  bool listed = false;
  // Searches for the one name and does not compare the whole list, since other loggers may be in
  // it.
  for (const Logger& l : Logger::getCurrentLoggers()) listed |= l.getName() == "defaulttest.a";
  EXPECT_TRUE(listed);
}

}  // namespace
