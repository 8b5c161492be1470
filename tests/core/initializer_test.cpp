// What the library does at load: every built-in factory is registered
// before the application calls any configuration function.
#include <gtest/gtest.h>
#include <sorvane/initializer.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/filter.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing_support.h"

namespace {

// Keeps the order of the input and drops names without the library's prefix, such as any that
// other code has registered.
std::vector<std::string> builtIn(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  for (const std::string& n : names) {
    // Nine is the length of the prefix. A shorter name is compared as far as it goes and simply
    // does not match.
    if (n.compare(0, 9, "sorvane::") == 0) result.push_back(n);
  }
  return result;
}

// The described built-in names of one registry are all there from the
// start, the registry lists its names in byte order, and every further
// built-in name (the library grows) is documented in docs/configuration.md.
void expectBuiltIns(const std::vector<std::string>& registered,
                    const std::vector<std::string>& described) {
  EXPECT_TRUE(std::is_sorted(registered.begin(), registered.end()));
  const std::vector<std::string> names = builtIn(registered);
  for (const std::string& name : described) {
    // Looks for each described name separately, so additional built-in names are no failure here;
    // they are handled by the loop over the documentation.
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  const std::string docs =
      sorvane_test::readFile(std::string(SORVANE_SOURCE_DIR) + "/docs/configuration.md");
  // An empty text means the file could not be read or holds nothing. Stopping here avoids a
  // misleading failure for each name; ASSERT leaves only this function, which therefore has to
  // return void.
  ASSERT_FALSE(docs.empty());
  for (const std::string& name : names) {
    if (std::find(described.begin(), described.end(), name) != described.end()) continue;
    // The backquotes make the search match the complete name, not the beginning of a longer one.
    EXPECT_NE(docs.find("`" + name + "`"), std::string::npos)
        << name << " is not listed in docs/configuration.md";
  }
}

TEST(Initializer, BuiltInFactoriesAreThereFromTheStart) {
  expectBuiltIns(sorvane::spi::getLayoutFactoryRegistry().getAllNames(),
                 {"sorvane::PatternLayout", "sorvane::SimpleLayout", "sorvane::TTCCLayout"});
  expectBuiltIns(sorvane::spi::getFilterFactoryRegistry().getAllNames(),
                 {"sorvane::spi::DenyAllFilter", "sorvane::spi::LogLevelMatchFilter",
                  "sorvane::spi::LogLevelRangeFilter", "sorvane::spi::StringMatchFilter"});
  expectBuiltIns(sorvane::spi::getAppenderFactoryRegistry().getAllNames(),
                 {"sorvane::ConsoleAppender", "sorvane::DailyRollingFileAppender",
                  "sorvane::FileAppender", "sorvane::NTEventLogAppender", "sorvane::NullAppender",
                  "sorvane::RollingFileAppender", "sorvane::SocketAppender",
                  "sorvane::SyslogAppender"});
}

TEST(Initializer, EveryBuiltInFactoryBuildsFromEmptyProperties) {
  const sorvane::helpers::Properties empty;
  sorvane::helpers::Properties patterned;
  // All layout factories get this pattern, including those for layouts without one, so an extra
  // property must not keep them from building. Filters are built from no properties at all.
  patterned.setProperty("ConversionPattern", "%m%n");
  for (const std::string& name : builtIn(sorvane::spi::getLayoutFactoryRegistry().getAllNames())) {
    EXPECT_NE(sorvane::spi::getLayoutFactoryRegistry().get(name)->makeObject(patterned), nullptr)
        << name;
  }
  for (const std::string& name : builtIn(sorvane::spi::getFilterFactoryRegistry().getAllNames())) {
    EXPECT_NE(sorvane::spi::getFilterFactoryRegistry().get(name)->makeObject(empty).get(), nullptr)
        << name;
  }
  auto deny = sorvane::spi::getFilterFactoryRegistry().get("sorvane::spi::DenyAllFilter");
  // The temporary that owns the filter lives until the end of the full expression, so the pointer
  // is still valid when it is cast.
  EXPECT_NE(dynamic_cast<sorvane::spi::DenyAllFilter*>(deny->makeObject(empty).get()), nullptr);
}

TEST(Initializer, EveryBuiltInAppenderFactoryBuildsItsAppender) {
  sorvane_test::TempDir dir;
  for (const std::string& name :
       builtIn(sorvane::spi::getAppenderFactoryRegistry().getAllNames())) {
    sorvane::helpers::Properties p;
    // One set of properties serves all appenders: file, network and event log settings are given
    // together, and a factory has to cope with the ones it does not need. The file lies in the
    // temporary directory, which outlives the appenders.
    p.setProperty("File", dir.file("factory.log"));
    p.setProperty("host", "127.0.0.1");
    p.setProperty("port", "1");
    p.setProperty("source", "sorvane-initializer-test");
    // Declared outside the lambda so that the result survives the capture, which keeps messages
    // printed during construction out of the test output.
    sorvane::helpers::SharedObjectPtr<sorvane::Appender> appender;
    sorvane_test::capture(
        [&] { appender = sorvane::spi::getAppenderFactoryRegistry().get(name)->makeObject(p); });
    // Must stop the test on null, because the next line dereferences the pointer.
    ASSERT_NE(appender.get(), nullptr) << name;
    appender->close();
  }
}

// Claims a name that is already taken. It builds nothing, so it would be of no use if the registry
// ever accepted it.
class OtherConsoleFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "sorvane::ConsoleAppender"; }
  sorvane::helpers::SharedObjectPtr<sorvane::Appender> makeObject(
      const sorvane::helpers::Properties&) override {
    return nullptr;
  }
};

TEST(Initializer, BuiltInNamesCannotBeReplacedAndInitializingAgainChangesNothing) {
  auto& registry = sorvane::spi::getAppenderFactoryRegistry();
  sorvane::spi::AppenderFactory* builtInConsole = registry.get("sorvane::ConsoleAppender");
  EXPECT_FALSE(
      registry.put(std::unique_ptr<sorvane::spi::AppenderFactory>(new OtherConsoleFactory)));
  // Comparing the pointers shows that the very same factory object is still registered, which
  // comparing names could not show.
  EXPECT_EQ(registry.get("sorvane::ConsoleAppender"), builtInConsole);
  const auto before = registry.getAllNames();
  // Both calls repeat work done at load. Equal name lists rule out added or lost entries, and the
  // pointer check after them rules out a replaced console factory.
  sorvane::initializeLibrary();
  sorvane::registerStandardFactories();
  EXPECT_EQ(registry.getAllNames(), before);
  EXPECT_EQ(registry.get("sorvane::ConsoleAppender"), builtInConsole);
}

}  // namespace
