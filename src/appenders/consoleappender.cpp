#include <sorvane/consoleappender.h>
#include <sorvane/helpers/stringhelper.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "config/propertyvalues.h"
#include "core/eventtext.h"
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

// Writes text line by line, each line's characters between begin() and
// end(), so that the colour ends before the line does ("\n" or "\r\n") and
// starts again on the next line of a multi-line event. Line-oriented tools
// (grep, tail, a pager) then never see a line whose colour runs on, and the
// terminal's colour is the default again before anything else is written.
// Empty lines are written bare.
template <typename Begin, typename End>
void writeLines(std::ostream& output, const char* text, std::size_t size, Begin begin, End end) {
  const char* const last = text + size;
  while (text != last) {
    const char* const newline =
        static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(last - text)));
    const char* lineEnd = newline == nullptr ? last : newline;
    if (lineEnd != text && lineEnd[-1] == '\r') --lineEnd;
    if (lineEnd != text) {
      begin();
      output.write(text, lineEnd - text);
      end();
    }
    const char* const next = newline == nullptr ? last : newline + 1;
    output.write(lineEnd, next - lineEnd);
    text = next;
  }
}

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
  if (coloring == Coloring::None) {
    layout->formatAndAppend(output, event);
  } else {
    // The text is made first, so that the colour can end before each line
    // does. The thread's reusable buffer serves, unless this thread is
    // already using it (a layout that logs while it formats).
    detail::ThreadEventText lease;
    std::unique_ptr<detail::EventText> spare;
    if (lease.get() == nullptr) spare.reset(new detail::EventText);
    detail::EventText& text = lease.get() != nullptr ? *lease.get() : *spare;
    text.restart();
    layout->formatAndAppend(text.stream(), event);
    if (coloring == Coloring::Sequences) {
      const char* const sequence = sequenceOf(event.getLogLevel());
      writeLines(
          output, text.data(), text.size(), [&] { output << sequence; },
          [&] { output << resetSequence; });
    } else {
      const platform::StandardStream stream =
          logToStdErr ? platform::StandardStream::Error : platform::StandardStream::Output;
      const platform::TerminalColor levelColor = colorOf(event.getLogLevel());
      // The attributes apply to what reaches the console from now on.
      writeLines(
          output, text.data(), text.size(),
          [&] {
            output.flush();
            platform::setConsoleColor(stream, levelColor);
          },
          [&] {
            output.flush();
            platform::setConsoleColor(stream, platform::TerminalColor::Default);
          });
    }
  }
  if (immediateFlush) output.flush();
}

}  // namespace sorvane
