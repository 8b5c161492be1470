// Configuration mistakes through PropertyConfigurator: each bad value or
// misspelt key gives one warning that names it, and a known value is in
// force afterwards.
#include <gtest/gtest.h>
#include <sorvane/asyncappender.h>
#include <sorvane/configurator.h>
#include <sorvane/fileappender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/hierarchy.h>
#include <sorvane/socketappender.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/filter.h>
#include <sorvane/syslogappender.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "testing_support.h"

using sorvane::Hierarchy;
using sorvane::PropertyConfigurator;

namespace {

void setEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// The port a SocketAppender was built with (the field is protected).
struct SocketPort : sorvane::SocketAppender {
  static int of(sorvane::Appender* appender) {
    // The protected field is reachable because it is named through the derived class, yet
    // &SocketPort::port is a member pointer of the class that declares port, so it applies to a
    // plain SocketAppender. The cast by reference throws std::bad_cast if the appender is of
    // another type.
    return dynamic_cast<sorvane::SocketAppender&>(*appender).*(&SocketPort::port);
  }
};

// One row of the table: text is configured, the diagnostic output is compared with warnings, then
// inForce queries the hierarchy and its answer is compared with expected. Probes return strings so
// that one table can hold levels, sizes and ports.
struct BadValue {
  const char* name;
  std::string text;      // the file, after "sorvane.rootLogger=DEBUG, A\n"
  std::string warnings;  // exactly what the diagnostic channel prints
  std::function<std::string(Hierarchy&)> inForce;
  std::string expected;  // what inForce gives
};

// The pointer stays valid after the temporary is gone because the root logger still holds A; it
// must not be kept past a reset or shutdown.
sorvane::Appender* appenderA(Hierarchy& h) { return h.getRoot().getAppender("A").get(); }

std::string levelName(sorvane::LogLevel level) {
  return sorvane::getLogLevelManager().toString(level);
}

std::string thresholdOfA(Hierarchy& h) { return levelName(appenderA(h)->getThreshold()); }

std::string rootLevel(Hierarchy& h) { return levelName(h.getRoot().getLogLevel()); }

// Three settings in one string, for example "8192 blocking 5000", so each row also shows that its
// one bad value left the other two at their defaults.
std::string asyncSettings(Hierarchy& h) {
  auto* async = dynamic_cast<sorvane::AsyncAppender*>(appenderA(h));
  return std::to_string(async->getBufferSize()) +
         (async->getBlocking() ? " blocking " : " dropping ") +
         std::to_string(async->getShutdownTimeout());
}

// The size of the message a SyslogAppender makes of a long event.
std::string syslogMessageSize(Hierarchy& h) {
  auto* syslog = dynamic_cast<sorvane::SyslogAppender*>(appenderA(h));
  // The event is far longer than the limit of 2048, so the size of the result is the limit in
  // force. The rows with a bad port use it to see that the message size is not affected.
  return std::to_string(
      syslog->formatMessage(sorvane_test::event(std::string(100000, 'x'))).size());
}

// This and the strings below must stand before badValues: objects in one source file are
// initialised in the order of their definition, and the table is built from them.
const std::string warn = "sorvane:WARN ";
const std::string asyncType = "sorvane.appender.A=sorvane::AsyncAppender\n";
const std::string syslogType =
    "sorvane.appender.A=sorvane::SyslogAppender\nsorvane.appender.A.Host=127.0.0.1\n";
const std::string memoryType = "sorvane.appender.A=badvalues_test::Memory\n";

// Warnings are compared whole, so a second or reworded message fails a row too. What a bad value
// falls back to depends on the key: "fivefourthree" gives port 514, "99x8" gives 99, the digits
// before the x, and "WRAN" gives no threshold. A misspelt key is left unused, with a suggestion
// only where a known key is close.
const BadValue badValues[] = {
    {"ThresholdNotALevel", memoryType + "sorvane.appender.A.Threshold=WRAN\n",
     warn + "Appender::ctor()- sorvane.appender.A.Threshold: \"WRAN\" is not a level; using no "
            "threshold\n",
     thresholdOfA, "NOTSET"},
    {"LoggerLevelNotALevel", memoryType + "sorvane.logger.app=WARNING\n",
     warn + "PropertyConfigurator::configureLogger()- sorvane.logger.app: \"WARNING\" is not a "
            "level; using NOTSET (inherited)\n",
     [](Hierarchy& h) { return levelName(h.getInstance("app").getLogLevel()); }, "NOTSET"},
    {"RootLevelNotALevel", memoryType + "sorvane.rootLogger=INFOO, A\n",
     warn + "PropertyConfigurator::configureLogger()- sorvane.rootLogger: \"INFOO\" is not a "
            "level; using DEBUG\n"
            "sorvane:ERROR You have tried to set NOT_SET_LOG_LEVEL to root.\n",
     rootLevel, "DEBUG"},
    {"FilterLevelNotALevel",
     memoryType + "sorvane.appender.A.filters.1=sorvane::spi::LogLevelMatchFilter\n"
                  "sorvane.appender.A.filters.1.LogLevelToMatch=EROR\n"
                  "sorvane.appender.A.filters.1.AcceptOnMatch=true\n",
     warn + "LogLevelMatchFilter::ctor()- sorvane.appender.A.filters.1.LogLevelToMatch: \"EROR\" "
            "is not a level; using none\n",
     [](Hierarchy& h) {
       // A match filter without a level is neutral: the event passes.
       h.getRoot().log(sorvane::WARN_LOG_LEVEL, "passes");
       // The cast is unchecked and relies on memoryType in this row. With no layout configured the
       // text is level, dash and message.
       return static_cast<sorvane_test::MemoryAppender*>(appenderA(h))->str();
     },
     "WARN - passes\n"},
    {"BlockingNotABoolean", asyncType + "sorvane.appender.A.Blocking=yes\n",
     warn + "AsyncAppender::ctor()- sorvane.appender.A.Blocking: \"yes\" is not a boolean (true "
            "or false); using true\n",
     asyncSettings, "8192 blocking 5000"},
    {"BufferSizeZero", asyncType + "sorvane.appender.A.BufferSize=0\n",
     warn + "AsyncAppender::ctor()- sorvane.appender.A.BufferSize: \"0\" is not a size from 1 to "
            "1048576; using 8192\n",
     asyncSettings, "8192 blocking 5000"},
    {"ShutdownTimeoutNotANumber", asyncType + "sorvane.appender.A.ShutdownTimeout=2s\n",
     warn + "AsyncAppender::ctor()- sorvane.appender.A.ShutdownTimeout: \"2s\" is not a number of "
            "milliseconds from 0 to 2147483647; using 5000\n",
     asyncSettings, "8192 blocking 5000"},
    {"SyslogPortAWord", syslogType + "sorvane.appender.A.Port=fivefourthree\n",
     warn + "SyslogAppender::ctor()- sorvane.appender.A.Port: \"fivefourthree\" is not a port "
            "from 1 to 65535; using 514\n",
     syslogMessageSize, "2048"},
    {"SyslogUdpPortWithATail", syslogType + "sorvane.appender.A.Port=514x\n",
     warn + "SyslogAppender::ctor()- sorvane.appender.A.Port: \"514x\" is not a port from 1 to "
            "65535; using 514\n",
     syslogMessageSize, "2048"},
    {"MaxMessageSizeTooSmall", syslogType + "sorvane.appender.A.MaxMessageSize=10\n",
     warn + "SyslogAppender::ctor()- sorvane.appender.A.MaxMessageSize: \"10\" is not a size from "
            "480 to 1048576; using 2048\n",
     syslogMessageSize, "2048"},
    {"SocketPortWithADigitInside",
     "sorvane.appender.A=sorvane::SocketAppender\nsorvane.appender.A.host=127.0.0.1\n"
     "sorvane.appender.A.port=99x8\nsorvane.appender.A.ReconnectionDelay=60000\n",
     warn + "SocketAppender::ctor()- sorvane.appender.A.port: \"99x8\" is not a port from 1 to "
            "65535; using 99\n",
     [](Hierarchy& h) { return std::to_string(SocketPort::of(appenderA(h))); }, "99"},
    {"FileAppendNotABoolean",
     "sorvane.appender.A=sorvane::FileAppender\nsorvane.appender.A.File=${BADVALUES_DIR}/a.log\n"
     "sorvane.appender.A.Append=on\n",
     warn + "FileAppender::ctor()- sorvane.appender.A.Append: \"on\" is not a boolean (true or "
            "false); using false\n",
     [](Hierarchy& h) {
       // The file held "earlier" before: emptied at start.
       h.getRoot().log(sorvane::INFO_LOG_LEVEL, "now");
       // Read while the appender is still open, so the event has to reach the file during log().
       // Had the file been appended to, the result would be "earlier" followed by the new line.
       std::ifstream in(std::string(std::getenv("BADVALUES_DIR")) + "/a.log");
       return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
     },
     "INFO - now\n"},
    {"MisspeltTopLevelKey", memoryType + "sorvane.rootLoger=ERROR, A\n",
     warn + "PropertyConfigurator::configure()- Unused key sorvane.rootLoger; did you mean "
            "sorvane.rootLogger?\n",
     rootLevel, "DEBUG"},
    {"MisspeltAppenderKey", memoryType + "sorvane.appender.A.Treshold=ERROR\n",
     warn + "PropertyConfigurator::configure()- Unused key sorvane.appender.A.Treshold; did you "
            "mean sorvane.appender.A.Threshold?\n",
     thresholdOfA, "NOTSET"},
    {"MisspeltPrefix", memoryType + "sorvane.loger.app=ERROR\n",
     warn + "PropertyConfigurator::configure()- Unused key sorvane.loger.app; did you mean "
            "sorvane.logger.app?\n",
     [](Hierarchy& h) { return h.exists("app") ? "created" : "absent"; }, "absent"},
    {"MisspeltAppenderName", memoryType + "sorvane.appender.B.Threshold=ERROR\n",
     warn + "PropertyConfigurator::configure()- Unused key sorvane.appender.B.Threshold; did you "
            "mean sorvane.appender.A.Threshold?\n",
     thresholdOfA, "NOTSET"},
    {"UnknownKeyFarFromAnyKnownOne", memoryType + "sorvane.colourScheme=dark\n",
     warn + "PropertyConfigurator::configure()- Unused key sorvane.colourScheme\n", rootLevel,
     "DEBUG"},
    {"KeyTheAppenderDoesNotRead", memoryType + "sorvane.appender.A.MaxFileSize=1MB\n",
     warn + "PropertyConfigurator::configure()- Unused key sorvane.appender.A.MaxFileSize\n",
     thresholdOfA, "NOTSET"},
};

class MemoryFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "badvalues_test::Memory"; }
  sorvane::helpers::SharedObjectPtr<sorvane::Appender> makeObject(
      const sorvane::helpers::Properties& p) override {
    // The properties go on to the constructor, so that a Threshold or filter in a row can take
    // effect; the raw pointer converts to the SharedObjectPtr that owns it.
    return new sorvane_test::MemoryAppender(p);
  }
};

