// Statements below the floor the build sets (SORVANE_MIN_LEVEL, INFO) hold
// literals that must not reach the object file; the ones at or above it hold
// literals that must. check_compile.cmake compiles this at -O0 and reads the
// object.
#include <sorvane/format.h>
#include <sorvane/loggingmacros.h>

int sideEffects = 0;

void logEverything(const sorvane::Logger& logger) {
  SORVANE_TRACE_METHOD(logger, "floor-removed-trace-method");
  SORVANE_TRACE(logger, "floor-removed-trace-stream " << ++sideEffects);
  SORVANE_DEBUG(logger, "floor-removed-debug-stream");
  SORVANE_DEBUG_FMT(logger, "floor-removed-debug-fmt {}", ++sideEffects);
  SORVANE_TRACE_FMT(logger, "floor-removed-trace-fmt-alone");
  SORVANE_DEBUG_EVERY_N(logger, 10, "floor-removed-every-n");
  SORVANE_DEBUG_FIRST_N(logger, 10, "floor-removed-first-n");
  SORVANE_DEBUG_EVERY_MS(logger, 10, "floor-removed-every-ms");
  SORVANE_DEBUG_EVERY_N_FMT(logger, 10, "floor-removed-every-n-fmt {}", 1);
  SORVANE_DEBUG_FIRST_N_FMT(logger, 10, "floor-removed-first-n-fmt {}", 1);
  SORVANE_TRACE_EVERY_MS_FMT(logger, 10, "floor-removed-every-ms-fmt {}", 1);

  SORVANE_INFO(logger, "floor-kept-info-stream");
  SORVANE_WARN_FMT(logger, "floor-kept-warn-fmt {}", 1);
  SORVANE_ERROR_EVERY_N(logger, 10, "floor-kept-error-every-n");
  SORVANE_FATAL_FIRST_N_FMT(logger, 10, "floor-kept-fatal-first-n-fmt {}", 1);
}
