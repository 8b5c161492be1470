#include <sorvane/consoleappender.h>

#include <iostream>

#include <sorvane/helpers/stringhelper.h>

namespace sorvane {

ConsoleAppender::ConsoleAppender(bool toStdErr, bool flush)
    : logToStdErr(toStdErr), immediateFlush(flush) {}

ConsoleAppender::ConsoleAppender(helpers::Properties properties)
    : Appender(properties), logToStdErr(false), immediateFlush(false) {
  logToStdErr = helpers::toLower(properties.getProperty("logToStdErr")) == "true";
  if (properties.exists("ImmediateFlush")) {
    immediateFlush = helpers::toLower(properties.getProperty("ImmediateFlush")) == "true";
  }
}

ConsoleAppender::ConsoleAppender(ConsoleAppender& source)
    : Appender(source), logToStdErr(source.logToStdErr), immediateFlush(source.immediateFlush) {}

ConsoleAppender& ConsoleAppender::operator=(ConsoleAppender& source) {
  Appender::operator=(source);
  logToStdErr = source.logToStdErr;
  immediateFlush = source.immediateFlush;
  return *this;
}

ConsoleAppender::~ConsoleAppender() { destructorImpl(); }

void ConsoleAppender::close() {
  getLogLog().debug("Entering ConsoleAppender::close()..");
  closed.store(true, std::memory_order_relaxed);
}

void ConsoleAppender::append(const spi::InternalLoggingEvent& event) {
  // Shares the diagnostic channel's lock, so that no two console writers and
  // no diagnostic line ever interleave on the standard streams.
  thread::Guard guard(getLogLog().mutex);
  std::ostream& output = logToStdErr ? std::cerr : std::cout;
  layout->formatAndAppend(output, event);
  if (immediateFlush) output.flush();
}

}  // namespace sorvane
