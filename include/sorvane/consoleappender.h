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
/// Flushes after each event when immediateFlush is set. Colours each event by
/// its level as Color says: ANSI sequences, or on a Windows console without
/// them the console's text attributes.
///
/// Properties (besides those of every appender): "logToStdErr",
/// "ImmediateFlush", "Color" (auto, always or never).
/// Registered as "sorvane::ConsoleAppender".
/// Thread-safe, as every appender.
class SORVANE_EXPORT ConsoleAppender : public Appender {
 public:
  /// When events are coloured by level.
  enum class Color {
    Auto,    ///< only when the stream written to is a terminal (the default)
    Always,  ///< wherever the appender writes, with ANSI sequences
    Never    ///< never
  };

  /// Writes to std::cerr when logToStdErr, else std::cout; flushes after each event when
  /// immediateFlush; colours as color says. The terminal test of Color::Auto is made
  /// here, once, on that stream.
  explicit ConsoleAppender(bool logToStdErr = false, bool immediateFlush = false,
                           Color color = Color::Auto);
  /// Reads "logToStdErr", "ImmediateFlush" and "Color", besides the keys of every appender.
  explicit ConsoleAppender(helpers::Properties properties);
  ///@{
  /// Copies with the transfer of Appender's copy (the layout and error handler move).
  ConsoleAppender(ConsoleAppender& source);
  ConsoleAppender& operator=(ConsoleAppender& source);
  ///@}

  /// Marks the appender closed; the standard streams stay open.
  void close() override;

  /// The colour setting the appender was built with.
  Color getColor() const { return color; }

 protected:
  ~ConsoleAppender() override;
  void append(const spi::InternalLoggingEvent& event) override;

  bool logToStdErr;  ///< std::cerr rather than std::cout
  bool immediateFlush;  ///< flush after each event
  Color color;  ///< when events are coloured

 private:
  enum class Coloring { None, Sequences, ConsoleApi };
  /// How events are coloured: decided at construction from color and the
  /// stream, then only read.
  Coloring coloring;
  void decideColoring();
};

}  // namespace sorvane

#endif  // SORVANE_CONSOLEAPPENDER_H
