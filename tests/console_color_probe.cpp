// Two console appenders with the default Color (auto): one on standard
// output, one on standard error. check_console_color.cmake runs this with
// standard output on a terminal and standard error on a file.
#include <sorvane/consoleappender.h>
#include <sorvane/spi/loggingevent.h>

#include <iostream>

int main() {
  sorvane::helpers::SharedObjectPtr<sorvane::ConsoleAppender> out(new sorvane::ConsoleAppender);
  sorvane::helpers::SharedObjectPtr<sorvane::ConsoleAppender> err(
      new sorvane::ConsoleAppender(true));
  out->doAppend(
      sorvane::spi::InternalLoggingEvent("app", sorvane::WARN_LOG_LEVEL, "to stdout", nullptr, -1));
  err->doAppend(
      sorvane::spi::InternalLoggingEvent("app", sorvane::WARN_LOG_LEVEL, "to stderr", nullptr, -1));
  std::cout.flush();
  return 0;
}
