/*
 * Exercises the appender base through a MemoryAppender: configuration from properties, threshold
 * and filter checks, error reporting, copying, and closing on destruction. The suite set-up puts
 * factories under "test::" names into the shared registries, and property sets then name them, so
 * registration has to come before the first appender built from such keys. build() constructs an
 * appender while standard error is captured and hands back both. Tests then push events through
 * doAppend and compare the stored text and the captured diagnostics with exact strings.
 */
#include <sorvane/appender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/filter.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "testing_support.h"

using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::MemoryAppender;
using sorvane_test::capture;
using sorvane_test::props;

namespace {

// Time, thread, logger name and line are fixed, so what a test reads back depends on the level and
// message it passed.
InternalLoggingEvent event(sorvane::LogLevel level, const std::string& message = "m") {
  return InternalLoggingEvent("app", level, "", message, "1", sorvane::helpers::Time(0),
                              "", -1);
}

// Factories the tests register under names of their own.
class DenyAllFactory : public sorvane::spi::FilterFactory {
 public:
  std::string getRegisteredName() override { return "test::DenyAll"; }
  SharedObjectPtr<sorvane::spi::Filter> makeObject(const Properties&) override {
    return new sorvane::spi::DenyAllFilter;
  }
};

class StringMatchFactory : public sorvane::spi::FilterFactory {
 public:
  std::string getRegisteredName() override { return "test::StringMatch"; }
  SharedObjectPtr<sorvane::spi::Filter> makeObject(const Properties& p) override {
    return new sorvane::spi::StringMatchFilter(p);
  }
};

// Yields an empty pointer without throwing, which the appender has to treat as a failed creation
// although the factory itself was found.
class NothingFilterFactory : public sorvane::spi::FilterFactory {
 public:
  std::string getRegisteredName() override { return "test::NoFilter"; }
  SharedObjectPtr<sorvane::spi::Filter> makeObject(const Properties&) override {
    return SharedObjectPtr<sorvane::spi::Filter>();
  }
};

class TtccFactory : public sorvane::spi::LayoutFactory {
 public:
  std::string getRegisteredName() override { return "test::TTCCLayout"; }
  std::unique_ptr<sorvane::Layout> makeObject(const Properties& p) override {
    return std::unique_ptr<sorvane::Layout>(new sorvane::TTCCLayout(p));
  }
};

// Throws from makeObject; the exception's text is expected to reappear after "Error while creating
// Layout:" in the diagnostics.
class ThrowingLayoutFactory : public sorvane::spi::LayoutFactory {
 public:
  std::string getRegisteredName() override { return "test::ThrowingLayout"; }
  std::unique_ptr<sorvane::Layout> makeObject(const Properties&) override {
    throw std::runtime_error("bad layout keys");
  }
};

// Reports failure by a null result instead of an exception. The two are handled differently: after
// a null layout the remaining keys are still applied, after an exception they are not.
class NothingLayoutFactory : public sorvane::spi::LayoutFactory {
 public:
  std::string getRegisteredName() override { return "test::NoLayout"; }
  std::unique_ptr<sorvane::Layout> makeObject(const Properties&) override { return nullptr; }
};

class AppenderTest : public testing::Test {
 protected:
  // Runs once, before the first test of the suite. The registries take ownership through the
  // unique_ptr, so the factories outlive this function.
  static void SetUpTestSuite() {
    auto& filters = sorvane::spi::getFilterFactoryRegistry();
    filters.put(std::unique_ptr<sorvane::spi::FilterFactory>(new DenyAllFactory));
    filters.put(std::unique_ptr<sorvane::spi::FilterFactory>(new StringMatchFactory));
    filters.put(std::unique_ptr<sorvane::spi::FilterFactory>(new NothingFilterFactory));
    auto& layouts = sorvane::spi::getLayoutFactoryRegistry();
    layouts.put(std::unique_ptr<sorvane::spi::LayoutFactory>(new TtccFactory));
    layouts.put(std::unique_ptr<sorvane::spi::LayoutFactory>(new ThrowingLayoutFactory));
    layouts.put(std::unique_ptr<sorvane::spi::LayoutFactory>(new NothingLayoutFactory));
  }
  // The debugging flag sits on the LogLog object that getLogLog() hands out, not on the fixture.
  // Left on, it could add output to the captures of later tests, which compare exact text.
  void TearDown() override { sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(false); }

