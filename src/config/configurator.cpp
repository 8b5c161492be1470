/*
 * Turns a set of properties into a live logging setup: appenders are built through registered
 * factories, then attached to loggers of one hierarchy along with levels and additivity.
 * Construction loads the properties, fills in environment variables and strips the library prefix,
 * so the later steps work on short keys such as "rootLogger". A configuration run then goes
 * through appenders, loggers, additivity and a report of unread keys, in that order. The steps
 * share the working properties and a map of created appenders by name, which is filled first,
 * consulted by the later steps and emptied when the run ends.
 */
#include <sorvane/configurator.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <sorvane/failurehandler.h>
#include <sorvane/helpers/stringhelper.h>
#include <sorvane/initializer.h>
#include <sorvane/spi/appenderattachable.h>
#include <sorvane/spi/factory.h>
#include <sorvane/spi/rootlogger.h>

#include "config/keyreads.h"
#include "config/propertyvalues.h"

namespace sorvane {

namespace {

const char* const libraryPrefix = "sorvane.";

// Replaces each "${NAME}" of text by the environment variable NAME (nothing
// when unset). Substituted text is not scanned again. A "${" without "}"
// is reported and the text is given back unchanged.
std::string substituteEnvironVars(const std::string& text, const helpers::LogLogUser& user) {
  // With X set to "1", "a${X}b" gives start 1 and close 4, so the name is the one character from
  // index 3 and the result is "a1b". The search resumes after the brace in the original text,
  // which is why a value that itself contains "${" stays as it is.
  static const std::string open = "${";
  std::string::size_type start = text.find(open);
  if (start == std::string::npos) return text;
  std::string result;
  std::string::size_type position = 0;
  while (start != std::string::npos) {
    result.append(text, position, start - position);
    const std::string::size_type close = text.find('}', start);
    if (close == std::string::npos) {
      user.getLogLog().error("\"" + text + "\" has no closing brace. Opening brace at position " +
                             std::to_string(start) + ".");
      return text;
    }
    const std::string name = text.substr(start + open.size(), close - start - open.size());
    if (const char* value = std::getenv(name.c_str())) result += value;
    position = close + 1;
    start = text.find(open, position);
  }
  result.append(text, position, std::string::npos);
  return result;
}

// The key nothing read is closest to, within two edits, or "" when there is
// none: a key that was asked for, or the key with its leading part swapped
// for a prefix that was asked for ("loger.app" for "logger.app").
std::string closestKnownKey(const std::string& key, const std::set<std::string>& asked,
                            const std::set<std::string>& subsets) {
  // Starting best at limit + 1 rejects anything more than two edits away without a separate test.
  // Later matches must be strictly closer, so on a tie the first one found stays, and asked keys
  // win over swapped prefixes.
  const std::size_t limit = 2;
  std::size_t best = limit + 1;
  std::string closest;
  for (const std::string& candidate : asked) {
    const std::size_t distance = detail::boundedEditDistance(key, candidate, limit);
    if (distance != 0 && distance < best) {
      best = distance;
      closest = candidate;
    }
  }
  for (const std::string& prefix : subsets) {
    if (prefix.empty()) continue;
    // The key's head with as many dots as the prefix has.
    const std::size_t dots =
        static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '.'));
    // Walks just past the dot that completes the count. For key "loger.app" and prefix "logger."
    // there is one dot, end stops at 6, and the head "loger." is one edit away, which yields
    // "logger." + "app".
    std::string::size_type end = 0;
    std::size_t seen = 0;
    for (; end < key.size() && seen < dots; ++end) {
      if (key[end] == '.') ++seen;
    }
    // A key with fewer dots than the prefix has no head to compare with it.
    if (seen < dots) continue;
    const std::size_t distance = detail::boundedEditDistance(key.substr(0, end), prefix, limit);
    // Distance 0 means the prefix is already spelled correctly, so swapping it would suggest the
    // very key that went unread.
    if (distance != 0 && distance < best) {
      best = distance;
      closest = prefix + key.substr(end);
    }
  }
  return closest;
}

}  // namespace

PropertyConfigurator::PropertyConfigurator(const std::string& propertyFile, Hierarchy& h)
    : targetHierarchy(h), configFileName(propertyFile), configProperties(propertyFile) {
  init();
}

PropertyConfigurator::PropertyConfigurator(const helpers::Properties& props, Hierarchy& h)
    : targetHierarchy(h), configFileName("UNAVAILABLE"), configProperties(props) {
  init();
}

