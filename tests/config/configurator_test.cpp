/*
 * Feeds settings to PropertyConfigurator as text, as a Properties object or as a file, then checks
 * both the resulting logger hierarchy and the exact text reported on the way. Text-based tests go
 * through configure(), which builds and runs a configurator inside capture() and returns the error
 * output. The fixture puts three appender factories into the process-wide registry before the
 * first test, so configuration text can name them as test::ThrowsStd, test::Nothing and
 * test::Memory. Loggers and appenders belong to a hierarchy made for the single test, while
 * registered factories and environment variables outlast it.
 */
#include <sorvane/configurator.h>
#include <sorvane/consoleappender.h>
#include <sorvane/hierarchy.h>
#include <sorvane/spi/factory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "testing_support.h"

using sorvane::Hierarchy;
using sorvane::Logger;
using sorvane::PropertyConfigurator;
using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane_test::capture;

namespace {

// A null value removes the variable. The Windows branch passes an empty string for that, because
// _putenv_s deletes a variable that is given an empty value.
void setEnv(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    // The final 1 lets setenv replace a value that is already present.
    setenv(name, value, 1);
  }
#endif
}

// Configures a private hierarchy from text; returns what was reported.
std::string configure(Hierarchy& h, const std::string& text) {
  // The configurator is constructed inside the captured lambda as well, so reports made while the
  // text is being read are returned together with those from configure().
  return capture([&] {
           std::istringstream in(text);
           PropertyConfigurator configurator(in, h);
           configurator.configure();
         })
      .err;
}

// Keeps the order given by getAllAppenders(), so comparisons with a list also check the order of
// attachment.
std::vector<std::string> appenderNames(Logger logger) {
  std::vector<std::string> names;
  for (const auto& a : logger.getAllAppenders()) names.push_back(a->getName());
  return names;
}

// Appenders that throw from their constructors, registered by the tests.
class ThrowingStdFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "test::ThrowsStd"; }
  SharedObjectPtr<sorvane::Appender> makeObject(const Properties&) override {
    // This text comes back in the expected error of ProblemsAreReportedAndTheRestApplies, which
    // shows that what() is passed on.
    throw std::runtime_error("cannot open the destination");
  }
};
// Fails without throwing: the type is found, but makeObject() gives null. The configurator reports
// this differently from an exception.
class NothingFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "test::Nothing"; }
  SharedObjectPtr<sorvane::Appender> makeObject(const Properties&) override { return nullptr; }
};
// Hands the properties it receives straight to the appender, so a test can tell from the
// appender's output which settings arrived.
class MemoryFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "test::Memory"; }
  SharedObjectPtr<sorvane::Appender> makeObject(const Properties& p) override {
    return new sorvane_test::MemoryAppender(p);
  }
};

// SetUpTestSuite() runs once before the first test of the suite, which fits a registry shared by
// the whole process. googletest builds a new fixture object for each test, so levels and appenders
// set on h do not leak from one test to the next.
class ConfiguratorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& registry = sorvane::spi::getAppenderFactoryRegistry();
    registry.put(std::unique_ptr<sorvane::spi::AppenderFactory>(new ThrowingStdFactory));
    registry.put(std::unique_ptr<sorvane::spi::AppenderFactory>(new NothingFactory));
    registry.put(std::unique_ptr<sorvane::spi::AppenderFactory>(new MemoryFactory));
  }
  Hierarchy h;
};

