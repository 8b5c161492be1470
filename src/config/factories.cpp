/*
 * Fills the appender, layout and filter registries with a factory for each built-in class, so that
 * an object can be built from a registered name and a set of properties. registerStandardFactories
 * pairs each name with a plain function that builds the class; a put function wraps the pair in a
 * BuiltInFactory and hands it to the registry of its kind. Nothing is built at registration: the
 * maker runs when makeObject is called on the factory.
 */
#include <sorvane/initializer.h>

#include <memory>
#include <string>

#include <sorvane/asyncappender.h>
#include <sorvane/consoleappender.h>
#include <sorvane/dailyrollingfileappender.h>
#include <sorvane/fileappender.h>
#include <sorvane/jsonlayout.h>
#include <sorvane/layout.h>
#include <sorvane/nteventlogappender.h>
#include <sorvane/nullappender.h>
#include <sorvane/patternlayout.h>
#include <sorvane/rollingfileappender.h>
#include <sorvane/socketappender.h>
#include <sorvane/syslogappender.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/filter.h>

namespace sorvane {

namespace {

// One factory per built-in class: its registered name and how it builds
// the class from properties.
template <class Interface, class Product, class Result>
class BuiltInFactory : public Interface {
 public:
  // A plain function pointer, so every maker below has to match this signature and can carry no
  // state of its own.
  typedef Result (*Maker)(const helpers::Properties&);
  BuiltInFactory(const char* registeredName, Maker maker) : name(registeredName), make(maker) {}

  std::string getRegisteredName() override { return name; }
  Result makeObject(const helpers::Properties& properties) override { return make(properties); }

 private:
  // Only the pointer is kept, so the text must live as long as the factory; the string literals
  // passed below do.
  const char* name;
  Maker make;
};

typedef helpers::SharedObjectPtr<Appender> AppenderPtr;
// A layout has a single owner, while appenders and filters are handed out through shared pointers.
typedef std::unique_ptr<Layout> LayoutPtr;
typedef helpers::SharedObjectPtr<spi::Filter> FilterPtr;

template <class T>
AppenderPtr makeAppender(const helpers::Properties& p) {
  return AppenderPtr(new T(p));
}

template <class T>
LayoutPtr makeLayout(const helpers::Properties& p) {
  return LayoutPtr(new T(p));
}

template <class T>
FilterPtr makeFilter(const helpers::Properties& p) {
  return FilterPtr(new T(p));
}

// A file named by a configuration is emptied when opened (unless its
// "Append" key says otherwise).
AppenderPtr makeFileAppender(const helpers::Properties& p) {
  // The open mode is a second constructor argument, which makeAppender has no way to pass.
  return AppenderPtr(new FileAppender(p, std::ios::trunc));
}

// The properties go unused, but the parameter must stay for the function to fit Maker.
FilterPtr makeDenyAll(const helpers::Properties&) { return FilterPtr(new spi::DenyAllFilter); }

// The registry takes ownership of the factory through the unique_ptr.
void putAppender(const char* name, AppenderPtr (*maker)(const helpers::Properties&)) {
  spi::getAppenderFactoryRegistry().put(std::unique_ptr<spi::AppenderFactory>(
      new BuiltInFactory<spi::AppenderFactory, Appender, AppenderPtr>(name, maker)));
}

void putLayout(const char* name, LayoutPtr (*maker)(const helpers::Properties&)) {
  spi::getLayoutFactoryRegistry().put(std::unique_ptr<spi::LayoutFactory>(
      new BuiltInFactory<spi::LayoutFactory, Layout, LayoutPtr>(name, maker)));
}

void putFilter(const char* name, FilterPtr (*maker)(const helpers::Properties&)) {
  spi::getFilterFactoryRegistry().put(std::unique_ptr<spi::FilterFactory>(
      new BuiltInFactory<spi::FilterFactory, spi::Filter, FilterPtr>(name, maker)));
}

}  // namespace

void registerStandardFactories() {
  // The names are spelled out as strings, so renaming a class in C++ leaves its registered name
  // unchanged until the string is edited too.
  putAppender("sorvane::ConsoleAppender", makeAppender<ConsoleAppender>);
  putAppender("sorvane::NullAppender", makeAppender<NullAppender>);
  putAppender("sorvane::FileAppender", makeFileAppender);
  putAppender("sorvane::RollingFileAppender", makeAppender<RollingFileAppender>);
  putAppender("sorvane::DailyRollingFileAppender", makeAppender<DailyRollingFileAppender>);
  putAppender("sorvane::SocketAppender", makeAppender<SocketAppender>);
  putAppender("sorvane::NTEventLogAppender", makeAppender<NTEventLogAppender>);
  putAppender("sorvane::SyslogAppender", makeAppender<SyslogAppender>);
  putAppender("sorvane::AsyncAppender", makeAppender<AsyncAppender>);

  putLayout("sorvane::SimpleLayout", makeLayout<SimpleLayout>);
  putLayout("sorvane::TTCCLayout", makeLayout<TTCCLayout>);
  putLayout("sorvane::PatternLayout", makeLayout<PatternLayout>);
  putLayout("sorvane::JsonLayout", makeLayout<JsonLayout>);

  putFilter("sorvane::spi::DenyAllFilter", makeDenyAll);
  putFilter("sorvane::spi::LogLevelMatchFilter", makeFilter<spi::LogLevelMatchFilter>);
  putFilter("sorvane::spi::LogLevelRangeFilter", makeFilter<spi::LogLevelRangeFilter>);
  putFilter("sorvane::spi::StringMatchFilter", makeFilter<spi::StringMatchFilter>);
}

}  // namespace sorvane
