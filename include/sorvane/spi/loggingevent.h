/// @file
/// InternalLoggingEvent: one logging request as appenders, filters and
/// layouts see it.
#ifndef SORVANE_SPI_LOGGINGEVENT_H
#define SORVANE_SPI_LOGGINGEVENT_H

#include <map>
#include <memory>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/loglevel.h>

namespace sorvane {
namespace spi {

/// Who logged (the logger's name), at which level, what, where (file and
/// line), when, in which thread and under which nested diagnostic context.
///
/// A logger builds one event on its stack per enabled call and passes it by
/// constant reference; it is gone when the call returns, so whoever keeps an
/// event keeps a copy (copy, assignment or clone). The thread name and the
/// context text are filled on first use, from the thread that asks, so that
/// a call whose appenders never print them does not pay for them; a copy
/// fixes both at the moment of copying.
///
/// A live event captures the calling thread's mapped diagnostic context (MDC)
/// when it is built, by sharing the thread's immutable snapshot; copies share
/// it too. A rebuilt event carries none.
///
/// Not thread-safe: the lazy filling writes inside the const accessors, so an
/// event is used by one thread at a time. Hand another thread a copy.
class SORVANE_EXPORT InternalLoggingEvent {
 public:
  /// A live event: the current time, thread and context filled on first use.
  /// A null file gives the empty file text.
  InternalLoggingEvent(const std::string& logger, LogLevel level, const std::string& message,
                       const char* filename, int line);
  /// A rebuilt event (from the wire, say): every field as given, and the ndc
  /// and thread texts are never replaced.
  InternalLoggingEvent(const std::string& logger, LogLevel level, const std::string& ndc,
                       const std::string& message, const std::string& thread,
                       helpers::Time time, const std::string& file, int line);
  ///@{
  /// Copies every field; the copy owns its texts and has the thread and context fixed.
  InternalLoggingEvent(const InternalLoggingEvent& rhs);
  InternalLoggingEvent& operator=(const InternalLoggingEvent& rhs);
  ///@}
  virtual ~InternalLoggingEvent();

  /// The message text.
  virtual const std::string& getMessage() const;
  /// The kind of event: getDefaultType() for this class; a subclass may give its own.
  virtual unsigned int getType() const;
  /// A heap copy owned by the caller.
  virtual std::unique_ptr<InternalLoggingEvent> clone() const;

  /// The type of InternalLoggingEvent itself.
  static unsigned int getDefaultType();

  /// The name of the logger that logged the event.
  const std::string& getLoggerName() const {
    return loggerNameView != nullptr ? *loggerNameView : loggerName;
  }
  /// The level of the call.
  LogLevel getLogLevel() const { return logLevel; }
  /// The calling thread's full context text, fixed at the first call.
  const std::string& getNDC() const;
  /// The calling thread's name, fixed at the first call.
  const std::string& getThread() const;
  /// When the event was made.
  const helpers::Time& getTimestamp() const { return timestamp; }
  /// The source file of the call, "" when none was given.
  const std::string& getFile() const;
  /// The source line of the call, -1 when none was given.
  int getLine() const { return line; }
  /// The mapped diagnostic context captured when the event was built, sorted
  /// by key; empty for a rebuilt event or a thread without context.
  const std::map<std::string, std::string>& getMDCMap() const;
  /// The captured context's value of key, or null when the key is unset. The
  /// pointer is valid as long as the event.
  const std::string* getMDCValue(const std::string& key) const;

 protected:
  std::string message;  ///< the message, unless borrowed
  std::string loggerName;  ///< the logger's name, unless borrowed
  LogLevel logLevel;  ///< the level of the call
  mutable std::string ndc;  ///< the context text, once filled
  mutable std::string thread;  ///< the thread's name, once filled
  helpers::Time timestamp;  ///< the time the event was made
  mutable std::string file;  ///< the file name, once filled
  int line;  ///< the line of the call
  mutable bool threadFilled;  ///< whether thread holds the text
  mutable bool ndcFilled;  ///< whether ndc holds the text

 private:
  friend class LoggerImpl;
  friend class EventCapture;  // copies every field into a queued slot (src/)
  friend class EventThreadAccess;  // lets a layout write an unfilled thread name in place (src/)
  struct BorrowTag {};

  /// A live event for a logging call: the logger name, message and file are
  /// the caller's, not copied (the event lives only during the call, and
  /// whoever keeps it copies it, which copies them). The file text is made
  /// only when something asks for it.
  InternalLoggingEvent(BorrowTag, const std::string& logger, LogLevel level,
                       const std::string& message, const char* filename, int line);

  const std::string* loggerNameView;  ///< null: loggerName holds the name
  const std::string* messageView;     ///< null: message holds the message
  const char* fileName;               ///< the borrowed file, until file is made
  mutable bool fileFilled;
  /// The captured context, shared with the thread's snapshot and with every
  /// copy of the event; null when there was none.
  std::shared_ptr<const std::map<std::string, std::string> > mdc;
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_LOGGINGEVENT_H
