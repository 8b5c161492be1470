// Logging events made from fuzz input, for the targets that format events:
// rebuilt events (every field as a peer's record gives it, microseconds of
// any value included) and live events of the calling thread, with a fuzzed
// context stack, mapped context and time.
#ifndef SORVANE_FUZZ_EVENTS_H
#define SORVANE_FUZZ_EVENTS_H

#include <fuzzer/FuzzedDataProvider.h>

#include <sorvane/loglevel.h>
#include <sorvane/mdc.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace sorvane_fuzz {

// A live event whose time is set afterwards, as no logger would set it.
class TimedEvent : public sorvane::spi::InternalLoggingEvent {
 public:
  TimedEvent(const std::string& logger, sorvane::LogLevel level, const std::string& message,
             const char* file, int line, sorvane::helpers::Time time)
      : InternalLoggingEvent(logger, level, message, file, line) {
    timestamp = time;
  }
};

inline sorvane::LogLevel fuzzedLevel(FuzzedDataProvider& in) {
  static const sorvane::LogLevel named[] = {
      sorvane::TRACE_LOG_LEVEL, sorvane::DEBUG_LOG_LEVEL, sorvane::INFO_LOG_LEVEL,
      sorvane::WARN_LOG_LEVEL,  sorvane::ERROR_LOG_LEVEL, sorvane::FATAL_LOG_LEVEL,
      sorvane::OFF_LOG_LEVEL,   sorvane::NOT_SET_LOG_LEVEL};
  if (in.ConsumeBool()) return in.PickValueInArray(named);
  return in.ConsumeIntegral<int32_t>();
}

// Seconds and microseconds: ordinary ones, 32-bit ones as the wire carries
// them, or any long.
inline sorvane::helpers::Time fuzzedTime(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return sorvane::helpers::Time(in.ConsumeIntegralInRange<long>(0, 4102444800L),
                                    in.ConsumeIntegralInRange<long>(0, 999999));
    case 1:
      return sorvane::helpers::Time(in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>());
    default:
      return sorvane::helpers::Time(in.ConsumeIntegral<long>(), in.ConsumeIntegral<long>());
  }
}

// The next event of the input. Sets the calling thread's NDC and MDC for a
// live event; clear them with clearContext once done with it.
inline std::unique_ptr<sorvane::spi::InternalLoggingEvent> fuzzedEvent(FuzzedDataProvider& in) {
  const bool live = in.ConsumeBool();
  const sorvane::LogLevel level = fuzzedLevel(in);
  const std::string logger = in.ConsumeRandomLengthString(64);
  const std::string message = in.ConsumeRandomLengthString(256);
  const std::string file = in.ConsumeRandomLengthString(32);
  const int line = in.ConsumeIntegral<int>();
  const sorvane::helpers::Time time = fuzzedTime(in);
  if (!live) {
    const std::string ndc = in.ConsumeRandomLengthString(64);
    const std::string thread = in.ConsumeRandomLengthString(32);
    return std::unique_ptr<sorvane::spi::InternalLoggingEvent>(
        new sorvane::spi::InternalLoggingEvent(logger, level, ndc, message, thread, time, file,
                                               line));
  }
  for (int i = in.ConsumeIntegralInRange<int>(0, 2); i > 0; --i) {
    sorvane::getNDC().push(in.ConsumeRandomLengthString(32));
  }
  for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) {
    const std::string key = in.ConsumeRandomLengthString(16);
    sorvane::getMDC().put(key, in.ConsumeRandomLengthString(32));
  }
  const bool noFile = in.ConsumeBool();
  return std::unique_ptr<sorvane::spi::InternalLoggingEvent>(
      new TimedEvent(logger, level, message, noFile ? nullptr : file.c_str(), line, time));
}

// The text with every maximal subpart of an ill-formed sequence replaced by
// U+FFFD, following the well-formed byte sequences of Unicode's table 3-7.
inline std::string wellFormed(const std::string& text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    size_t taken = 1;
    bool whole = true;
    for (size_t k = 0; k < need; ++k) {
      const size_t at = i + 1 + k;
      const unsigned char lo = k == 0 ? low : 0x80;
      const unsigned char hi = k == 0 ? high : 0xBF;
      if (at >= size || bytes[at] < lo || bytes[at] > hi) {
        whole = false;
        break;
      }
      ++taken;
    }
    if (whole) {
      out.append(text, i, taken);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += taken;
  }
  return out;
}

// The instant a layout that promises a well-formed timestamp writes for t:
// microseconds carried into the seconds, then the seconds held to
// 0000-01-02 ... 9999-12-30 (and to long's range), as documented.
struct Instant {
  long long seconds;
  long long micros;
};

inline Instant writtenInstant(const sorvane::helpers::Time& t) {
  const long long earliest = std::max(-62167132800LL, static_cast<long long>(LONG_MIN));
  const long long latest = std::min(253402214399LL, static_cast<long long>(LONG_MAX));
  // |carry| < 10^13: a value held that far outside ends at the same bound.
  long long seconds = std::min(std::max<long long>(t.sec(), earliest - 10000000000000LL),
                               latest + 10000000000000LL);
  long long micros = t.usec();
  long long carry = micros / 1000000;
  micros -= carry * 1000000;
  if (micros < 0) {
    micros += 1000000;
    --carry;
  }
  seconds += carry;
  if (seconds < earliest) {
    seconds = earliest;
    micros = 0;
  } else if (seconds > latest) {
    seconds = latest;
    micros = 999999;
  }
  return Instant{seconds, micros};
}

inline void clearContext() {
  sorvane::getNDC().clear();
  sorvane::getMDC().clear();
}

}  // namespace sorvane_fuzz

#endif  // SORVANE_FUZZ_EVENTS_H
