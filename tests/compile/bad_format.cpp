// A _FMT statement whose format string does not fit its arguments. Built
// with one of the BAD_* macros defined it must not compile; with none it
// must (so that a failure is the check's doing, not a broken file).
#include <sorvane/format.h>

void logIt(const sorvane::Logger& logger) {
#if defined(BAD_TOO_FEW_ARGUMENTS)
  SORVANE_INFO_FMT(logger, "{} and {}", 1);
#elif defined(BAD_TYPE)
  SORVANE_INFO_FMT(logger, "{:d}", "not a number");
#elif defined(BAD_SYNTAX)
  SORVANE_INFO_FMT(logger, "unclosed {");
#else
  SORVANE_INFO_FMT(logger, "{} and {:d}", 1, 2);
  SORVANE_INFO_FMT(logger, "alone");
#endif
}
