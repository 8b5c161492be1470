/*
 * Checks how a hierarchy links loggers into a tree by their dotted names, how its disable
 * threshold works, what reset, shutdown and clear leave behind, and when a logger factory is
 * called. Each test builds a hierarchy of its own, so no level, appender or warning state carries
 * over. The tree tests create loggers in a chosen order and compare the text that chainOf makes by
 * walking the parent links. The reset and shutdown tests hold their own pointers to the attached
 * appenders, so they can still ask about them after the hierarchy has let go.
 */
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing_support.h"

using sorvane::Hierarchy;
using sorvane::Logger;
using sorvane::helpers::SharedObjectPtr;

namespace {

// The names from a logger up to the root, the root included.
std::string chainOf(const Logger& logger) {
  std::string chain;
  // Empty only before the first name. A logger with an empty name therefore still shows: "" below
  // the root gives " > root".
  const char* separator = "";
  // The root has no parent, which ends the walk.
  for (const sorvane::spi::LoggerImpl* l = logger.getImpl(); l != nullptr; l = l->getParentImpl()) {
    chain += separator + l->getName();
    separator = " > ";
  }
  return chain;
}

TEST(Hierarchy, SameNameSameLoggerCaseSensitive) {
  Hierarchy h;
  EXPECT_EQ(h.getInstance("a").getImpl(), h.getInstance("a").getImpl());
  EXPECT_NE(h.getInstance("A").getImpl(), h.getInstance("a").getImpl());
}

TEST(Hierarchy, TreeFormsInEveryOrderOfCreation) {
  std::vector<std::string> names{"a", "a.b", "a.b.c"};
  // next_permutation reaches all six orders only when it starts from the sorted one.
  std::sort(names.begin(), names.end());
  do {
    Hierarchy h;
    for (const std::string& n : names) h.getInstance(n);
    // Asking for an existing name returns that logger and leaves the tree as it is.
    EXPECT_EQ(chainOf(h.getInstance("a.b.c")), "a.b.c > a.b > a > root")
        << names[0] << ", " << names[1] << ", " << names[2];
  } while (std::next_permutation(names.begin(), names.end()));
}

TEST(Hierarchy, ParentIsTheNearestExistingAncestor) {
  // The loggers to create, in this order, then the one to look up and its expected chain.
  struct Case {
    std::vector<std::string> created;
    std::string logger;
    std::string chain;
  };
  // Ancestors are the parts of a name before each of its dots, taken literally: "a..b" can have
  // "a." and "a" above it, and ".a" can have "". Names not created are skipped, so "a.b.c.d" hangs
  // directly below "a.b" while "a.b.c" is missing. A logger called "root" is an ordinary child of
  // the real root.
  const Case cases[] = {
      {{"x.y", "x"}, "x.y", "x.y > x > root"},
      {{""}, "", " > root"},
      {{".a"}, ".a", ".a > root"},
      {{".a", ""}, ".a", ".a >  > root"},
      {{"a..b", "a."}, "a..b", "a..b > a. > root"},
      {{"a.", "a"}, "a.", "a. > a > root"},
      {{"a.b.c.d", "a.b"}, "a.b.c.d", "a.b.c.d > a.b > root"},
      {{"a.b.c.d", "a.b", "a.b.c"}, "a.b.c.d", "a.b.c.d > a.b.c > a.b > root"},
      {{"root"}, "root", "root > root"},
      // Waiting loggers below the root move below a new ancestor, also when
      // its name is a prefix of "root".
      {{"ro.x", "ro"}, "ro.x", "ro.x > ro > root"},
      {{"r.s.t", "r"}, "r.s.t", "r.s.t > r > root"},
  };
  for (const Case& c : cases) {
    Hierarchy h;
    for (const std::string& n : c.created) h.getInstance(n);
    EXPECT_EQ(chainOf(h.getInstance(c.logger)), c.chain) << "logger '" << c.logger << "'";
  }
}

TEST(Hierarchy, WaitingChildrenOfSeveralBranchesMove) {
  Hierarchy h;
  h.getInstance("a.b.x");
  h.getInstance("a.c.y");
  h.getInstance("a.b");
  // At this point a.b and a.c.y both hang from the root and have to move below "a", while a.b.x
  // must keep its nearer parent a.b.
  h.getInstance("a");
  EXPECT_EQ(chainOf(h.getInstance("a.b.x")), "a.b.x > a.b > a > root");
  EXPECT_EQ(chainOf(h.getInstance("a.c.y")), "a.c.y > a > root");
  // Goes in between an existing child and an existing parent.
  h.getInstance("a.c");
  EXPECT_EQ(chainOf(h.getInstance("a.c.y")), "a.c.y > a.c > a > root");
}

TEST(Hierarchy, ExistsAndCurrentLoggers) {
  Hierarchy h;
  h.getInstance("b.c");
  h.getInstance("B");
  h.getInstance("a");
  EXPECT_FALSE(h.exists("b"));  // only waiting children
  EXPECT_FALSE(h.exists("root"));
  EXPECT_TRUE(h.exists("b.c"));
  std::vector<std::string> names;
  for (const Logger& l : h.getCurrentLoggers()) names.push_back(l.getName());
  // The list comes in byte order, capitals before small letters, and holds neither the root nor
  // the missing "b".
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b.c"}));

  // Creates a normal logger that merely shares the root's name; the real root is reached through
  // getRoot.
  Logger named = h.getInstance("root");
  EXPECT_NE(named.getImpl(), h.getRoot().getImpl());
  EXPECT_TRUE(h.exists("root"));
}

TEST(Hierarchy, DisableThreshold) {
  Hierarchy h;
  EXPECT_TRUE(h.isDisabled(sorvane::NOT_SET_LOG_LEVEL));
  EXPECT_FALSE(h.isDisabled(sorvane::TRACE_LOG_LEVEL));
  // A level is disabled when it is not above the threshold, so WARN itself is stopped and ERROR
  // passes. The name is accepted in small letters.
  h.disable("warn");
  EXPECT_TRUE(h.isDisabled(sorvane::WARN_LOG_LEVEL));
  EXPECT_FALSE(h.isDisabled(sorvane::ERROR_LOG_LEVEL));
  // An unknown name does not keep the previous threshold: the earlier "warn" is gone and even
  // level 0 is enabled again.
  const auto seen = sorvane_test::capture([&] { h.disable("nonsense"); });
  EXPECT_EQ(seen.err,
            "sorvane:WARN Hierarchy::disable()- \"nonsense\" is not a level; using NOTSET "
            "(nothing disabled)\n");
  EXPECT_TRUE(h.isDisabled(-1));
  EXPECT_FALSE(h.isDisabled(0));
  h.disableDebug();
  EXPECT_TRUE(h.isDisabled(sorvane::DEBUG_LOG_LEVEL));
  h.disableInfo();
  EXPECT_TRUE(h.isDisabled(sorvane::INFO_LOG_LEVEL));
  h.disableAll();
  EXPECT_TRUE(h.isDisabled(sorvane::FATAL_LOG_LEVEL));
  // OFF ranks above FATAL and so stays enabled even after disableAll.
  EXPECT_FALSE(h.isDisabled(sorvane::OFF_LOG_LEVEL));

  // While the override is in force, later calls of disable have no effect, whether given a level
  // or a name. enableAll ends it, after which WARN can be disabled again.
  h.disable(Hierarchy::DISABLE_OVERRIDE);
  h.disable(sorvane::WARN_LOG_LEVEL);
  h.disable("ERROR");
  EXPECT_FALSE(h.isDisabled(sorvane::NOT_SET_LOG_LEVEL));
  EXPECT_FALSE(h.isDisabled(sorvane::WARN_LOG_LEVEL));
  h.enableAll();
  h.disable(sorvane::WARN_LOG_LEVEL);
  EXPECT_TRUE(h.isDisabled(sorvane::WARN_LOG_LEVEL));
}

TEST(Hierarchy, ResetConfigurationReturnsToDefaults) {
  Hierarchy h;
  SharedObjectPtr<sorvane_test::RecordingAppender> rootA(new sorvane_test::RecordingAppender);
  SharedObjectPtr<sorvane_test::RecordingAppender> childA(new sorvane_test::RecordingAppender);
  h.getRoot().addAppender(rootA);
  // Everything is first moved away from its default, so that each check below can only pass if the
  // reset did its part.
  h.getRoot().setLogLevel(sorvane::ERROR_LOG_LEVEL);
  Logger child = h.getInstance("a.b");
  child.addAppender(childA);
  child.setLogLevel(sorvane::WARN_LOG_LEVEL);
  child.setAdditivity(false);
  h.disable(Hierarchy::DISABLE_OVERRIDE);

  h.resetConfiguration();
  // The root goes back to DEBUG, not to an unset level, since it is where the search for an
  // inherited level ends.
  EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::DEBUG_LOG_LEVEL);
  EXPECT_EQ(child.getLogLevel(), sorvane::NOT_SET_LOG_LEVEL);
  EXPECT_TRUE(child.getAdditivity());
  EXPECT_TRUE(h.getRoot().getAllAppenders().empty());
  EXPECT_TRUE(child.getAllAppenders().empty());
  EXPECT_TRUE(rootA->isClosed());
  EXPECT_TRUE(childA->isClosed());
  // Under the override this would be false, so the reset has ended that as well.
  EXPECT_TRUE(h.isDisabled(Hierarchy::DISABLE_OFF));
  EXPECT_FALSE(h.isDisabled(sorvane::TRACE_LOG_LEVEL));
  EXPECT_EQ(chainOf(child), "a.b > root");  // the tree stays
}