class ConfigurationMistakes : public testing::TestWithParam<BadValue> {
 protected:
  // The registry is shared by the whole process, so one registration serves the suite; it has to
  // come before the first configure(), which finds the type by its registered name.
  static void SetUpTestSuite() {
    sorvane::spi::getAppenderFactoryRegistry().put(
        std::unique_ptr<sorvane::spi::AppenderFactory>(new MemoryFactory));
  }
  void SetUp() override {
    // Must precede configure(): the FileAppender row contains ${BADVALUES_DIR}, which is replaced
    // during configuration, and its a.log must already have content to lose.
    setEnv("BADVALUES_DIR", dir.path().string());
    dir.write("a.log", "earlier\n");
  }
  // Shuts the hierarchy down before the members go; h is also declared after dir and so is
  // destroyed before it, while a.log still has its directory.
  void TearDown() override { h.shutdown(); }

  std::string configure(const std::string& text) {
    return sorvane_test::capture([&] {
             // The first line attaches A to the root, where appenderA() looks for it. A row may
             // set sorvane.rootLogger again, and the later line wins: RootLevelNotALevel gets its
             // warning about INFOO.
             std::istringstream in("sorvane.rootLogger=DEBUG, A\n" + text);
             PropertyConfigurator configurator(in, h);
             configurator.configure();
           })
        .err;
  }

