#include <sorvane/consoleappender.h>
#include <sorvane/helpers/stringhelper.h>

#include <iostream>

#include "config/propertyvalues.h"
#include "platform/platform.h"

namespace sorvane {

namespace {

platform::TerminalColor colorOf(LogLevel level) {
  if (level >= FATAL_LOG_LEVEL) return platform::TerminalColor::BrightRed;
  if (level >= ERROR_LOG_LEVEL) return platform::TerminalColor::Red;
  if (level >= WARN_LOG_LEVEL) return platform::TerminalColor::Yellow;
  if (level >= INFO_LOG_LEVEL) return platform::TerminalColor::Green;
  if (level >= DEBUG_LOG_LEVEL) return platform::TerminalColor::Cyan;
  return platform::TerminalColor::Grey;
}

// The ANSI sequence that starts an event of the level.
const char* sequenceOf(LogLevel level) {
  switch (colorOf(level)) {
    case platform::TerminalColor::BrightRed:
      return "\x1b[1;31m";
    case platform::TerminalColor::Red:
      return "\x1b[31m";
    case platform::TerminalColor::Yellow:
      return "\x1b[33m";
    case platform::TerminalColor::Green:
      return "\x1b[32m";
    case platform::TerminalColor::Cyan:
      return "\x1b[36m";
    case platform::TerminalColor::Grey:
      return "\x1b[90m";
    case platform::TerminalColor::Default:
      break;
  }
  return "\x1b[0m";
}

const char resetSequence[] = "\x1b[0m";

}  // namespace

ConsoleAppender::ConsoleAppender(bool toStdErr, bool flush, Color colorSetting)
    : logToStdErr(toStdErr), immediateFlush(flush), color(colorSetting) {
  decideColoring();
}

ConsoleAppender::ConsoleAppender(helpers::Properties properties)
    : Appender(properties), logToStdErr(false), immediateFlush(false), color(Color::Auto) {
  logToStdErr = detail::readBoolean("ConsoleAppender::ctor()", properties, "logToStdErr", false,
                                    false);
  immediateFlush = detail::readBoolean("ConsoleAppender::ctor()", properties, "ImmediateFlush",
                                       false, false);
  if (properties.exists("Color")) {
    const std::string value = helpers::toLower(properties.getProperty("Color"));
    if (value == "always") {
      color = Color::Always;
    } else if (value == "never") {
      color = Color::Never;
    } else if (value != "auto") {
      getLogLog().warn("ConsoleAppender- unknown Color value \"" + properties.getProperty("Color") +
                       "\"; using auto");
    }
  }
  decideColoring();
}

ConsoleAppender::ConsoleAppender(ConsoleAppender& source)
    : Appender(source),
      logToStdErr(source.logToStdErr),
      immediateFlush(source.immediateFlush),
      color(source.color),
      coloring(source.coloring) {}

ConsoleAppender& ConsoleAppender::operator=(ConsoleAppender& source) {
  Appender::operator=(source);
  logToStdErr = source.logToStdErr;
  immediateFlush = source.immediateFlush;
  color = source.color;
  coloring = source.coloring;
  return *this;
}

ConsoleAppender::~ConsoleAppender() { destructorImpl(); }

void ConsoleAppender::decideColoring() {
  const platform::StandardStream stream =
      logToStdErr ? platform::StandardStream::Error : platform::StandardStream::Output;
  coloring = Coloring::None;
  if (color == Color::Always) {
    platform::enableColorSequences(stream);  // so that a console shows them as colours
    coloring = Coloring::Sequences;
  } else if (color == Color::Auto && platform::isTerminal(stream)) {
    coloring = platform::enableColorSequences(stream) ? Coloring::Sequences : Coloring::ConsoleApi;
  }
}

void ConsoleAppender::close() {
  getLogLog().debug("Entering ConsoleAppender::close()..");
  closed.store(true, std::memory_order_relaxed);
}

void ConsoleAppender::append(const spi::InternalLoggingEvent& event) {
  // Shares the diagnostic channel's lock, so that no two console writers and
  // no diagnostic line ever interleave on the standard streams.
  thread::Guard guard(getLogLog().mutex);
  std::ostream& output = logToStdErr ? std::cerr : std::cout;
  switch (coloring) {
    case Coloring::None:
      layout->formatAndAppend(output, event);
      break;
    case Coloring::Sequences:
      output << sequenceOf(event.getLogLevel());
      layout->formatAndAppend(output, event);
      output << resetSequence;
      break;
    case Coloring::ConsoleApi: {
      const platform::StandardStream stream =
          logToStdErr ? platform::StandardStream::Error : platform::StandardStream::Output;
      // The attributes apply to what reaches the console from now on.
      output.flush();
      platform::setConsoleColor(stream, colorOf(event.getLogLevel()));
      layout->formatAndAppend(output, event);
      output.flush();
      platform::setConsoleColor(stream, platform::TerminalColor::Default);
      break;
    }
  }
  if (immediateFlush) output.flush();
}

}  // namespace sorvane
