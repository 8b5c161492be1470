/*
 * Checks who owns registered factories, how names are matched and listed, and what happens when
 * threads register the same names. The FactoryRegistry tests use registries local to the test and
 * watch destruction through DenyAllFactory, which records its own end in a list or a counter. The
 * ProcessRegistries tests use the shared filter, layout and appender registries. Entries made
 * there outlast the test, so those tests use names of their own and factories that hold no
 * pointers to local variables.
 */
#include <sorvane/spi/factory.h>
#include <sorvane/spi/objectregistry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/layout.h>
#include <sorvane/spi/filter.h>
#include <sorvane/spi/loggingevent.h>

using sorvane::helpers::Properties;
using sorvane::helpers::SharedObjectPtr;
using sorvane::spi::FactoryRegistry;
using sorvane::spi::Filter;
using sorvane::spi::FilterFactory;

namespace {

// Makes deny-all filters under a name of the test's choosing, and reports its
// own destruction: the name goes to a list, a counter goes up. Either may be
// null.
class DenyAllFactory : public FilterFactory {
 public:
  // The list and the counter are borrowed. They must outlive the factory, so the tests declare
  // them before the registry that will own it.
  explicit DenyAllFactory(const std::string& registeredName,
                          std::vector<std::string>* destroyedNames = nullptr,
                          std::atomic<int>* destroyedCount = nullptr)
      : name(registeredName), names(destroyedNames), count(destroyedCount) {}
  // The list is not protected against concurrent use. The test with threads therefore passes null
  // for it and relies on the atomic counter.
  ~DenyAllFactory() override {
    if (names != nullptr) names->push_back(name);
    if (count != nullptr) ++*count;
  }

  std::string getRegisteredName() override { return name; }

  SharedObjectPtr<Filter> makeObject(const Properties&) override {
    return new sorvane::spi::DenyAllFilter();
  }

 private:
  std::string name;
  std::vector<std::string>* names;
  std::atomic<int>* count;
};

// The process-wide registries live until the library unloads, so the
// factories put there report nothing on destruction and build nothing that
// needs code outside this file.
class NullAppenderFactory : public sorvane::spi::AppenderFactory {
 public:
  explicit NullAppenderFactory(const std::string& registeredName) : name(registeredName) {}
  std::string getRegisteredName() override { return name; }
  // An empty pointer is enough, since the tests look these factories up and ask for their names
  // but build nothing with them.
  SharedObjectPtr<sorvane::Appender> makeObject(const Properties&) override {
    return SharedObjectPtr<sorvane::Appender>();
  }

 private:
  std::string name;
};

// Counterpart of NullAppenderFactory for layouts, which are handed over in a unique_ptr instead of
// a shared pointer.
class NullLayoutFactory : public sorvane::spi::LayoutFactory {
 public:
  explicit NullLayoutFactory(const std::string& registeredName) : name(registeredName) {}
  std::string getRegisteredName() override { return name; }
  std::unique_ptr<sorvane::Layout> makeObject(const Properties&) override { return nullptr; }