// The first item of the value is the level and the rest are appender names. The line starting with
// "other." lacks the sorvane prefix and must be skipped silently: were it applied, the root level
// would be OFF.
TEST_F(ConfiguratorTest, RootLoggerLevelAndAppender) {
  const std::string errors = configure(h,
                                       "sorvane.rootLogger=INFO, A1\n"
                                       "sorvane.appender.A1=sorvane::ConsoleAppender\n"
                                       "sorvane.appender.A1.layout=sorvane::SimpleLayout\n"
                                       "other.rootLogger=OFF\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::INFO_LOG_LEVEL);
  const auto appenders = h.getRoot().getAllAppenders();
  ASSERT_EQ(appenders.size(), 1u);
  EXPECT_EQ(appenders[0]->getName(), "A1");
  EXPECT_NE(dynamic_cast<sorvane::ConsoleAppender*>(appenders[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<sorvane::SimpleLayout*>(appenders[0]->getLayout()), nullptr);
}

TEST_F(ConfiguratorTest, LoggerStringsAreEquivalentWhateverTheBlanksAndCommas) {
  for (const char* value : {"WARN,A1,,A2", "WARN, A1, A2", " WARN , A1 , A2 "}) {
    // A new hierarchy per spelling is needed because configuring adds appenders to those already
    // attached. With a shared one, the second round would find four names instead of A1 and A2.
    Hierarchy fresh;
    const std::string errors = configure(fresh,
                                         std::string("sorvane.logger.app.db=") + value + "\n"
                                         "sorvane.appender.A1=test::Memory\n"
                                         "sorvane.appender.A2=test::Memory\n");
    EXPECT_EQ(errors, "") << value;
    Logger db = fresh.getInstance("app.db");
    EXPECT_EQ(db.getLogLevel(), sorvane::WARN_LOG_LEVEL) << value;
    EXPECT_EQ(appenderNames(db), (std::vector<std::string>{"A1", "A2"})) << value;
  }
}

// INHERITED leaves the ERROR set beforehand on a, and an empty level before the comma leaves the
// new logger b at NOT_SET. Neither counts as a wrong level, and the appender after the comma is
// still attached.
TEST_F(ConfiguratorTest, InheritedKeepsTheLevelAndAppendersAreShared) {
  Logger a = h.getInstance("a");
  a.setLogLevel(sorvane::ERROR_LOG_LEVEL);
  configure(h,
            "sorvane.logger.a=INHERITED, S\n"
            "sorvane.logger.b=, S\n"
            "sorvane.appender.S=test::Memory\n");
  EXPECT_EQ(a.getLogLevel(), sorvane::ERROR_LOG_LEVEL);
  EXPECT_EQ(h.getInstance("b").getLogLevel(), sorvane::NOT_SET_LOG_LEVEL);
  // Compares addresses: S is created once and both loggers refer to that one object, not to two
  // appenders of the same name.
  EXPECT_EQ(a.getAppender("S").get(), h.getInstance("b").getAppender("S").get());
}

// For appender M the factory should see keys such as "layout", "layout.ConversionPattern" and
// "Threshold", with "sorvane.appender.M." cut off. The output proves it, since both the pattern
// and the threshold have to work.
TEST_F(ConfiguratorTest, AppenderPropertiesReachTheFactoryWithoutThePrefix) {
  configure(h,
            "sorvane.rootLogger=DEBUG, M\n"
            "sorvane.appender.M=test::Memory\n"
            "sorvane.appender.M.layout=sorvane::PatternLayout\n"
            "sorvane.appender.M.layout.ConversionPattern=%p|%c|%m%n\n"
            "sorvane.appender.M.Threshold=INFO\n");
  auto* memory = dynamic_cast<sorvane_test::MemoryAppender*>(h.getRoot().getAppender("M").get());
  ASSERT_NE(memory, nullptr);
  // The root level is DEBUG and x.y inherits it, so this event passes the logger. Only the
  // appender's INFO threshold can drop it.
  h.getInstance("x.y").log(sorvane::DEBUG_LOG_LEVEL, "dropped");
  h.getInstance("x.y").log(sorvane::INFO_LOG_LEVEL, "kept");
  EXPECT_EQ(memory->str(), "INFO|x.y|kept\n");
}

// One input mixes good and bad entries of several kinds. A failing appender, logger or additivity
// value must be reported without stopping the entries that come after it.
TEST_F(ConfiguratorTest, ProblemsAreReportedAndTheRestApplies) {
  const std::string errors = configure(h,
                                       "sorvane.rootLogger=DEBUG, A1, Missing, Thrower, Empty\n"
                                       "sorvane.logger.quiet=\n"
                                       "sorvane.logger.blank=   \n"
                                       "sorvane.appender.A1=test::Memory\n"
                                       "sorvane.appender.Unknown=test::NoSuchType\n"
                                       "sorvane.appender.Thrower=test::ThrowsStd\n"
                                       "sorvane.appender.Empty=test::Nothing\n"
                                       "sorvane.additivity.a=TRUE\n"
                                       "sorvane.additivity.b=yes\n"
                                       "sorvane.additivity.c=false \n");
  // The order of the messages is part of the check. Appenders come first, in key order (Empty,
  // Thrower, Unknown) and not in file order, since loggers refer to them by name. Then comes the
  // root logger in the order of its own list (Missing, Thrower, Empty), then the other loggers in
  // key order (blank before quiet), and additivity last.
  EXPECT_EQ(errors,
            "sorvane:ERROR PropertyConfigurator::configureAppenders()- Failed to create appender: "
            "Empty\n"
            "sorvane:ERROR PropertyConfigurator::configureAppenders()- Error while creating "
            "Appender: cannot open the destination\n"
            "sorvane:ERROR PropertyConfigurator::configureAppenders()- Cannot find AppenderFactory: "
            "test::NoSuchType\n"
            "sorvane:ERROR PropertyConfigurator::configureLogger()- Invalid appender: Missing\n"
            "sorvane:ERROR PropertyConfigurator::configureLogger()- Invalid appender: Thrower\n"
            "sorvane:ERROR PropertyConfigurator::configureLogger()- Invalid appender: Empty\n"
            "sorvane:ERROR PropertyConfigurator::configureLogger()- Invalid config string(Logger = "
            "blank): \"   \"\n"
            "sorvane:ERROR PropertyConfigurator::configureLogger()- Invalid config string(Logger = "
            "quiet): \"\"\n"
            "sorvane:WARN Invalid Additivity value: \"yes\"\n"
            "sorvane:WARN Invalid Additivity value: \"false \"\n");
  EXPECT_EQ(appenderNames(h.getRoot()), (std::vector<std::string>{"A1"}));
  EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::DEBUG_LOG_LEVEL);
  // TRUE in capitals is accepted. The value "false " is refused for its trailing blank, so
  // additivity values are compared without regard to case but are not trimmed.
  EXPECT_TRUE(h.getInstance("a").getAdditivity());
  // A refused value leaves the logger's additivity on, as it was.
  EXPECT_TRUE(h.getInstance("b").getAdditivity());
}

// The root logger must always have a level of its own, because loggers without one look upwards
// until they find it. A setting that yields no level is therefore refused, and the earlier WARN
// stays.
TEST_F(ConfiguratorTest, RootKeepsItsLevelWhenTheFileGivesNone) {
  h.getRoot().setLogLevel(sorvane::WARN_LOG_LEVEL);
  const std::string refused = "sorvane:ERROR You have tried to set NOT_SET_LOG_LEVEL to root.\n";
  const struct {
    const char* value;
    std::string errors;
  } cases[] = {
      // A misspelt level is named first; no level at all is not a misspelling.
      {"DEBG, A",
       "sorvane:WARN PropertyConfigurator::configureLogger()- sorvane.rootLogger: \"DEBG\" is "
       "not a level; using WARN\n" +
           refused},
      {", A", refused},
      {"NOTSET", refused},
  };
  // The cases share h, so appenders pile up from round to round. That does no harm here, since
  // just the messages and the root level are compared.
  for (const auto& c : cases) {
    const std::string value = c.value;
    const std::string errors = configure(h,
                                         "sorvane.rootLogger=" + value + "\n"
                                         "sorvane.appender.A=test::Memory\n");
    EXPECT_EQ(errors, c.errors) << value;
    EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::WARN_LOG_LEVEL) << value;
  }
  // Logger "any" has no level, so this call has to get one from the root. It would have none to
  // use if NOT_SET had been stored there.
  EXPECT_NO_THROW(h.getInstance("any").log(sorvane::ERROR_LOG_LEVEL, "still logs"));
}

// In "sorvane.appender.A.B" the part after the dot is read as property B of an appender A. No type
// is given for A, so nothing is created: the root's reference to "A.B" fails, and the key itself
// is reported as unused.
TEST_F(ConfiguratorTest, AppenderNamesWithDotsAreProperties) {
  const std::string errors = configure(h,
                                       "sorvane.rootLogger=DEBUG, A.B\n"
                                       "sorvane.appender.A.B=test::Memory\n");
  EXPECT_EQ(errors,
            "sorvane:ERROR PropertyConfigurator::configureLogger()- Invalid appender: A.B\n"
            "sorvane:WARN PropertyConfigurator::configure()- Unused key sorvane.appender.A.B\n");
  EXPECT_TRUE(h.getRoot().getAllAppenders().empty());
}

// A second run neither replaces nor reuses the first run's appenders. The root ends with two
// separate objects, both named A1.
TEST_F(ConfiguratorTest, ConfigurationAddsToWhatIsThere) {
  const std::string text =
      "sorvane.rootLogger=DEBUG, A1\n"
      "sorvane.appender.A1=test::Memory\n";
  configure(h, text);
  configure(h, text);
  const auto appenders = h.getRoot().getAllAppenders();
  ASSERT_EQ(appenders.size(), 2u);
  EXPECT_NE(appenders[0].get(), appenders[1].get());
}

// Naming a logger under additivity is enough to create it. Its parent must be "a" and not the
// root, and "False" in mixed case must work like "false".
TEST_F(ConfiguratorTest, AdditivityAndLoggersCreatedOnTheWay) {
  configure(h,
            "sorvane.additivity.a.b=False\n"
            "sorvane.logger.a=ERROR\n");
  EXPECT_FALSE(h.getInstance("a.b").getAdditivity());
  EXPECT_EQ(h.getInstance("a").getLogLevel(), sorvane::ERROR_LOG_LEVEL);
  EXPECT_EQ(h.getInstance("a.b").getParent().getName(), "a");
}

TEST_F(ConfiguratorTest, EnvironmentSubstitution) {
  setEnv("SORVANE_TEST_HOME", "/home/u");
  // Removes the variable in case the environment of the test run already defines it.
  setEnv("SORVANE_TEST_UNSET", nullptr);
  setEnv("SORVANE_TEST_NAME", "db");
  // Stores the reference as literal text, to check that a substituted value is not expanded in its
  // turn.
  setEnv("SORVANE_TEST_NESTED", "${SORVANE_TEST_HOME}");
  Properties p;
  p.setProperty("sorvane.file", "${SORVANE_TEST_HOME}/app.log");
  p.setProperty("sorvane.gap", "a${SORVANE_TEST_UNSET}b");
  p.setProperty("sorvane.open", "a${SORVANE_TEST_HOME");
  p.setProperty("sorvane.logger.${SORVANE_TEST_NAME}", "INFO");
  p.setProperty("sorvane.nested", "${SORVANE_TEST_NESTED}");
  p.setProperty("sorvane.two", "${SORVANE_TEST_NAME}-${SORVANE_TEST_NAME}");
  std::string errors;
  Properties result;
  errors = capture([&] {
             PropertyConfigurator configurator(p, h);
             // Takes the result out of the lambda, because the configurator is destroyed when the
             // lambda ends.
             result = configurator.getProperties();
           }).err;
  // The keys have lost their "sorvane." prefix by now, so "sorvane.file" is looked up as "file".
  EXPECT_EQ(result.getProperty("file"), "/home/u/app.log");
  EXPECT_EQ(result.getProperty("gap"), "ab");
  // Without a closing brace the value stays as written, and the problem is reported. Position 1 in
  // the message counts from zero: "a" is at 0 and the dollar sign at 1.
  EXPECT_EQ(result.getProperty("open"), "a${SORVANE_TEST_HOME");
  EXPECT_EQ(result.getProperty("logger.db"), "INFO");
  // Keys are substituted too, and the expanded key takes the place of the original one.
  EXPECT_FALSE(result.exists("logger.${SORVANE_TEST_NAME}"));
  EXPECT_EQ(result.getProperty("nested"), "${SORVANE_TEST_HOME}");  // not scanned again
  EXPECT_EQ(result.getProperty("two"), "db-db");
  EXPECT_EQ(errors,
            "sorvane:ERROR \"a${SORVANE_TEST_HOME\" has no closing brace. Opening brace at "
            "position 1.\n");
}

TEST_F(ConfiguratorTest, FromFilesAndMissingFiles) {
  sorvane_test::TempDir dir;
  // The lines end in CR LF. If the CR were kept, the root would ask for an appender named "A\r"
  // and report it as invalid.
  const std::string file = dir.write("app.properties",
                                     "sorvane.rootLogger=WARN, A\r\n"
                                     "sorvane.appender.A=test::Memory\r\n");
  auto seen = capture([&] { PropertyConfigurator::doConfigure(file, h); });
  EXPECT_EQ(seen.err, "");
  EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::WARN_LOG_LEVEL);
  EXPECT_EQ(appenderNames(h.getRoot()), (std::vector<std::string>{"A"}));

  // A second hierarchy is needed because h already has an appender. A missing file is treated like
  // an empty one: no message and no change.
  Hierarchy untouched;
  seen = capture([&] { PropertyConfigurator::doConfigure(dir.file("missing.properties"), untouched); });
  EXPECT_EQ(seen.err, "");
  EXPECT_TRUE(untouched.getRoot().getAllAppenders().empty());
}

TEST_F(ConfiguratorTest, JunkIsReadWithoutHarm) {
  std::string junk;
  unsigned state = 7;
  for (int i = 0; i < 3000000; ++i) {
    // The fixed start value makes the bytes the same on each run, so a failure can be repeated.
    // Unsigned arithmetic wraps on overflow by definition.
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(state >> 24);
    junk += c;
  }
  // The leading newline closes the last line of junk, so the real setting starts a line of its
  // own. Finding it applied proves that reading went on to the end.
  junk += "\nsorvane.rootLogger=ERROR\n";
  configure(h, junk);
  EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::ERROR_LOG_LEVEL);
}

TEST_F(ConfiguratorTest, BasicConfigurator) {
  sorvane::BasicConfigurator::doConfigure(h);
  EXPECT_EQ(h.getRoot().getLogLevel(), sorvane::DEBUG_LOG_LEVEL);
  const auto appenders = h.getRoot().getAllAppenders();
  ASSERT_EQ(appenders.size(), 1u);
  EXPECT_EQ(appenders[0]->getName(), "STDOUT");
  EXPECT_NE(dynamic_cast<sorvane::ConsoleAppender*>(appenders[0].get()), nullptr);
}

}  // namespace
