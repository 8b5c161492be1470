// The reloading watchdog, on the default hierarchy. Modification times are
// set explicitly rather than waited for.
#include <sorvane/configureandwatchthread.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>
#include <sorvane/spi/factory.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing_support.h"

using sorvane::ConfigureAndWatchThread;
using sorvane::Logger;

namespace fs = std::filesystem;

namespace {

class CountingMemoryFactory : public sorvane::spi::AppenderFactory {
 public:
  std::string getRegisteredName() override { return "watchdog_test::Memory"; }
  sorvane::helpers::SharedObjectPtr<sorvane::Appender> makeObject(
      const sorvane::helpers::Properties& p) override {
    return new sorvane_test::MemoryAppender(p);
  }
};

// Writes a configuration file and stamps it with a modification time
// `offset` seconds away from now.
void writeConfig(const std::string& path, const std::string& text, int offset) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(offset));
}

std::string rootAppenderNames() {
  std::string names;
  for (const auto& a : Logger::getRoot().getAllAppenders()) names += a->getName() + ";";
  return names;
}

// Polls for a few seconds until the root has exactly the given appenders.
bool eventuallyRootHas(const std::string& names) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (rootAppenderNames() != names) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string config(const std::string& appender, const char* level) {
  return "sorvane.rootLogger=" + std::string(level) + ", " + appender + "\n" +
         "sorvane.appender." + appender + "=watchdog_test::Memory\n";
}

class WatchdogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sorvane::spi::getAppenderFactoryRegistry().put(
        std::unique_ptr<sorvane::spi::AppenderFactory>(new CountingMemoryFactory));
  }
  void SetUp() override { Logger::getDefaultHierarchy().resetConfiguration(); }
  void TearDown() override { Logger::getDefaultHierarchy().resetConfiguration(); }
  sorvane_test::TempDir dir;
};

TEST_F(WatchdogTest, ReloadsWhenTheFileBecomesNewer) {
  const std::string file = dir.file("app.properties");
  writeConfig(file,
              config("First", "INFO") + "sorvane.logger.mentioned=ERROR\n"
                                        "sorvane.additivity.mentioned=false\n",
              -10);
  Logger mentioned = Logger::getInstance("mentioned");
  {
    ConfigureAndWatchThread watch(file, 1000);
    EXPECT_EQ(rootAppenderNames(), "First;");  // configured at construction
    EXPECT_EQ(Logger::getRoot().getLogLevel(), sorvane::INFO_LOG_LEVEL);
    EXPECT_FALSE(mentioned.getAdditivity());

    writeConfig(file, config("Second", "WARN"), 10);
    ASSERT_TRUE(eventuallyRootHas("Second;"));
    EXPECT_EQ(Logger::getRoot().getLogLevel(), sorvane::WARN_LOG_LEVEL);
    // A logger the new file no longer mentions is back to its defaults.
    EXPECT_EQ(mentioned.getLogLevel(), sorvane::NOT_SET_LOG_LEVEL);
    EXPECT_TRUE(mentioned.getAdditivity());
    EXPECT_TRUE(mentioned.getAllAppenders().empty());

    // Rewritten with the same modification time: not newer, not reloaded.
    const auto stamp = fs::last_write_time(file);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << config("Third", "ERROR");
    }
    fs::last_write_time(file, stamp);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(rootAppenderNames(), "Second;");
  }
}