 private:
  std::string name;
};

TEST(FactoryRegistry, FirstFactoryOfANameStaysAndLaterOnesAreDeletedAtOnce) {
  // Declared outside the inner block so that it still exists when the registry is destroyed and
  // the kept factory adds its name.
  std::vector<std::string> destroyed;
  {
    FactoryRegistry<FilterFactory> registry;
    auto first = std::make_unique<DenyAllFactory>("test::Deny", &destroyed);
    // Remembers the address before the move, which leaves first empty. Later lookups are compared
    // with it to show that the same object stays registered.
    FilterFactory* const firstRaw = first.get();
    EXPECT_TRUE(registry.put(std::move(first)));
    EXPECT_EQ(registry.get("test::Deny"), firstRaw);

    EXPECT_FALSE(registry.put(std::make_unique<DenyAllFactory>("test::Deny", &destroyed)));
    // One entry at this point means the refused factory was deleted before put() returned, while
    // the registered one is still alive.
    EXPECT_EQ(destroyed, std::vector<std::string>{"test::Deny"});
    EXPECT_EQ(registry.get("test::Deny"), firstRaw);
    EXPECT_EQ(registry.getAllNames(), std::vector<std::string>{"test::Deny"});
  }
  // The registry deleted the factory it kept.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"test::Deny", "test::Deny"}));
}

// A null pointer has no name to register under, so put() answers false and the list stays empty.
TEST(FactoryRegistry, PutOfNothingRegistersNothing) {
  FactoryRegistry<FilterFactory> registry;
  EXPECT_FALSE(registry.put(std::unique_ptr<FilterFactory>()));
  EXPECT_TRUE(registry.getAllNames().empty());
}

TEST(FactoryRegistry, NamesMatchExactly) {
  FactoryRegistry<FilterFactory> registry;
  ASSERT_TRUE(registry.put(std::make_unique<DenyAllFactory>("test::Filter")));
  ASSERT_TRUE(registry.put(std::make_unique<DenyAllFactory>("")));  // an empty name is a name

  struct Case {
    const char* name;
    bool registered;
  };
  // The rows that must fail differ from a registered name by case, a missing letter, a blank at
  // either end or a missing qualifier. So names are neither trimmed, folded nor matched in part.
  const Case cases[] = {
      {"test::Filter", true},   {"", true},
      {"test::filter", false},  {"TEST::FILTER", false},
      {"test::Filte", false},   {"test::Filter ", false},
      {" test::Filter", false}, {"Filter", false},
  };
  for (const Case& c : cases) {
    // The quotes make the empty name and stray blanks visible in a failure message.
    SCOPED_TRACE(std::string("'") + c.name + "'");
    EXPECT_EQ(registry.exists(c.name), c.registered);
    EXPECT_EQ(registry.get(c.name) != nullptr, c.registered);
  }
}

TEST(FactoryRegistry, ListsNamesInByteOrderAndExistsExactlyForThem) {
  // Upper case sorts before '_', which sorts before lower case; a prefix
  // sorts before its extensions.
  const std::vector<std::string> putOrder = {"b", "sorvane::Z", "ab", "B", "_x", "a", "A"};
  const std::vector<std::string> byteOrder = {"A", "B", "_x", "a", "ab", "b", "sorvane::Z"};
  std::vector<std::string> destroyed;
  {
    FactoryRegistry<FilterFactory> registry;
    for (const std::string& name : putOrder) {
      ASSERT_TRUE(registry.put(std::make_unique<DenyAllFactory>(name, &destroyed))) << name;
    }
    EXPECT_EQ(registry.getAllNames(), byteOrder);

    std::vector<std::string> probes = putOrder;
    // Adds near misses to the registered names: other case, the empty name, and "abc", which
    // merely extends the registered "ab".
    probes.insert(probes.end(), {"", "aB", "sorvane::z", "_X", "c", "abc"});
    for (const std::string& name : probes) {
      // The expected answer is taken from the list of names, which ties exists() to what
      // getAllNames() returned.
      const bool listed = std::find(byteOrder.begin(), byteOrder.end(), name) != byteOrder.end();
      EXPECT_EQ(registry.exists(name), listed) << "'" << name << "'";
    }
  }
  // The registry deletes its factories in name order.
  EXPECT_EQ(destroyed, byteOrder);
}

// Four threads each offer the same 50 names, 200 factories in all. One per name is kept, so 50
// puts succeed and 150 factories are deleted while the registry lives. The last 50 go with the
// registry, which brings the counter to 200.
TEST(FactoryRegistry, ConcurrentPutsOfTheSameNamesHaveOneWinnerEach) {
  const int threadCount = 4;
  const int nameCount = 50;
  std::atomic<int> destroyed{0};
  std::atomic<int> won{0};
  {
    FactoryRegistry<FilterFactory> registry;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
      // nameCount can be used without being captured because it is a const int initialized with a
      // constant.
      threads.emplace_back([&registry, &destroyed, &won] {
        for (int n = 0; n < nameCount; ++n) {
          const std::string name = "name" + std::to_string(n);
          if (registry.put(std::make_unique<DenyAllFactory>(name, nullptr, &destroyed))) ++won;
          // Holds for winner and loser alike: once put() has returned, some factory is registered
          // under the name, whichever thread supplied it.
          EXPECT_NE(registry.get(name), nullptr);
        }
      });
    }
    // Joining comes before the totals are read, as they are final only when the threads have
    // ended. The threads also use the registry by reference, so they must finish before it is
    // destroyed.
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(won.load(), nameCount);
    EXPECT_EQ(destroyed.load(), (threadCount - 1) * nameCount);
    EXPECT_EQ(registry.getAllNames().size(), static_cast<size_t>(nameCount));
  }
  EXPECT_EQ(destroyed.load(), threadCount * nameCount);
}

