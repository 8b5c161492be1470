// Compiles arbitrary bytes as a conversion pattern and formats an event.
#include <sorvane/helpers/loglog.h>
#include <sorvane/patternlayout.h>
#include <sorvane/spi/loggingevent.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer runs once per process, on the first input, so quiet mode is set before a
  // pattern is compiled.
  static const bool quiet = (sorvane::helpers::LogLog::getLogLog()->setQuietMode(true), true);
  (void)quiet;
  // The explicit length keeps zero bytes inside the pattern.
  const std::string pattern(reinterpret_cast<const char*>(data), size);
  sorvane::PatternLayout layout(pattern);
  // The event is the same for each input, so inputs differ only in their pattern.
  const sorvane::spi::InternalLoggingEvent event(
      "fuzz.logger.name", sorvane::WARN_LOG_LEVEL, "ndc text", "message text", "1234",
      sorvane::helpers::Time(1614834367, 45000), "file.cpp", 42);
  std::ostringstream out;
  layout.formatAndAppend(out, event);
  return 0;
}