TEST_F(WatchdogTest, MissingOrDeletedFileIsWaitedFor) {
  const std::string file = dir.file("later.properties");
  ConfigureAndWatchThread watch(file, 0);  // interval rounds up to one second
  EXPECT_EQ(rootAppenderNames(), "");
  writeConfig(file, config("Appeared", "INFO"), 5);
  ASSERT_TRUE(eventuallyRootHas("Appeared;"));

  fs::remove(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(rootAppenderNames(), "Appeared;");  // a missing file changes nothing
  writeConfig(file, config("Restored", "INFO"), 20);
  ASSERT_TRUE(eventuallyRootHas("Restored;"));
}

TEST_F(WatchdogTest, UnreadableFileKeepsTheConfigurationInForce) {
  const std::string file = dir.file("swapped.properties");
  writeConfig(file, config("Kept", "INFO"), -10);
  ConfigureAndWatchThread watch(file, 1000);
  EXPECT_EQ(rootAppenderNames(), "Kept;");
  // A folder in the file's place, newer than the configuration in force.
  auto seen = sorvane_test::capture([&] {
    fs::remove(file);
    fs::create_directory(file);
    // Newer already (the file was stamped in the past); pushed further where
    // the platform lets a folder's time be set.
    std::error_code ignored;
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(10), ignored);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  EXPECT_EQ(rootAppenderNames(), "Kept;");
  EXPECT_EQ(seen.err, "sorvane:WARN ConfigurationWatchDogThread::run()- cannot read " + file +
                          "; the configuration in force stays\n");
  fs::remove(file);
  writeConfig(file, config("Readable", "INFO"), 20);
  ASSERT_TRUE(eventuallyRootHas("Readable;"));
}

TEST_F(WatchdogTest, HandleDestructionReturnsAtOnceAndTheThreadEnds) {
  const std::string file = dir.write("quick.properties", config("Quick", "INFO"));
  for (int i = 0; i < 5; ++i) {
    auto watch = std::make_unique<ConfigureAndWatchThread>(file, 60 * 1000);  // a minute per turn
    const auto start = std::chrono::steady_clock::now();
    watch.reset();
    // Far below the minute the thread sleeps on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
  // Nothing to wait for: the threads end at their next look or at unload; a
  // leak or a use of a deleted watchdog would show in the sanitizer builds.
}

TEST_F(WatchdogTest, AChangeWrittenAfterTheHandleWentIsTakenByTheLastTurn) {
  const std::string file = dir.file("last.properties");
  writeConfig(file, config("Before", "INFO"), -10);
  { ConfigureAndWatchThread watch(file, 3000); }
  // The handle is gone, but the turn it stopped sleeps on: what is written
  // a second later, before that sleep ends, is loaded by the turn's look at
  // the file.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(rootAppenderNames(), "Before;");
  writeConfig(file, config("After", "INFO"), 10);
  ASSERT_TRUE(eventuallyRootHas("After;"));

  // That was the last turn: a later change stays unread.
  writeConfig(file, config("Later", "INFO"), 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_EQ(rootAppenderNames(), "After;");
}

TEST_F(WatchdogTest, ALastLookAtAnUnchangedFileChangesNothing) {
  const std::string file = dir.file("same.properties");
  writeConfig(file, config("Same", "INFO"), -10);
  { ConfigureAndWatchThread watch(file, 1000); }
  Logger::getRoot().addAppender(new sorvane_test::MemoryAppender);
  // Long enough for the last look to have come and gone; a reload would
  // have reset the root's appenders to the file's one.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Logger::getRoot().getAllAppenders().size(), 2u);
}

TEST_F(WatchdogTest, ReloadsUnderLoad) {
  const std::string file = dir.file("load.properties");
  auto version = [](int round) {
    const std::string name = std::string(round % 2 == 0 ? "Even" : "Odd") + std::to_string(round);
    if (round % 2 == 0) {
      return config(name, "INFO") + "sorvane.logger.load.a=WARN\n";
    }
    return config(name, "DEBUG") + "sorvane.logger.load.b=ERROR, " + name + "\n" +
           "sorvane.additivity.load.b=false\n";
  };
  writeConfig(file, version(0), -100);
  ConfigureAndWatchThread watch(file, 1000);

  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&stop, t] {
      Logger l = Logger::getInstance(t % 2 == 0 ? "load.a" : "load.b.c");
      long n = 0;
      while (!stop) l.log(sorvane::WARN_LOG_LEVEL, "event " + std::to_string(++n));
    });
  }
  const int rounds = 10;
  for (int round = 1; round <= rounds; ++round) {
    writeConfig(file, version(round), round * 10);
    const std::string expected =
        std::string(round % 2 == 0 ? "Even" : "Odd") + std::to_string(round) + ";";
    ASSERT_TRUE(eventuallyRootHas(expected)) << "round " << round;
  }
  stop = true;
  for (auto& t : loggers) t.join();

  // The last version (round 10, even) exactly.
  EXPECT_EQ(Logger::getRoot().getLogLevel(), sorvane::INFO_LOG_LEVEL);
  EXPECT_EQ(Logger::getInstance("load.a").getLogLevel(), sorvane::WARN_LOG_LEVEL);
  EXPECT_TRUE(Logger::getInstance("load.a").getAllAppenders().empty());
  Logger b = Logger::getInstance("load.b");
  EXPECT_EQ(b.getLogLevel(), sorvane::NOT_SET_LOG_LEVEL);
  EXPECT_TRUE(b.getAdditivity());
  EXPECT_TRUE(b.getAllAppenders().empty());
}

}  // namespace