// Comparing addresses shows that repeated calls return the same object and not equal copies, so a
// factory registered in one place can be found from another.
TEST(ProcessRegistries, EachIsOneObjectForTheProcess) {
  EXPECT_EQ(&sorvane::spi::getFilterFactoryRegistry(), &sorvane::spi::getFilterFactoryRegistry());
  EXPECT_EQ(&sorvane::spi::getLayoutFactoryRegistry(), &sorvane::spi::getLayoutFactoryRegistry());
  EXPECT_EQ(&sorvane::spi::getAppenderFactoryRegistry(),
            &sorvane::spi::getAppenderFactoryRegistry());
}

TEST(ProcessRegistries, RegisteredFilterFactoryBuildsThroughTheRegistry) {
  const std::string name = "registry_test::DenyAllFromProcessRegistry";
  sorvane::spi::FilterFactoryRegistry& registry = sorvane::spi::getFilterFactoryRegistry();
  // The registry is shared with everything else in the process, so the name must still be free for
  // the next put() to succeed.
  ASSERT_FALSE(registry.exists(name));
  // Passes no list or counter: the kept factory lives on after this test, when pointers to its
  // locals would dangle.
  ASSERT_TRUE(registry.put(std::make_unique<DenyAllFactory>(name)));
  EXPECT_FALSE(registry.put(std::make_unique<DenyAllFactory>(name)));

  FilterFactory* factory = sorvane::spi::getFilterFactoryRegistry().get(name);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->getRegisteredName(), name);
  // The Properties object is a temporary that ends with this statement, so the filter cannot rely
  // on it afterwards.
  SharedObjectPtr<Filter> filter = factory->makeObject(Properties());
  ASSERT_NE(filter.get(), nullptr);
  const sorvane::spi::InternalLoggingEvent event("registry.test", sorvane::FATAL_LOG_LEVEL,
                                                 "message", __FILE__, __LINE__);
  // The event has level FATAL, so the denial comes from the filter itself and not from a low
  // level.
  EXPECT_EQ(sorvane::spi::checkFilter(filter.get(), event), sorvane::spi::DENY);
}

TEST(ProcessRegistries, KindsAreKeptApart) {
  const std::string appenderName = "registry_test::AppenderOnly";
  const std::string layoutName = "registry_test::LayoutOnly";
  const std::string filterName = "registry_test::FilterOnly";
  ASSERT_TRUE(sorvane::spi::getAppenderFactoryRegistry().put(
      std::make_unique<NullAppenderFactory>(appenderName)));
  ASSERT_TRUE(sorvane::spi::getLayoutFactoryRegistry().put(
      std::make_unique<NullLayoutFactory>(layoutName)));
  ASSERT_TRUE(
      sorvane::spi::getFilterFactoryRegistry().put(std::make_unique<DenyAllFactory>(filterName)));

  // The name is a reference to one of the strings above, which live until the end of the test and
  // so outlast the table.
  struct Case {
    const std::string& name;
    bool inAppenders, inLayouts, inFilters;
  };
  const Case cases[] = {
      {appenderName, true, false, false},
      {layoutName, false, true, false},
      {filterName, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is looked up in all three registries. It must be found in the one it was put into
    // and be missing from the other two, which rules out a common table behind them.
    EXPECT_EQ(sorvane::spi::getAppenderFactoryRegistry().get(c.name) != nullptr, c.inAppenders);
    EXPECT_EQ(sorvane::spi::getLayoutFactoryRegistry().get(c.name) != nullptr, c.inLayouts);
    EXPECT_EQ(sorvane::spi::getFilterFactoryRegistry().get(c.name) != nullptr, c.inFilters);
  }
  EXPECT_EQ(sorvane::spi::getAppenderFactoryRegistry().get(appenderName)->getRegisteredName(),
            appenderName);
  EXPECT_EQ(sorvane::spi::getLayoutFactoryRegistry().get(layoutName)->getRegisteredName(),
            layoutName);
}

}  // namespace
