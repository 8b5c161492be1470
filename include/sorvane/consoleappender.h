/// @file
/// ConsoleAppender: writes events to standard output or standard error.
#ifndef SORVANE_CONSOLEAPPENDER_H
#define SORVANE_CONSOLEAPPENDER_H

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>

namespace sorvane {

/// Writes each event through its layout to std::cout, or std::cerr when
/// logToStdErr is set, under the diagnostic channel's lock, so console
/// appenders and the library's own reports never write at the same time.
/// Flushes after each event when immediateFlush is set.
///
/// Properties (besides those of every appender): "logToStdErr",
/// "ImmediateFlush". Registered as "sorvane::ConsoleAppender".
/// Thread-safe, as every appender.
class SORVANE_EXPORT ConsoleAppender : public Appender {
 public:
  /// Writes to std::cerr when logToStdErr, else std::cout; flushes after each event when
  /// immediateFlush.
  explicit ConsoleAppender(bool logToStdErr = false, bool immediateFlush = false);
  /// Reads "logToStdErr" and "ImmediateFlush", besides the keys of every appender.
  explicit ConsoleAppender(helpers::Properties properties);
  ///@{
  /// Copies with the transfer of Appender's copy (the layout and error handler move).
  ConsoleAppender(ConsoleAppender& source);
  ConsoleAppender& operator=(ConsoleAppender& source);
  ///@}

  /// Marks the appender closed; the standard streams stay open.
  void close() override;

 protected:
  ~ConsoleAppender() override;
  void append(const spi::InternalLoggingEvent& event) override;

  bool logToStdErr;  ///< std::cerr rather than std::cout
  bool immediateFlush;  ///< flush after each event
};

}  // namespace sorvane

#endif  // SORVANE_CONSOLEAPPENDER_H