  sorvane_test::TempDir dir;
  Hierarchy h;
};

TEST_P(ConfigurationMistakes, AreReportedAndAKnownValueIsInForce) {
  EXPECT_EQ(configure(GetParam().text), GetParam().warnings);
  EXPECT_EQ(GetParam().inForce(h), GetParam().expected);
}

TEST_P(ConfigurationMistakes, AreQuietInQuietMode) {
  auto loglog = sorvane::helpers::LogLog::getLogLog();
  // Quiet mode is set on the LogLog shared by the whole process, so it is switched off again
  // before the checks; left on, it would silence the warnings that later tests compare.
  loglog->setQuietMode(true);
  const std::string reported = configure(GetParam().text);
  loglog->setQuietMode(false);
  EXPECT_EQ(reported, "");
  EXPECT_EQ(GetParam().inForce(h), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationMistakes, testing::ValuesIn(badValues),
                         [](const testing::TestParamInfo<BadValue>& param) {
                           // Becomes the end of the test's name, as in BufferSizeZero, so the
                           // names in the table must be unique and made of letters, digits and
                           // underscores.
                           return std::string(param.param.name);
                         });

// A plain test without the fixture: the parameterised suite is called Cases/ConfigurationMistakes,
// so SetUp() does not run here and h is local.
TEST(ConfigurationMistakes, AFileWithoutMistakesConfiguresWithoutAWord) {
  Hierarchy h;
  const std::string reported =
      sorvane_test::capture([&] {
        // Holds valid input that could be mistaken for an error: levels and booleans in upper,
        // lower or mixed case, NOTSET given as a level, a key outside the sorvane prefix, and keys
        // that belong to the layout or a filter.
        std::istringstream in(
            "sorvane.rootLogger=INFO, A\n"
            "sorvane.logger.app=warn\n"
            "sorvane.logger.quiet=NOTSET\n"
            "sorvane.additivity.app=false\n"
            "sorvane.failureHandler=false\n"
            "sorvane.appender.A=sorvane::ConsoleAppender\n"
            "sorvane.appender.A.logToStdErr=TRUE\n"
            "sorvane.appender.A.ImmediateFlush=false\n"
            "sorvane.appender.A.Threshold=debug\n"
            "sorvane.appender.A.layout=sorvane::PatternLayout\n"
            "sorvane.appender.A.layout.ConversionPattern=%m%n\n"
            "sorvane.appender.A.filters.1=sorvane::spi::StringMatchFilter\n"
            "sorvane.appender.A.filters.1.StringToMatch=x\n"
            "sorvane.appender.A.filters.1.AcceptOnMatch=False\n"
            "other.component.key=left alone\n");
        PropertyConfigurator configurator(in, h);
        configurator.configure();
      }).err;
  EXPECT_EQ(reported, "");
  h.shutdown();
}

}  // namespace
