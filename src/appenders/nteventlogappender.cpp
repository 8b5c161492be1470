#include <sorvane/loglevel.h>
#include <sorvane/nteventlogappender.h>

#include <sstream>

#include "platform/platform.h"

namespace sorvane {

namespace {

// The identifier of every entry; the message file maps it to a message that
// shows the entry's one insertion string.
const unsigned long kEventIdentifier = 0x1000;

// A registry key name holds at most 255 characters.
const std::string::size_type kMaxNameLength = 255;

// Whether a log or source name can be used as it stands: it becomes one
// registry key name on Windows, where a backslash would address a different
// key, and the syslog tag on Linux, where a line break or another control
// character would split or garble the entry.
bool isUsableName(const std::string& value) {
  if (value.empty() || value.size() > kMaxNameLength) return false;
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

const char kNameRule[] =
    ": an event log or source name has 1 to 255 characters and no backslash or control "
    "character.";

}  // namespace

NTEventLogAppender::NTEventLogAppender(const std::string& serverName, const std::string& logName,
                                       const std::string& sourceName)
    : server(serverName),
      log(logName),
      source(sourceName),
      eventLogHandle(nullptr),
      userSid(nullptr) {
  init();
}

NTEventLogAppender::NTEventLogAppender(helpers::Properties properties)
    : Appender(properties), eventLogHandle(nullptr), userSid(nullptr) {
  server = properties.getProperty("server");
  log = properties.getProperty("log");
  source = properties.getProperty("source");
  init();
}

NTEventLogAppender::~NTEventLogAppender() {
  destructorImpl();
  platform::releaseUserSid(userSid);
  userSid = nullptr;
}

void NTEventLogAppender::init() {
  if (source.empty()) {
    getLogLog().warn("Source option not set for appender [" + name + "].");
    return;
  }
  if (log.empty()) log = "Application";
  // The offending value is not echoed: it may hold the very line break that
  // makes it unusable.
  if (!isUsableName(source)) {
    getLogLog().warn("NTEventLogAppender::init()- Refused the source of appender [" + name + "]" +
                     kNameRule);
    return;
  }
  if (!isUsableName(log)) {
    getLogLog().warn("NTEventLogAppender::init()- Refused the log of appender [" + name + "]" +
                     kNameRule);
    return;
  }
  userSid = platform::copyProcessUserSid();
  addRegistryInfo();
  eventLogHandle = platform::openEventSource(server, source);
}

void NTEventLogAppender::addRegistryInfo() {
  if (platform::addEventSourceRegistration(log, source)) {
    getLogLog().debug("NTEventLogAppender::addRegistryInfo()- Registered the event source [" +
                      source + "] in the log [" + log + "].");
  }
}

void NTEventLogAppender::close() {
  thread::Guard guard(objectMutex);
  if (eventLogHandle != nullptr) {
    platform::closeEventSource(eventLogHandle);
    eventLogHandle = nullptr;
  }
  closed.store(true, std::memory_order_relaxed);
}

void NTEventLogAppender::append(const spi::InternalLoggingEvent& event) {
  if (eventLogHandle == nullptr) {
    getLogLog().warn("NT EventLog not opened.");
    return;
  }
  std::ostringstream text;
  layout->formatAndAppend(text, event);
  if (!platform::reportEvent(eventLogHandle, getEventType(event), getEventCategory(event),
                             kEventIdentifier, userSid, text.str())) {
    errorHandler->error("Cannot report event in NT EventLog.");
  }
}

unsigned short NTEventLogAppender::getEventType(const spi::InternalLoggingEvent& event) {
  switch (event.getLogLevel()) {
    case WARN_LOG_LEVEL:
      return platform::kEventTypeWarning;
    case ERROR_LOG_LEVEL:
    case FATAL_LOG_LEVEL:
      return platform::kEventTypeError;
    default:
      return platform::kEventTypeInformation;
  }
}

unsigned short NTEventLogAppender::getEventCategory(const spi::InternalLoggingEvent& event) {
  switch (event.getLogLevel()) {
    case FATAL_LOG_LEVEL:
      return 1;
    case ERROR_LOG_LEVEL:
      return 2;
    case WARN_LOG_LEVEL:
      return 3;
    case INFO_LOG_LEVEL:
      return 4;
    default:
      return 5;
  }
}

}  // namespace sorvane
