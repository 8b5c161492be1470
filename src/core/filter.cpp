#include <sorvane/spi/filter.h>

#include <sorvane/helpers/stringhelper.h>

#include "config/propertyvalues.h"

namespace sorvane {
namespace spi {

namespace {

// A boolean setting: true exactly when the value, lower-cased, is "true". A
// missing key gives false; any other value too, with a warning.
bool booleanProperty(const char* who, const helpers::Properties& properties, const char* key) {
  return detail::readBoolean(who, properties, key, false, false);
}

// A level setting by name, in any letter case; NOT_SET_LOG_LEVEL when the key
// is missing or names no level (with a warning).
LogLevel levelProperty(const char* who, const helpers::Properties& properties, const char* key) {
  return detail::readLevel(who, properties, key, false, "none");
}

}  // namespace

FilterResult checkFilter(const Filter* filter, const InternalLoggingEvent& event) {
  for (; filter != nullptr; filter = filter->nextFilter.get()) {
    const FilterResult result = filter->decide(event);
    if (result != NEUTRAL) return result;
  }
  return ACCEPT;
}

Filter::Filter() = default;

Filter::Filter(const Filter& rhs) : SharedObject(rhs), nextFilter(rhs.nextFilter) {}

Filter& Filter::operator=(const Filter& rhs) {
  SharedObject::operator=(rhs);
  nextFilter = rhs.nextFilter;
  return *this;
}

Filter::~Filter() = default;

void Filter::appendFilter(helpers::SharedObjectPtr<Filter> filter) {
  // Walks to the end rather than recursing, so that the depth of the chain
  // never becomes the depth of the stack.
  Filter* last = this;
  while (last->nextFilter.get() != nullptr) last = last->nextFilter.get();
  last->nextFilter = filter;
}

DenyAllFilter::DenyAllFilter() = default;

DenyAllFilter::DenyAllFilter(const DenyAllFilter&) = default;

DenyAllFilter& DenyAllFilter::operator=(const DenyAllFilter&) = default;

DenyAllFilter::~DenyAllFilter() = default;

FilterResult DenyAllFilter::decide(const InternalLoggingEvent&) const { return DENY; }

LogLevelMatchFilter::LogLevelMatchFilter() { init(); }

LogLevelMatchFilter::LogLevelMatchFilter(const helpers::Properties& properties) {
  init();
  acceptOnMatch = booleanProperty("LogLevelMatchFilter::ctor()", properties, "AcceptOnMatch");
  logLevelToMatch = levelProperty("LogLevelMatchFilter::ctor()", properties, "LogLevelToMatch");
}

LogLevelMatchFilter::LogLevelMatchFilter(const LogLevelMatchFilter&) = default;

LogLevelMatchFilter& LogLevelMatchFilter::operator=(const LogLevelMatchFilter&) = default;

LogLevelMatchFilter::~LogLevelMatchFilter() = default;

void LogLevelMatchFilter::init() {
  acceptOnMatch = true;
  logLevelToMatch = NOT_SET_LOG_LEVEL;
}

FilterResult LogLevelMatchFilter::decide(const InternalLoggingEvent& event) const {
  if (logLevelToMatch == NOT_SET_LOG_LEVEL) return NEUTRAL;
  if (event.getLogLevel() != logLevelToMatch) return NEUTRAL;
  return acceptOnMatch ? ACCEPT : DENY;
}

LogLevelRangeFilter::LogLevelRangeFilter() { init(); }

LogLevelRangeFilter::LogLevelRangeFilter(const helpers::Properties& properties) {
  init();
  acceptOnMatch = booleanProperty("LogLevelRangeFilter::ctor()", properties, "AcceptOnMatch");
  logLevelMin = levelProperty("LogLevelRangeFilter::ctor()", properties, "LogLevelMin");
  logLevelMax = levelProperty("LogLevelRangeFilter::ctor()", properties, "LogLevelMax");
}

LogLevelRangeFilter::LogLevelRangeFilter(const LogLevelRangeFilter&) = default;

LogLevelRangeFilter& LogLevelRangeFilter::operator=(const LogLevelRangeFilter&) = default;

LogLevelRangeFilter::~LogLevelRangeFilter() = default;

void LogLevelRangeFilter::init() {
  acceptOnMatch = true;
  logLevelMin = NOT_SET_LOG_LEVEL;
  logLevelMax = NOT_SET_LOG_LEVEL;
}

FilterResult LogLevelRangeFilter::decide(const InternalLoggingEvent& event) const {
  const LogLevel level = event.getLogLevel();
  if (logLevelMin != NOT_SET_LOG_LEVEL && level < logLevelMin) return DENY;
  if (logLevelMax != NOT_SET_LOG_LEVEL && level > logLevelMax) return DENY;
  // Inside the range the filter only vouches for the event when asked to;
  // otherwise it leaves the verdict to the rest of the chain.
  return acceptOnMatch ? ACCEPT : NEUTRAL;
}

StringMatchFilter::StringMatchFilter() { init(); }

StringMatchFilter::StringMatchFilter(const helpers::Properties& properties) {
  init();
  acceptOnMatch = booleanProperty("StringMatchFilter::ctor()", properties, "AcceptOnMatch");
  stringToMatch = properties.getProperty("StringToMatch");
}

StringMatchFilter::StringMatchFilter(const StringMatchFilter&) = default;

StringMatchFilter& StringMatchFilter::operator=(const StringMatchFilter&) = default;

StringMatchFilter::~StringMatchFilter() = default;

void StringMatchFilter::init() {
  acceptOnMatch = true;
  stringToMatch.clear();
}

FilterResult StringMatchFilter::decide(const InternalLoggingEvent& event) const {
  const std::string& message = event.getMessage();
  if (stringToMatch.empty() || message.empty()) return NEUTRAL;
  if (message.find(stringToMatch) == std::string::npos) return NEUTRAL;
  return acceptOnMatch ? ACCEPT : DENY;
}

}  // namespace spi
}  // namespace sorvane