PropertyConfigurator::PropertyConfigurator(std::istream& propertyStream, Hierarchy& h)
    : targetHierarchy(h), configFileName("UNAVAILABLE"), configProperties(propertyStream) {
  init();
}

PropertyConfigurator::~PropertyConfigurator() = default;

// The temporary configurator lives for this one call; what outlasts it is what was set on the
// hierarchy. The library is initialized before construction, since the constructor already loads
// and substitutes properties, and again inside runConfiguration(), so that call has to tolerate
// repetition.
void PropertyConfigurator::doConfigure(const std::string& configFilename, Hierarchy& h) {
  initializeLibrary();
  PropertyConfigurator configurator(configFilename, h);
  configurator.runConfiguration();
}

void PropertyConfigurator::configure() { runConfiguration(); }

void PropertyConfigurator::runConfiguration() {
  initializeLibrary();
  // Every key asked for from here on, through the working set or the copies
  // and subsets the appenders receive, is noted, so that the keys nothing
  // read can be reported at the end.
  const std::shared_ptr<detail::KeyReads> reads =
      detail::PropertiesAccess::track(configProperties, libraryPrefix);
  // Appenders no logger took are released when this ends, also when a
  // non-standard exception from an appender's constructor passes.
  struct ClearOnExit {
    std::map<std::string, SharedAppenderPtr>& created;
    helpers::Properties& properties;
    ~ClearOnExit() {
      detail::PropertiesAccess::untrack(properties);
      created.clear();
    }
  } clearOnExit{createdAppenders, configProperties};
  // Read after tracking has begun, so this key counts as used and is not reported at the end.
  if (detail::readBoolean("PropertyConfigurator::configure()", configProperties, "failureHandler",
                          false, false)) {
    installFailureHandler();
  }
  // The order matters: configureLogger() looks appenders up in createdAppenders, so they must
  // exist first. The unused-key report comes last because a key read by a later step would
  // otherwise be reported wrongly; it also still needs the map of created appenders.
  configureAppenders();
  configureLoggers();
  configureAdditivity();
  reportUnusedKeys(*reads);
}

// Warns about keys that no step or appender asked for, with a suggestion when a known key is
// close. The configuration itself is not changed.
void PropertyConfigurator::reportUnusedKeys(detail::KeyReads& reads) {
  std::set<std::string> asked;
  std::set<std::string> subsets;
  {
    // The sets are copied under the lock, so the slower comparison and the logging below run
    // without holding it.
    std::lock_guard<std::mutex> lock(reads.mutex);
    asked = reads.keys;
    subsets = reads.subsets;
  }
  const std::vector<std::string> names = configProperties.propertyNames();
  const std::set<std::string> present(names.begin(), names.end());
  const std::string appenderPrefix = "appender.";
  for (const std::string& key : names) {
    if (asked.count(key) != 0) continue;
    // The keys of an appender that could not be built were reported with it.
    if (key.compare(0, appenderPrefix.size(), appenderPrefix) == 0) {
      // For "appender.A.File" the prefix is 9 long and the next dot is at 10, so the name is the
      // single character "A". Without a further dot the count becomes huge and substr() stops at
      // the end of the key.
      const std::string name =
          key.substr(appenderPrefix.size(), key.find('.', appenderPrefix.size()) -
                                                appenderPrefix.size());
      // Skipped only if the appender was declared but not created. Properties of an appender whose
      // own "appender.NAME" line is absent are still reported, as nothing else would mention them.
      if (present.count(appenderPrefix + name) != 0 && createdAppenders.count(name) == 0) continue;
    }
    const std::string closest = closestKnownKey(key, asked, subsets);
    getLogLog().warn("PropertyConfigurator::configure()- Unused key " + reads.filePrefix + key +
                     (closest.empty() ? "" : "; did you mean " + reads.filePrefix + closest + "?"));
  }
}

// Substitution runs before the prefix is cut, so a key whose prefix comes from a variable is still
// picked up. Call this on freshly loaded properties: after one pass the prefix is gone, and a
// second pass would drop the ordinary keys.
void PropertyConfigurator::init() {
  replaceEnvironVariables();
  configProperties = configProperties.getPropertySubset(libraryPrefix);
}

void PropertyConfigurator::reconfigure() {
  // Loads the file anew in place of the stripped working set, because init() expects keys that
  // still carry the prefix.
  configProperties = helpers::Properties(configFileName);
  init();
  configure();
}