  // Builds an appender from properties and returns it with what its
  // construction reported on standard error.
  static SharedObjectPtr<MemoryAppender> build(const Properties& p, std::string* errors) {
    // Declared outside the lambda so the appender survives the capture. The error text is
    // assigned, not appended, so a second call with the same string discards what the first one
    // reported.
    SharedObjectPtr<MemoryAppender> appender;
    *errors = capture([&] { appender = new MemoryAppender(p); }).err;
    return appender;
  }
};

TEST_F(AppenderTest, DefaultsAreSimpleLayoutNoThresholdNoFilters) {
  SharedObjectPtr<MemoryAppender> a(new MemoryAppender);
  EXPECT_EQ(a->getName(), "");
  EXPECT_EQ(a->getThreshold(), sorvane::NOT_SET_LOG_LEVEL);
  EXPECT_EQ(a->getFilter().get(), nullptr);
  // The casts check the concrete default types; a cast to the wrong type would give null and fail
  // the comparison.
  EXPECT_NE(dynamic_cast<sorvane::SimpleLayout*>(a->getLayout()), nullptr);
  EXPECT_NE(dynamic_cast<sorvane::OnlyOnceErrorHandler*>(a->getErrorHandler()), nullptr);
  a->doAppend(event(sorvane::INFO_LOG_LEVEL, "x"));
  EXPECT_EQ(a->str(), "INFO - x\n");
}

TEST_F(AppenderTest, ThresholdAgainstLevels) {
  struct Case {
    sorvane::LogLevel threshold;
    sorvane::LogLevel level;
    bool appended;
  };
  // The comparison is inclusive: a WARN threshold passes WARN and ERROR but stops INFO. An event
  // whose own level is NOT_SET is refused even when there is no threshold, as the third row shows.
  const Case cases[] = {
      {sorvane::NOT_SET_LOG_LEVEL, sorvane::TRACE_LOG_LEVEL, true},
      {sorvane::NOT_SET_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL, true},
      {sorvane::NOT_SET_LOG_LEVEL, sorvane::NOT_SET_LOG_LEVEL, false},
      {sorvane::WARN_LOG_LEVEL, sorvane::INFO_LOG_LEVEL, false},
      {sorvane::WARN_LOG_LEVEL, sorvane::WARN_LOG_LEVEL, true},
      {sorvane::WARN_LOG_LEVEL, sorvane::ERROR_LOG_LEVEL, true},
      {sorvane::TRACE_LOG_LEVEL, sorvane::NOT_SET_LOG_LEVEL, false},
  };
  for (const Case& c : cases) {
    SharedObjectPtr<MemoryAppender> a(new MemoryAppender);
    a->setThreshold(c.threshold);
    a->doAppend(event(c.level));
    EXPECT_EQ(!a->str().empty(), c.appended) << "threshold " << c.threshold << " level " << c.level;
  }
}

TEST_F(AppenderTest, ThresholdFromProperties) {
  std::string errors;
  auto warn = build(props({{"Threshold", "warn"}}), &errors);
  EXPECT_EQ(warn->getThreshold(), sorvane::WARN_LOG_LEVEL);
  // An unknown level name is no fatal error: the appender is still built with NOT_SET, so even the
  // TRACE event below gets through. The errors compared at the end come from this build alone,
  // because build() overwrote the earlier text.
  auto nonsense = build(props({{"Threshold", "loud"}}), &errors);
  EXPECT_EQ(nonsense->getThreshold(), sorvane::NOT_SET_LOG_LEVEL);
  nonsense->doAppend(event(sorvane::TRACE_LOG_LEVEL));
  EXPECT_EQ(nonsense->str(), "TRACE - m\n");
  EXPECT_EQ(errors,
            "sorvane:WARN Appender::ctor()- Threshold: \"loud\" is not a level; using no "
            "threshold\n");
}

TEST_F(AppenderTest, LayoutFromPropertiesGetsItsOwnKeys) {
  std::string errors;
  // Keys below "layout." are meant for the layout, while Threshold belongs to the appender. The
  // expected line shows thread 77 in brackets, then level, logger name, context in angle brackets,
  // and message.
  auto a = build(props({{"layout", "test::TTCCLayout"},
                        {"layout.DateFormat", ""},
                        {"Threshold", "INFO"}}),
                 &errors);
  EXPECT_EQ(errors, "");
  a->doAppend(InternalLoggingEvent("app.db", sorvane::INFO_LOG_LEVEL, "ctx", "up", "77",
                                   sorvane::helpers::Time(0), "", -1));
  EXPECT_EQ(a->str(), " [77] INFO app.db <ctx> - up\n");
}

TEST_F(AppenderTest, LayoutProblemsAndWhatStillApplies) {
  struct Case {
    std::string layoutName;
    std::string expectedError;
    bool restApplied;  // threshold and filters still configured
  };
  // In all three cases the SimpleLayout stays in place. For test::Missing, configuration stops
  // before the threshold is read, so the DEBUG event is written as "DEBUG - m"; for test::NoLayout
  // the ERROR threshold and the filter are in force and nothing is written.
  const Case cases[] = {
      {"test::Missing", "sorvane:ERROR Cannot find LayoutFactory: \"test::Missing\"\n", false},
      {"test::ThrowingLayout", "sorvane:ERROR Error while creating Layout: bad layout keys\n",
       false},
      {"test::NoLayout", "sorvane:ERROR Failed to create appender: test::NoLayout\n", true},
  };
  for (const Case& c : cases) {
    std::string errors;
    auto a = build(props({{"layout", c.layoutName},
                          {"Threshold", "ERROR"},
                          {"filters.1", "test::DenyAll"}}),
                   &errors);
    EXPECT_EQ(errors, c.expectedError);
    EXPECT_NE(dynamic_cast<sorvane::SimpleLayout*>(a->getLayout()), nullptr);
    EXPECT_EQ(a->getThreshold(), c.restApplied ? sorvane::ERROR_LOG_LEVEL : sorvane::NOT_SET_LOG_LEVEL);
    EXPECT_EQ(a->getFilter().get() != nullptr, c.restApplied);
    a->doAppend(event(sorvane::DEBUG_LOG_LEVEL));
    EXPECT_EQ(a->str(), c.restApplied ? "" : "DEBUG - m\n") << c.layoutName;
  }
}

// Traces three messages through a chain of two. "heartbeat ok" matches filter 1 and is denied;
// "keep this" passes filter 1 undecided and is accepted by filter 2; "anything else" matches
// neither, and reaching the end of the chain lets it through. Had filter 4 been attached, it would
// have denied that last one.
TEST_F(AppenderTest, FilterChainFromNumberedKeys) {
  std::string errors;
  // 1 and 2 are built; 4 follows a gap and is ignored without a message.
  auto a = build(props({{"filters.1", "test::StringMatch"},
                        {"filters.1.StringToMatch", "heartbeat"},
                        {"filters.1.AcceptOnMatch", "false"},
                        {"filters.2", "test::StringMatch"},
                        {"filters.2.StringToMatch", "keep"},
                        {"filters.2.AcceptOnMatch", "true"},
                        {"filters.4", "test::DenyAll"}}),
                 &errors);
  EXPECT_EQ(errors, "");
  for (const char* message : {"heartbeat ok", "keep this", "anything else"}) {
    a->doAppend(event(sorvane::INFO_LOG_LEVEL, message));
  }
  EXPECT_EQ(a->str(), "INFO - keep this\nINFO - anything else\n");
  ASSERT_NE(a->getFilter().get(), nullptr);
  ASSERT_NE(a->getFilter()->nextFilter.get(), nullptr);
  EXPECT_EQ(a->getFilter()->nextFilter->nextFilter.get(), nullptr);
}

// A number that fails does not end the scan the way a missing number does: 1 has no factory and 3
// gets an empty filter, yet 2 is built in between and becomes the head of the chain.
TEST_F(AppenderTest, FilterProblemsSkipOnlyThatNumber) {
  std::string errors;
  auto a = build(props({{"filters.1", "test::Missing"},
                        {"filters.2", "test::StringMatch"},
                        {"filters.2.StringToMatch", "drop"},
                        {"filters.2.AcceptOnMatch", "false"},
                        {"filters.3", "test::NoFilter"}}),
                 &errors);
  EXPECT_EQ(errors,
            "sorvane:ERROR Appender::ctor()- Cannot find FilterFactory: test::Missing\n"
            "sorvane:ERROR Appender::ctor()- Failed to create filter: 3\n");
  ASSERT_NE(a->getFilter().get(), nullptr);
  EXPECT_EQ(a->getFilter()->nextFilter.get(), nullptr);  // filter 2 alone
  a->doAppend(event(sorvane::INFO_LOG_LEVEL, "drop me"));
  a->doAppend(event(sorvane::INFO_LOG_LEVEL, "pass"));
  EXPECT_EQ(a->str(), "INFO - pass\n");
}

TEST_F(AppenderTest, ClosedAppenderReportsEveryOfferedEvent) {
  SharedObjectPtr<MemoryAppender> a(new MemoryAppender);
  a->setName("A1");
  a->close();
  // The two identical lines expected below show that the closed-appender message bypasses the
  // once-only rule of the default error handler.
  auto seen = capture([&] {
    a->doAppend(event(sorvane::INFO_LOG_LEVEL));
    a->doAppend(event(sorvane::INFO_LOG_LEVEL));
  });
  EXPECT_EQ(seen.err,
            "sorvane:ERROR Attempted to append to closed appender named [A1].\n"
            "sorvane:ERROR Attempted to append to closed appender named [A1].\n");
  EXPECT_EQ(a->str(), "");
}

TEST_F(AppenderTest, OnlyOnceErrorHandlerReportsTheFirstError) {
  SharedObjectPtr<MemoryAppender> a(new MemoryAppender);
  auto seen = capture([&] {
    // The handler reports its first call and swallows the second, so "still full" must not show
    // up.
    a->getErrorHandler()->error("disk full");
    a->getErrorHandler()->error("still full");
  });
  EXPECT_EQ(seen.err, "sorvane:ERROR disk full\n");

  // A null handler is refused with a warning and the present one stays, so the appender is not
  // left without a handler.
  seen = capture([&] { a->setErrorHandler(nullptr); });
  EXPECT_EQ(seen.err, "sorvane:WARN You have tried to set a null error-handler.\n");
  ASSERT_NE(a->getErrorHandler(), nullptr);

  // The once-only state belongs to the handler object, so installing a fresh one lets an error
  // through again.
  a->setErrorHandler(std::unique_ptr<sorvane::ErrorHandler>(new sorvane::OnlyOnceErrorHandler));
  seen = capture([&] { a->getErrorHandler()->error("re-armed"); });
  EXPECT_EQ(seen.err, "sorvane:ERROR re-armed\n");
}

TEST_F(AppenderTest, CopyTransfersLayoutAndHandlerAndSharesFilters) {
  SharedObjectPtr<MemoryAppender> source(new MemoryAppender);
  source->setName("src");
  source->setThreshold(sorvane::INFO_LOG_LEVEL);
  source->setFilter(new sorvane::spi::StringMatchFilter);
  // Taken before the copy, since the source gives its layout up; the address is compared
  // afterwards to show that the same object moved over.
  sorvane::Layout* layout = source->getLayout();

  class Copy : public MemoryAppender {
   public:
    // The source is a non-const reference because copying changes it: layout and error handler
    // leave it, so it is not fit for further appends. Name and threshold are copied, and the
    // filter chain is shared by both.
    explicit Copy(MemoryAppender& from) : MemoryAppender(from) {}
  };
  SharedObjectPtr<Copy> copy(new Copy(*source));
  EXPECT_EQ(source->getLayout(), nullptr);
  EXPECT_EQ(source->getErrorHandler(), nullptr);
  EXPECT_EQ(copy->getLayout(), layout);
  EXPECT_NE(copy->getErrorHandler(), nullptr);
  EXPECT_EQ(copy->getName(), "src");
  EXPECT_EQ(copy->getThreshold(), sorvane::INFO_LOG_LEVEL);
  EXPECT_EQ(copy->getFilter().get(), source->getFilter().get());
  copy->doAppend(event(sorvane::WARN_LOG_LEVEL, "copied"));
  EXPECT_EQ(copy->str(), "WARN - copied\n");
}

TEST_F(AppenderTest, DestructionClosesAnOpenAppenderOnce) {
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(true);
  // Held as a raw pointer first so that the holder inside the lambda is the owner whose end
  // destroys the appender while output is captured. The message is a debug line, hence the flag
  // set above and standard output instead of standard error.
  MemoryAppender* raw = new MemoryAppender;
  raw->setName("open");
  auto seen = capture([&] { SharedObjectPtr<MemoryAppender> holder(raw); });
  EXPECT_EQ(seen.out, "sorvane: Destroying appender named [open].\n");

  // Closing first: destruction does not close again.
  struct Counted : public MemoryAppender {
    explicit Counted(int* c) : counter(c) {}
    ~Counted() override {
      // Closes the appender if it is still open, and has to come before the count is read. It is
      // called in this destructor, while the Counted part still exists.
      destructorImpl();
      *counter = closeCount.load();
    }
    // Points at the caller's variable and is written during destruction, so that variable must
    // outlive the appender.
    int* counter;
  };
  // Starting at -1 tells a destructor that did not run apart from one that saw no close.
  int openCloses = -1;
  { SharedObjectPtr<Counted> a(new Counted(&openCloses)); }
  EXPECT_EQ(openCloses, 1);
  int closedCloses = -1;
  {
    SharedObjectPtr<Counted> a(new Counted(&closedCloses));
    a->close();
  }
  EXPECT_EQ(closedCloses, 1);
}

}  // namespace