TEST(Hierarchy, ResetDoesNotRepeatAnEarlierNoAppenderWarning) {
  Hierarchy h;
  auto first = sorvane_test::capture([&] { h.getInstance("x").log(sorvane::INFO_LOG_LEVEL, "m"); });
  EXPECT_NE(first.err, "");
  // Reset restores the configuration but not the note that the warning was already given, so the
  // second message is dropped silently.
  h.resetConfiguration();
  auto second = sorvane_test::capture([&] { h.getInstance("x").log(sorvane::INFO_LOG_LEVEL, "m"); });
  EXPECT_EQ(second.err, "");
}

TEST(Hierarchy, ShutdownClosesAndDetachesButKeepsLevels) {
  Hierarchy h;
  SharedObjectPtr<sorvane_test::RecordingAppender> a(new sorvane_test::RecordingAppender);
  Logger l = h.getInstance("svc");
  l.addAppender(a);
  l.setLogLevel(sorvane::ERROR_LOG_LEVEL);
  l.setAdditivity(false);
  // Unlike resetConfiguration, this touches only the appenders; the level and additivity set above
  // must survive.
  h.shutdown();
  EXPECT_TRUE(a->isClosed());
  EXPECT_TRUE(l.getAllAppenders().empty());
  EXPECT_EQ(l.getLogLevel(), sorvane::ERROR_LOG_LEVEL);
  EXPECT_FALSE(l.getAdditivity());
}