void PropertyConfigurator::replaceEnvironVariables() {
  // Keys are removed and added inside the loop, so the list being walked must not be affected by
  // those edits. With APP set to "web", "sorvane.logger.${APP}" is replaced by
  // "sorvane.logger.web".
  for (const std::string& key : configProperties.propertyNames()) {
    const std::string value = configProperties.getProperty(key);
    const std::string newKey = substituteEnvironVars(key, *this);
    if (newKey != key) {
      configProperties.removeProperty(key);
      configProperties.setProperty(newKey, value);
    }
    // The value was fetched under the old key, before a rename could remove it; the expanded text
    // goes under the new one.
    const std::string newValue = substituteEnvironVars(value, *this);
    if (newValue != value) configProperties.setProperty(newKey, newValue);
  }
}

void PropertyConfigurator::configureLoggers() {
  if (configProperties.exists("rootLogger")) {
    configureLogger(targetHierarchy.getRoot(), configProperties.getProperty("rootLogger"));
  }
  // What follows "logger." is the whole logger name, dots included: "logger.a.b" configures "a.b".
  const helpers::Properties loggerProperties = configProperties.getPropertySubset("logger.");
  for (const std::string& name : loggerProperties.propertyNames()) {
    configureLogger(getLogger(name), loggerProperties.getProperty(name));
  }
}

// Applies one "LEVEL, appender, appender" list. "DEBUG, A, B" loses its spaces and splits into a
// level and the names A and B; an unknown appender is reported and the rest are still attached.
void PropertyConfigurator::configureLogger(Logger logger, const std::string& config) {
  std::string compact;
  compact.reserve(config.size());
  for (char c : config) {
    if (c != ' ') compact += c;
  }
  std::vector<std::string> tokens;
  helpers::splitTokens(compact, ',', tokens, true);
  if (tokens.empty()) {
    getLogLog().error("PropertyConfigurator::configureLogger()- Invalid config string(Logger = " +
                      logger.getName() + "): \"" + config + "\"");
    return;
  }
  // INHERITED, spelled exactly so, leaves the logger's level untouched while the appenders after
  // it are still added.
  if (tokens[0] != "INHERITED") {
    const LogLevel level = getLogLevelManager().fromString(tokens[0]);
    // Logger objects are handles, so the root is recognised by its implementation pointer. The
    // cast to RootLogger further down relies on this test.
    const bool isRoot = logger.getImpl() == targetHierarchy.getRoot().getImpl();
    // fromString() gives NOT_SET_LOG_LEVEL for unrecognised text as well as for a deliberate "no
    // level"; meansNoLevel() tells them apart, so only the former is warned about.
    if (level == NOT_SET_LOG_LEVEL && !detail::meansNoLevel(tokens[0])) {
      detail::warnInvalidValue(
          "PropertyConfigurator::configureLogger()", configProperties,
          isRoot ? std::string("rootLogger") : "logger." + logger.getName(), tokens[0], "a level",
          isRoot ? getLogLevelManager().toString(logger.getLogLevel()) : "NOTSET (inherited)");
    }
    if (isRoot) {
      // The root refuses "no level" (with its error message): a file with a
      // mistyped root level must not leave a tree in which every logging
      // call throws for want of a level.
      static_cast<spi::RootLogger*>(logger.getImpl())->setLogLevel(level);
    } else {
      logger.setLogLevel(level);
    }
  }
  for (std::vector<std::string>::size_type i = 1; i < tokens.size(); ++i) {
    const auto found = createdAppenders.find(tokens[i]);
    if (found == createdAppenders.end()) {
      getLogLog().error("PropertyConfigurator::configureLogger()- Invalid appender: " + tokens[i]);
      continue;
    }
    addAppender(logger, found->second);
  }
}

