#include <sorvane/consoleappender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/nullappender.h>
#include <sorvane/spi/factory.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "testing_support.h"

using sorvane::ConsoleAppender;
using sorvane::NullAppender;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::InternalLoggingEvent;
using sorvane_test::capture;
using sorvane_test::event;
using sorvane_test::props;

namespace {

// A console appender's stream choice and flushing, made visible.
class ConsoleProbe : public ConsoleAppender {
 public:
  using ConsoleAppender::ConsoleAppender;
  bool toStdErr() const { return logToStdErr; }
  bool flushes() const { return immediateFlush; }
};

TEST(ConsoleAppender, WritesThroughItsLayoutToStandardOutputByDefault) {
  SharedObjectPtr<ConsoleProbe> a(new ConsoleProbe);
  EXPECT_FALSE(a->toStdErr());
  EXPECT_FALSE(a->flushes());
  auto seen = capture([&] {
    a->doAppend(event("to stdout"));
    std::cout.flush();
  });
  EXPECT_EQ(seen.out, "INFO - to stdout\n");
  EXPECT_EQ(seen.err, "");
}

TEST(ConsoleAppender, KeysFromProperties) {
  struct Case {
    Properties properties;
    bool toStdErr;
    bool flushes;
  };
  const Case cases[] = {
      {props({{"logToStdErr", "TRUE"}}), true, false},
      {props({{"LogToStdErr", "true"}}), false, false},  // keys are case-sensitive
      {props({{"logToStdErr", "yes"}}), false, false},
      {props({{"ImmediateFlush", "True"}}), false, true},
      {props({{"ImmediateFlush", "1"}}), false, false},
      {props({}), false, false},
  };
  for (const Case& c : cases) {
    SharedObjectPtr<ConsoleProbe> a(new ConsoleProbe(c.properties));
    EXPECT_EQ(a->toStdErr(), c.toStdErr);
    EXPECT_EQ(a->flushes(), c.flushes);
  }
  SharedObjectPtr<ConsoleProbe> err(new ConsoleProbe(props({{"logToStdErr", "true"}})));
  auto seen = capture([&] { err->doAppend(event("to stderr")); });
  EXPECT_EQ(seen.err, "INFO - to stderr\n");
}

TEST(ConsoleAppender, CloseStopsOutputAndLeavesTheStreamsUsable) {
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(true);
  SharedObjectPtr<ConsoleAppender> a(new ConsoleAppender(false, true));
  a->setName("console");
  auto seen = capture([&] {
    a->close();
    a->doAppend(event("dropped"));
    std::cout << "app still writes" << std::endl;
  });
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(seen.out, "sorvane: Entering ConsoleAppender::close()..\napp still writes\n");
  EXPECT_EQ(seen.err, "sorvane:ERROR Attempted to append to closed appender named [console].\n");
}

TEST(ConsoleAppender, DestroyingAnOpenAppenderClosesIt) {
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(true);
  auto seen = capture([] {
    SharedObjectPtr<ConsoleAppender> a(new ConsoleAppender);
    a->setName("c1");
  });
  sorvane::helpers::LogLog::getLogLog()->setInternalDebugging(false);
  EXPECT_EQ(seen.out,
            "sorvane: Destroying appender named [c1].\n"
            "sorvane: Entering ConsoleAppender::close()..\n");
}

TEST(NullAppender, BuildsItsConfigurationAndWritesNothing) {
  std::string errors;
  SharedObjectPtr<NullAppender> a;
  errors = capture([&] {
             a = new NullAppender(props({{"layout", "test::NoSuchLayout"}}));
           }).err;
  EXPECT_EQ(errors, "sorvane:ERROR Cannot find LayoutFactory: \"test::NoSuchLayout\"\n");

  SharedObjectPtr<NullAppender> b(new NullAppender(props({{"Threshold", "ERROR"}})));
  EXPECT_EQ(b->getThreshold(), sorvane::ERROR_LOG_LEVEL);
  auto seen = capture([&] {
    b->doAppend(event("x"));
    b->close();
    b->doAppend(event("after close"));  // not closed: silently discarded
  });
  EXPECT_EQ(seen.err, "");
  EXPECT_EQ(seen.out, "");
  EXPECT_FALSE(b->isClosed());
}

}  // namespace
