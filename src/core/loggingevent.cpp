/*
 * Holds one log event in either of two forms: owning its strings, or borrowing the caller's name,
 * message and file through pointers to spare the copies. Unless supplied at construction, thread
 * name and NDC are looked up at the first request and then kept, so that request has to come from
 * the thread that logged. Copying, assigning or cloning resolves the borrowed and pending parts,
 * which leaves an event that can outlive the logging call and move to another thread.
 */
#include <sorvane/spi/loggingevent.h>

#include <sorvane/helpers/threads.h>
#include <sorvane/ndc.h>

#include "core/mdcstate.h"
#include "threadname.h"

namespace sorvane {
namespace spi {

// Copies the text but leaves thread and NDC pending. The mdc member shares the thread's current
// map; later MDC changes install a new map, so the event keeps the context it was created with.
InternalLoggingEvent::InternalLoggingEvent(const std::string& logger, LogLevel level,
                                           const std::string& msg, const char* filename,
                                           int lineNumber)
    : message(msg),
      loggerName(logger),
      logLevel(level),
      timestamp(helpers::Time::gettimeofday()),
      file(filename != nullptr ? filename : ""),
      line(lineNumber),
      threadFilled(false),
      ndcFilled(false),
      loggerNameView(nullptr),
      messageView(nullptr),
      fileName(nullptr),
      fileFilled(true),
      mdc(detail::currentMDC()) {}

// Only the addresses of logger, msg and filename are kept, so they must outlive this event;
// LoggerImpl::forcedLog meets this by using it as a temporary within the call.
InternalLoggingEvent::InternalLoggingEvent(BorrowTag, const std::string& logger, LogLevel level,
                                           const std::string& msg, const char* filename,
                                           int lineNumber)
    : logLevel(level),
      timestamp(helpers::Time::gettimeofday()),
      line(lineNumber),
      threadFilled(false),
      ndcFilled(false),
      loggerNameView(&logger),
      messageView(&msg),
      fileName(filename),
      fileFilled(false),
      mdc(detail::currentMDC()) {}

// Both filled flags are set, so an empty ndcText or threadText stays empty and is not replaced by
// the reading thread's values. The event carries no MDC.
InternalLoggingEvent::InternalLoggingEvent(const std::string& logger, LogLevel level,
                                           const std::string& ndcText, const std::string& msg,
                                           const std::string& threadText, helpers::Time time,
                                           const std::string& fileText, int lineNumber)
    : message(msg),
      loggerName(logger),
      logLevel(level),
      ndc(ndcText),
      thread(threadText),
      timestamp(time),
      file(fileText),
      line(lineNumber),
      threadFilled(true),
      ndcFilled(true),
      loggerNameView(nullptr),
      messageView(nullptr),
      fileName(nullptr),
      fileFilled(true) {}

InternalLoggingEvent::InternalLoggingEvent(const InternalLoggingEvent& rhs)
    : message(rhs.getMessage()),
      loggerName(rhs.getLoggerName()),
      logLevel(rhs.logLevel),
      ndc(rhs.getNDC()),
      thread(rhs.getThread()),
      timestamp(rhs.timestamp),
      file(rhs.getFile()),
      line(rhs.line),
      threadFilled(true),
      ndcFilled(true),
      loggerNameView(nullptr),
      messageView(nullptr),
      fileName(nullptr),
      fileFilled(true),
      mdc(rhs.mdc) {}

InternalLoggingEvent& InternalLoggingEvent::operator=(const InternalLoggingEvent& rhs) {
  if (this == &rhs) return *this;
  // The message as the source holds it (not through the virtual getMessage).
  message = rhs.messageView != nullptr ? *rhs.messageView : rhs.message;
  loggerName = rhs.getLoggerName();
  logLevel = rhs.logLevel;
  ndc = rhs.getNDC();
  thread = rhs.getThread();
  timestamp = rhs.timestamp;
  file = rhs.getFile();
  line = rhs.line;
  threadFilled = true;
  ndcFilled = true;
  // Cleared so that the getters read the copies made above, not the text this event may have
  // borrowed before.
  loggerNameView = nullptr;
  messageView = nullptr;
  fileName = nullptr;
  fileFilled = true;
  mdc = rhs.mdc;
  return *this;
}

InternalLoggingEvent::~InternalLoggingEvent() = default;

const std::string& InternalLoggingEvent::getMessage() const {
  return messageView != nullptr ? *messageView : message;
}

const std::string& InternalLoggingEvent::getFile() const {
  if (!fileFilled) {
    if (fileName != nullptr) file = fileName;
    fileFilled = true;
  }
  return file;
}

const std::map<std::string, std::string>& InternalLoggingEvent::getMDCMap() const {
  static const std::map<std::string, std::string> none;
  return mdc != nullptr ? *mdc : none;
}

// Null means the key is absent; a key with an empty value gives a pointer to an empty string. The
// pointer leads into the event's snapshot, so do not keep it longer than the event.
const std::string* InternalLoggingEvent::getMDCValue(const std::string& key) const {
  if (mdc == nullptr) return nullptr;
  const auto found = mdc->find(key);
  return found != mdc->end() ? &found->second : nullptr;
}

unsigned int InternalLoggingEvent::getType() const { return getDefaultType(); }

// Makes a plain InternalLoggingEvent, so a derived class needs its own clone to keep its extra
// state.
std::unique_ptr<InternalLoggingEvent> InternalLoggingEvent::clone() const {
  return std::unique_ptr<InternalLoggingEvent>(new InternalLoggingEvent(*this));
}

unsigned int InternalLoggingEvent::getDefaultType() { return 1; }

const std::string& InternalLoggingEvent::getNDC() const {
  if (!ndcFilled) {
    // Qualified, since the member getNDC hides the free function here.
    ndc = sorvane::getNDC().get();
    ndcFilled = true;
  }
  return ndc;
}

const std::string& InternalLoggingEvent::getThread() const {
  if (!threadFilled) {
    sorvane::thread::assignCurrentThreadName(thread);
    threadFilled = true;
  }
  return thread;
}

}  // namespace spi
}  // namespace sorvane
