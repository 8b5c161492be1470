// The console on POSIX: a terminal is what isatty says; terminals take ANSI
// color sequences.
#include <unistd.h>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

int descriptorOf(StandardStream stream) {
  return stream == StandardStream::Error ? STDERR_FILENO : STDOUT_FILENO;
}

}  // namespace

bool isTerminal(StandardStream stream) { return isatty(descriptorOf(stream)) == 1; }

bool enableColorSequences(StandardStream) { return true; }

void setConsoleColor(StandardStream, TerminalColor) {}

}  // namespace platform
}  // namespace sorvane
