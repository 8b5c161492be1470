// JsonLayout on fuzzed events: every line must be one valid JSON object (a
// strict parser, which also refuses ill-formed UTF-8), ending in a line
// feed, whose fields give back what the event holds: each text exactly when
// it is well-formed UTF-8, and with each maximal ill-formed subpart replaced
// by U+FFFD otherwise (computed here independently); the time as an RFC
// 3339 UTC text of the instant the event means.
#include <sorvane/helpers/loglog.h>
#include <sorvane/jsonlayout.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "fuzz_events.h"

namespace {

using sorvane_fuzz::wellFormed;

// The RFC 3339 UTC text the instant of t must be written as.
std::string expectedTime(const sorvane::helpers::Time& t) {
  const sorvane_fuzz::Instant instant = sorvane_fuzz::writtenInstant(t);
  const long long seconds = instant.seconds;
  const long long micros = instant.micros;
  // Civil date from days (proleptic Gregorian).
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%06lldZ", year, month,
                day, rest / 3600, rest / 60 % 60, rest % 60, micros);
  return text;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (sorvane::helpers::LogLog::getLogLog()->setQuietMode(true), true);
  (void)quiet;
  FuzzedDataProvider in(data, size);
  const bool location = in.ConsumeBool();
  sorvane::JsonLayout layout(location);
  for (int n = 0; n < 8 && in.remaining_bytes() > 0; ++n) {
    const std::unique_ptr<sorvane::spi::InternalLoggingEvent> event = sorvane_fuzz::fuzzedEvent(in);
    std::ostringstream out;
    layout.formatAndAppend(out, *event);
    const std::string line = out.str();
    // One line: the only line feed is the last byte.
    check(!line.empty() && line.find('\n') == line.size() - 1);
    nlohmann::json object;
    try {
      object = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
      __builtin_trap();
    }
    check(object.is_object());
    const auto text = [&object](const char* key) {
      const auto found = object.find(key);
      check(found != object.end() && found->is_string());
      return found->get<std::string>();
    };
    // The exact instant (the C library on Linux converts every year from
    // 0 to 9999).
    check(text("time") == expectedTime(event->getTimestamp()));
    check(text("level") == wellFormed(sorvane::getLogLevelManager().toString(event->getLogLevel())));
    check(text("logger") == wellFormed(event->getLoggerName()));
    check(text("thread") == wellFormed(event->getThread()));
    check(text("message") == wellFormed(event->getMessage()));
    size_t keys = 5;
    if (!event->getNDC().empty()) {
      check(text("ndc") == wellFormed(event->getNDC()));
      ++keys;
    } else {
      check(object.find("ndc") == object.end());
    }
    const std::map<std::string, std::string>& mdc = event->getMDCMap();
    if (!mdc.empty()) {
      const auto found = object.find("mdc");
      check(found != object.end() && found->is_object());
      // Keys made equal by the replacement hold one of their values.
      std::map<std::string, int> made;
      for (const auto& entry : mdc) ++made[wellFormed(entry.first)];
      check(found->size() == made.size());
      for (const auto& entry : mdc) {
        const auto value = found->find(wellFormed(entry.first));
        check(value != found->end() && value->is_string());
        if (made[wellFormed(entry.first)] == 1) check(*value == wellFormed(entry.second));
      }
      ++keys;
    } else {
      check(object.find("mdc") == object.end());
    }
    if (location) {
      check(text("file") == wellFormed(event->getFile()));
      const auto found = object.find("line");
      check(found != object.end() && found->is_number_integer() &&
            found->get<long long>() == event->getLine());
      keys += 2;
    }
    check(object.size() == keys);
    sorvane_fuzz::clearContext();
  }
  return 0;
}
