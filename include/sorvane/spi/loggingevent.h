/// @file
/// InternalLoggingEvent: one logging request as appenders, filters and
/// layouts see it.
#ifndef SORVANE_SPI_LOGGINGEVENT_H
#define SORVANE_SPI_LOGGINGEVENT_H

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
  InternalLoggingEvent(const InternalLoggingEvent& rhs);
  InternalLoggingEvent& operator=(const InternalLoggingEvent& rhs);
  virtual ~InternalLoggingEvent();

  virtual const std::string& getMessage() const;
  virtual unsigned int getType() const;
  /// A heap copy owned by the caller.
  virtual std::unique_ptr<InternalLoggingEvent> clone() const;

  static unsigned int getDefaultType();

  const std::string& getLoggerName() const {
    return loggerNameView != nullptr ? *loggerNameView : loggerName;
  }
  LogLevel getLogLevel() const { return logLevel; }
  /// The calling thread's full context text, fixed at the first call.
  const std::string& getNDC() const;
  /// The calling thread's name, fixed at the first call.
  const std::string& getThread() const;
  const helpers::Time& getTimestamp() const { return timestamp; }
  const std::string& getFile() const;
  int getLine() const { return line; }

 protected:
  std::string message;
  std::string loggerName;
  LogLevel logLevel;
  mutable std::string ndc;
  mutable std::string thread;
  helpers::Time timestamp;
  mutable std::string file;
  int line;
  mutable bool threadFilled;
  mutable bool ndcFilled;

 private:
  friend class LoggerImpl;
  friend class EventCapture;  // copies every field into a queued slot (src/)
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
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_LOGGINGEVENT_H
