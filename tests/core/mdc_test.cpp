/*
 * Exercises the per-thread map of diagnostic keys and values and its way into log output. A live
 * event takes a copy of the map when it is constructed, and that copy stays with it through
 * copying, assignment, cloning, storage in an appender and the %X conversion of a pattern layout.
 * A rebuilt event and the socket record carry no map. The order of put() and event construction
 * therefore decides what a test sees.
 */
#include <gtest/gtest.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/loggingmacros.h>
#include <sorvane/mdc.h>
#include <sorvane/patternlayout.h>
#include <sorvane/socketappender.h>
#include <sorvane/spi/loggingevent.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "socket_support.h"
#include "testing_support.h"

using sorvane::getMDC;
using sorvane::MDCScope;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::event;

namespace {

typedef std::map<std::string, std::string> Map;

// Every test starts and ends with an empty map on the test's thread.
class MDCTest : public testing::Test {
 protected:
  void SetUp() override { getMDC().clear(); }
  void TearDown() override { getMDC().clear(); }
};

// Writes one event through a fresh layout into a string, so that the result of a pattern can be
// compared as plain text.
std::string format(const std::string& pattern, const InternalLoggingEvent& e) {
  sorvane::PatternLayout layout(pattern);
  std::ostringstream out;
  layout.formatAndAppend(out, e);
  return out.str();
}

TEST_F(MDCTest, PutGetRemoveClear) {
  // The preset text shows that a failed lookup leaves the output string as it was.
  std::string value = "untouched";
  EXPECT_FALSE(getMDC().get("user", &value));
  EXPECT_EQ(value, "untouched");
  getMDC().put("user", "ada");
  getMDC().put("request", "r-1");
  getMDC().put("user", "grace");
  EXPECT_TRUE(getMDC().get("user", &value));
  EXPECT_EQ(value, "grace");
  // A null output pointer is allowed and turns get() into a plain test for presence.
  EXPECT_TRUE(getMDC().get("request", nullptr));
  EXPECT_EQ(getMDC().getContext(), (Map{{"request", "r-1"}, {"user", "grace"}}));
  getMDC().remove("user");
  // Removing a key that was never set leaves the other entries alone.
  getMDC().remove("never-set");
  EXPECT_EQ(getMDC().getContext(), (Map{{"request", "r-1"}}));
  getMDC().clear();
  EXPECT_TRUE(getMDC().getContext().empty());
  EXPECT_FALSE(getMDC().get("request", &value));
}

TEST_F(MDCTest, ScopeRestoresThePreviousValueOrRemovesTheKey) {
  getMDC().put("user", "ada");
  {
    // user already holds "ada", so this scope has to put that value back at its end. request has
    // no earlier value, so the next scope has to erase the key instead of leaving an empty entry
    // behind.
    MDCScope user("user", "grace");
    MDCScope request("request", "r-9");
    EXPECT_EQ(getMDC().getContext(), (Map{{"request", "r-9"}, {"user", "grace"}}));
  }
  EXPECT_EQ(getMDC().getContext(), (Map{{"user", "ada"}}));
}

TEST_F(MDCTest, EachThreadHasItsOwnMapAndANewThreadStartsEmpty) {
  getMDC().put("user", "ada");
  // Starts with an entry, so that an empty map after the join proves the thread really stored its
  // own.
  Map seen{{"sentinel", "x"}};
  std::thread other([&] {
    seen = getMDC().getContext();
    getMDC().put("user", "other");
  });
  other.join();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(getMDC().getContext(), (Map{{"user", "ada"}}));
}

TEST_F(MDCTest, ALiveEventCapturesTheMapAtTheCall) {
  getMDC().put("user", "ada");
  const InternalLoggingEvent live = event("m");
  getMDC().put("user", "grace");
  getMDC().put("late", "1");
  EXPECT_EQ(live.getMDCMap(), (Map{{"user", "ada"}}));
  // getMDCValue() returns a null pointer for a missing key, so the test has to stop here before
  // the next line dereferences the result.
  ASSERT_NE(live.getMDCValue("user"), nullptr);
  EXPECT_EQ(*live.getMDCValue("user"), "ada");
  EXPECT_EQ(live.getMDCValue("late"), nullptr);
}

TEST_F(MDCTest, CopiesAssignmentAndCloneKeepTheCapturedMap) {
  // This event is built while the map is empty and withContext while it holds user, so the
  // assignments below replace one map by a different one in both directions.
  std::unique_ptr<InternalLoggingEvent> source(new InternalLoggingEvent(event("m")));
  getMDC().put("user", "ada");
  InternalLoggingEvent withContext = event("m");
  getMDC().clear();

  const InternalLoggingEvent copied(withContext);
  // Begins with an empty map, which means that the next assignment has to bring the entry in.
  InternalLoggingEvent assigned = *source;
  assigned = withContext;
  const std::unique_ptr<InternalLoggingEvent> cloned = withContext.clone();
  withContext = *source;  // the source losing its map leaves the others theirs
  EXPECT_TRUE(withContext.getMDCMap().empty());
  for (const InternalLoggingEvent* e :
       {&copied, static_cast<const InternalLoggingEvent*>(&assigned),
        static_cast<const InternalLoggingEvent*>(cloned.get())}) {
    EXPECT_EQ(e->getMDCMap(), (Map{{"user", "ada"}}));
  }
}

TEST_F(MDCTest, ARebuiltEventCarriesNoContext) {
  getMDC().put("user", "ada");
  const InternalLoggingEvent rebuilt("app", sorvane::INFO_LOG_LEVEL, "", "m", "1",
                                     sorvane::helpers::Time(0, 0), "", -1);
  EXPECT_TRUE(rebuilt.getMDCMap().empty());
  EXPECT_EQ(rebuilt.getMDCValue("user"), nullptr);
}

TEST_F(MDCTest, TheSocketRecordIsUnchangedAndCarriesNoContext) {
  const InternalLoggingEvent plain = event("m");
  getMDC().put("user", "ada");
  const InternalLoggingEvent withContext = event("m");
  const sorvane_test::Bytes a =
      sorvane_test::contents(sorvane::helpers::convertToBuffer(plain, "host"));
  const sorvane_test::Bytes b =
      sorvane_test::contents(sorvane::helpers::convertToBuffer(withContext, "host"));
  // The sizes have to agree before the loop runs, because it indexes both records by the length of
  // the first. Context written into the record would also show up here as extra bytes.
  ASSERT_EQ(a.size(), b.size());
  // The records differ at most in the timestamp's eight bytes.
  size_t differing = 0;
  // The comparison counts as 0 or 1, so the sum is the number of positions where the records
  // differ.
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_LE(differing, 8u);
  sorvane::helpers::SocketBuffer wire = sorvane_test::filled(b);
  const InternalLoggingEvent received = sorvane::helpers::readFromBuffer(wire);
  EXPECT_EQ(received.getMessage(), "m");
  EXPECT_TRUE(received.getMDCMap().empty());
}

TEST_F(MDCTest, EventsKeptByAnAppenderKeepTheValuesOfTheirCall) {
  sorvane::Hierarchy h;
  // The test keeps its own reference to the recorder in order to read the stored events after the
  // calls.
  sorvane::helpers::SharedObjectPtr<sorvane_test::RecordingAppender> recorder(
      new sorvane_test::RecordingAppender);
  h.getRoot().addAppender(recorder.get());
  sorvane::Logger logger = h.getInstance("app");
  for (int i = 0; i < 3; ++i) {
    // The scope sets request for one logging call and removes it again. The thread's map is empty
    // by the time the events are read, so the values 0, 1 and 2 can only come from the maps stored
    // in the events.
    MDCScope request("request", std::to_string(i));
    SORVANE_INFO(logger, "call " << i);
  }
  const std::vector<InternalLoggingEvent> events = recorder->events();
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].getMDCMap(), (Map{{"request", std::to_string(i)}}));
  }
}