TEST(Hierarchy, ClearForgetsLoggers) {
  Hierarchy h;
  Logger before = h.getInstance("svc.db");
  h.clear();
  EXPECT_FALSE(h.exists("svc.db"));
  Logger after = h.getInstance("svc.db");
  // The old handle keeps its implementation alive, so the new one cannot happen to get the same
  // address.
  EXPECT_NE(after.getImpl(), before.getImpl());
  EXPECT_EQ(chainOf(before), "svc.db > root");  // old handles keep their links
}

class CountingFactory : public sorvane::spi::LoggerFactory {
 public:
  explicit CountingFactory(int* c) : made(c) {}
  Logger makeNewLoggerInstance(const std::string& name, Hierarchy& h) override {
    // Counts the call and leaves the real work to the default factory, so the loggers made are
    // ordinary ones.
    ++*made;
    return sorvane::DefaultLoggerFactory().makeNewLoggerInstance(name, h);
  }

 private:
  // Not owned. It points to an int of the test, so that two factories can add to one total; the
  // int must live as long as loggers are being made.
  int* made;
};

TEST(Hierarchy, LoggerFactories) {
  Hierarchy h;
  int made = 0;
  CountingFactory once(&made);
  h.getInstance("a", once);
  h.getInstance("a", once);  // exists: the factory is not asked
  EXPECT_EQ(made, 1);
  // The hierarchy takes ownership, and getInstance without a factory argument uses this one from
  // now on; "b" raises the shared total to 2.
  h.setLoggerFactory(std::unique_ptr<sorvane::spi::LoggerFactory>(new CountingFactory(&made)));
  h.getInstance("b");
  EXPECT_EQ(made, 2);
  sorvane::spi::LoggerFactory* current = h.getLoggerFactory();
  h.setLoggerFactory(nullptr);  // ignored
  EXPECT_EQ(h.getLoggerFactory(), current);
}

}  // namespace
