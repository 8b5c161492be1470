/// @file
/// PropertyConfigurator and BasicConfigurator: configuring a hierarchy from a
/// properties file, or with the built-in console configuration.
#ifndef SORVANE_CONFIGURATOR_H
#define SORVANE_CONFIGURATOR_H

#include <iosfwd>
#include <map>
#include <string>

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>

namespace sorvane {

namespace detail {
struct KeyReads;
}  // namespace detail

/// Turns properties into a running configuration of a hierarchy. Keys start
/// with "sorvane."; after it:
///   rootLogger=LEVEL, A1, A2          level and appenders of the root logger
///   logger.NAME=LEVEL, A1             the same for the logger NAME
///   appender.A1=TYPE                  an appender of a registered type
///   appender.A1.KEY=VALUE             a property of that appender
///   additivity.NAME=true|false        the additivity of the logger NAME
/// "${VAR}" anywhere in keys and values is replaced by the environment
/// variable VAR (nothing when it is unset). See docs/configuration.md.
///
/// Configuration adds to what is there: loggers keep their appenders. Every
/// problem is reported through the diagnostic channel and the rest applies:
/// a value that does not parse as its key's type, a level name that is no
/// level, and a key that nothing read (with the known key it is closest to)
/// are warnings.
///
/// Thread-compatible: one thread uses a configurator, which must not outlive
/// its hierarchy. The hierarchy's own operations are thread-safe.
class SORVANE_EXPORT PropertyConfigurator : public helpers::LogLogUser {
 public:
  /// Reads the file; a missing or unreadable one configures nothing.
  explicit PropertyConfigurator(const std::string& propertyFile,
                                Hierarchy& h = Logger::getDefaultHierarchy());
  /// Takes the properties as given (with their "sorvane." keys).
  explicit PropertyConfigurator(const helpers::Properties& props,
                                Hierarchy& h = Logger::getDefaultHierarchy());
  /// Reads the properties from the stream.
  explicit PropertyConfigurator(std::istream& propertyStream,
                                Hierarchy& h = Logger::getDefaultHierarchy());
  ~PropertyConfigurator() override;
  PropertyConfigurator(const PropertyConfigurator&) = delete;
  PropertyConfigurator& operator=(const PropertyConfigurator&) = delete;

  /// Reads configFilename and configures h with it.
  static void doConfigure(const std::string& configFilename,
                          Hierarchy& h = Logger::getDefaultHierarchy());

  /// Creates the appenders, then configures the loggers and additivity.
  virtual void configure();

  /// The working set: substituted, with the "sorvane." prefix removed.
  const helpers::Properties& getProperties() const { return configProperties; }
  /// The file the configuration was read from; empty when it came from elsewhere.
  const std::string& getPropertyFilename() const { return configFileName; }

 protected:
  /// Substitutes environment variables and keeps the "sorvane." keys.
  void init();
  /// Re-reads configFileName, then init() and configure().
  void reconfigure();
  /// Replaces every "${VAR}" in the keys and values of configProperties.
  void replaceEnvironVariables();
  /// Configures the root logger and every "logger.NAME" key.
  void configureLoggers();
  /// Applies one logger configuration string ("LEVEL, A1, A2") to logger.
  void configureLogger(Logger logger, const std::string& config);
  /// Creates every appender named by an "appender.A" key into createdAppenders.
  void configureAppenders();
  /// Applies every "additivity.NAME" key.
  void configureAdditivity();

  /// The logger a configuration string applies to; the watchdog overrides it to create
  /// loggers under its locker.
  virtual Logger getLogger(const std::string& name);
  /// Attaches appender to logger; the watchdog overrides it to attach under its locker.
  virtual void addAppender(Logger& logger, SharedAppenderPtr& appender);

  Hierarchy& targetHierarchy;  ///< the hierarchy configured; borrowed
  std::string configFileName;  ///< the file read, empty when there is none
  helpers::Properties configProperties;  ///< the working set (see getProperties)
  /// The appenders built by the configure() in progress.
  std::map<std::string, SharedAppenderPtr> createdAppenders;

 private:
  void runConfiguration();
  // Warns of each key of configProperties that nothing read, with the known
  // key it is closest to.
  void reportUnusedKeys(detail::KeyReads& reads);
};

/// The built-in configuration: the root logger at DEBUG writing through a
/// console appender named STDOUT.
class SORVANE_EXPORT BasicConfigurator : public PropertyConfigurator {
 public:
  /// A configurator of h with that built-in configuration; configure() applies it.
  explicit BasicConfigurator(Hierarchy& h = Logger::getDefaultHierarchy());
  ~BasicConfigurator() override;

  /// Applies the built-in configuration to h.
  static void doConfigure(Hierarchy& h = Logger::getDefaultHierarchy());
};

}  // namespace sorvane

#endif  // SORVANE_CONFIGURATOR_H
