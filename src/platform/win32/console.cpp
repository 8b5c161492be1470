// The console on Windows: a terminal is a console handle. Windows 10 and
// later consoles interpret ANSI sequences once virtual-terminal processing is
// on; older ones are colored through text attributes.
#include <windows.h>

#include "platform/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Headers that predate this mode bit do not define it. The guard keeps the header's own definition
// where there is one.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace sorvane {
namespace platform {

namespace {

HANDLE handleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// Colors are mixed from red, green and blue bits, with intensity as a brightener: Yellow is red
// plus green, and Grey is intensity alone, which shows as bright black.
WORD attributesOf(TerminalColor color) {
  switch (color) {
    case TerminalColor::Grey:
      return FOREGROUND_INTENSITY;
    case TerminalColor::Cyan:
      return FOREGROUND_GREEN | FOREGROUND_BLUE;
    case TerminalColor::Green:
      return FOREGROUND_GREEN;
    case TerminalColor::Yellow:
      return FOREGROUND_RED | FOREGROUND_GREEN;
    case TerminalColor::Red:
      return FOREGROUND_RED;
    case TerminalColor::BrightRed:
      return FOREGROUND_RED | FOREGROUND_INTENSITY;
    case TerminalColor::Default:
      // Default leaves the switch for the return below, where all three bits without intensity
      // give the usual light grey text.
      break;
  }
  return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  DWORD mode = 0;
  const HANDLE handle = handleOf(stream);
  // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
  // gives false. A process without standard handles gets NULL.
  return handle != INVALID_HANDLE_VALUE && handle != NULL && GetConsoleMode(handle, &mode) != 0;
}

bool enableColorSequences(StandardStream stream) {
  DWORD mode = 0;
  const HANDLE handle = handleOf(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == NULL || GetConsoleMode(handle, &mode) == 0) {
    return false;
  }
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // The bit is added to the current mode so that the other settings stay. A console that does not
  // know it refuses the call, and false results.
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void setConsoleColor(StandardStream stream, TerminalColor color) {
  const HANDLE handle = handleOf(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == NULL || GetConsoleMode(handle, &mode) == 0) {
    return;
  }
  SetConsoleTextAttribute(handle, attributesOf(color));
}

}  // namespace platform
}  // namespace sorvane