namespace {

// Whether target is from, or is reached from it through attached appenders.
bool reaches(Appender* from, Appender* target) {
  if (from == target) return true;
  auto* attachable = dynamic_cast<spi::AppenderAttachable*>(from);
  if (attachable == nullptr) return false;
  for (const SharedAppenderPtr& next : attachable->getAllAppenders()) {
    if (reaches(next.get(), target)) return true;
  }
  return false;
}

// Attaches the appenders named by each appender's "AppenderRef" list.
void configureAppenderRefs(const std::map<std::string, SharedAppenderPtr>& createdAppenders,
                           const helpers::Properties& appenderProperties,
                           helpers::LogLogUser& user) {
  // Each appender is built once, above; a reference shares it, with every
  // logger that names it too.
  for (const auto& entry : createdAppenders) {
    const std::string key = entry.first + ".AppenderRef";
    if (!appenderProperties.exists(key)) continue;
    auto* attachable = dynamic_cast<spi::AppenderAttachable*>(entry.second.get());
    if (attachable == nullptr) {
      user.getLogLog().error("PropertyConfigurator::configureAppenders()- Appender " + entry.first +
                             " takes no AppenderRef");
      continue;
    }
    std::string compact;
    for (char c : appenderProperties.getProperty(key)) {
      if (c != ' ') compact += c;
    }
    std::vector<std::string> names;
    helpers::splitTokens(compact, ',', names, true);
    for (const std::string& ref : names) {
      const auto found = createdAppenders.find(ref);
      if (found == createdAppenders.end()) {
        user.getLogLog().error("PropertyConfigurator::configureAppenders()- Invalid appender: " +
                               ref);
      } else if (reaches(found->second.get(), entry.second.get())) {
        user.getLogLog().error("PropertyConfigurator::configureAppenders()- Appender " +
                               entry.first + " cannot refer to " + ref +
                               ": that would make a cycle");
      } else {
        attachable->addAppender(found->second);
      }
    }
  }
}

}  // namespace

// Builds one appender per undotted key under "appender.", where the value names the factory. Any
// failure is reported and skips that appender alone, so the map never holds a null pointer.
void PropertyConfigurator::configureAppenders() {
  const helpers::Properties appenderProperties = configProperties.getPropertySubset("appender.");
  for (const std::string& name : appenderProperties.propertyNames()) {
    if (name.find('.') != std::string::npos) continue;  // a property of an appender
    const std::string typeName = appenderProperties.getProperty(name);
    spi::AppenderFactory* factory = spi::getAppenderFactoryRegistry().get(typeName);
    if (factory == nullptr) {
      getLogLog().error("PropertyConfigurator::configureAppenders()- Cannot find AppenderFactory: " +
                        typeName);
      continue;
    }
    SharedAppenderPtr appender;
    try {
      // The factory sees the appender's own settings with the name removed: "A.File" arrives as
      // "File".
      appender = factory->makeObject(appenderProperties.getPropertySubset(name + "."));
    } catch (const std::exception& e) {
      getLogLog().error(
          std::string("PropertyConfigurator::configureAppenders()- Error while creating Appender: ") +
          e.what());
      continue;
    }
    if (appender.get() == nullptr) {
      getLogLog().error("PropertyConfigurator::configureAppenders()- Failed to create appender: " +
                        name);
      continue;
    }
    appender->setName(name);
    createdAppenders[name] = appender;
  }
  // References are resolved after the loop so that an appender can name one that was built later.
  configureAppenderRefs(createdAppenders, appenderProperties, *this);
}

void PropertyConfigurator::configureAdditivity() {
  const helpers::Properties additivity = configProperties.getPropertySubset("additivity.");
  for (const std::string& name : additivity.propertyNames()) {
    Logger logger = getLogger(name);
    const std::string value = additivity.getProperty(name);
    // Case does not matter, so "TRUE" works. Any other word is warned about and leaves the
    // logger's additivity as it was.
    const std::string lower = helpers::toLower(value);
    if (lower == "true") {
      logger.setAdditivity(true);
    } else if (lower == "false") {
      logger.setAdditivity(false);
    } else {
      getLogLog().warn("Invalid Additivity value: \"" + value + "\"");
    }
  }
}

Logger PropertyConfigurator::getLogger(const std::string& name) {
  return targetHierarchy.getInstance(name);
}

void PropertyConfigurator::addAppender(Logger& logger, SharedAppenderPtr& appender) {
  logger.addAppender(appender);
}

// The base constructor has already run init() by the time these are set, so the keys are written
// without the library prefix. The name STDOUT must match in both lines, since the logger finds the
// appender by it.
BasicConfigurator::BasicConfigurator(Hierarchy& h) : PropertyConfigurator(std::string(), h) {
  configProperties.setProperty("rootLogger", "DEBUG, STDOUT");
  configProperties.setProperty("appender.STDOUT", "sorvane::ConsoleAppender");
}

BasicConfigurator::~BasicConfigurator() = default;

void BasicConfigurator::doConfigure(Hierarchy& h) {
  initializeLibrary();
  BasicConfigurator configurator(h);
  configurator.configure();
}

}  // namespace sorvane