// --- %X in a conversion pattern ----------------------------------------------

struct PatternCase {
  // Becomes the last part of the test's name, so it has to be unique within the suite and made of
  // letters and digits.
  const char* name;
  const char* pattern;
  Map context;
  const char* expected;
};

// WithParamInterface adds just the parameter. MDCTest already derives from testing::Test, and
// TestWithParam would bring in a second copy of that base.
class MDCPatternTest : public MDCTest, public testing::WithParamInterface<PatternCase> {};

TEST_P(MDCPatternTest, WritesTheCapturedContext) {
  // The entries have to be in place before event() runs on the next line, because the event
  // captures the map when it is built.
  for (const auto& entry : GetParam().context) getMDC().put(entry.first, entry.second);
  EXPECT_EQ(format(GetParam().pattern, event("msg")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MDCPatternTest,
    testing::Values(PatternCase{"OneKey", "[%X{user}] %m", {{"user", "ada"}}, "[ada] msg"},
                    PatternCase{
                        "UnsetKeyWritesNothing", "[%X{user}] %m", {{"other", "x"}}, "[] msg"},
                    PatternCase{"AllSortedByKey",
                                "%X %m",
                                {{"zeta", "3"}, {"alpha", "1"}, {"mid", "2"}},
                                "{alpha=1, mid=2, zeta=3} msg"},
                    PatternCase{"AllWhenEmpty", "%X|%m", {}, "{}|msg"},
                    PatternCase{"EmptyBracesAreAll", "%X{}", {{"k", "v"}}, "{k=v}"},
                    PatternCase{"Widths",
                                "[%-6X{user}][%6X{user}][%.2X{user}]",
                                {{"user", "ada"}},
                                "[ada   ][   ada][da]"},
                    PatternCase{"TwoKeys", "%X{a}-%X{b}", {{"a", "1"}, {"b", "2"}}, "1-2"}),
    [](const testing::TestParamInfo<PatternCase>& param) { return param.param.name; });

}  // namespace
