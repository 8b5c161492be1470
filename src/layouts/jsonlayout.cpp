#include <sorvane/helpers/stringhelper.h>
#include <sorvane/jsonlayout.h>

#include <cstdio>
#include <ctime>
#include <typeinfo>

#include "config/propertyvalues.h"
#include "core/timeformat.h"

namespace sorvane {

namespace {

const char replacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The bytes allowed as the second byte after each lead byte; later
// continuation bytes are always 0x80..0xBF. The narrower ranges exclude
// overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF
// (F4).
struct LeadRule {
  int length;  // 0: the byte cannot start a sequence
  unsigned char secondLow;
  unsigned char secondHigh;
};

LeadRule ruleFor(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void appendControl(std::string& out, unsigned int c) {
  static const char hex[] = "0123456789abcdef";
  out += "\\u00";
  out += hex[(c >> 4) & 0xF];
  out += hex[c & 0xF];
}

}  // namespace

void JsonLayout::appendEscaped(std::string& out, const std::string& text) {
  const unsigned char* const data = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char c = data[i];
    if (c < 0x80) {
      if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c < 0x20 || c == 0x7F) {
        appendControl(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const LeadRule rule = ruleFor(c);
    if (rule.length == 0) {
      out += replacement;  // a stray continuation or a byte never used
      ++i;
      continue;
    }
    // The longest valid prefix: a sequence cut short, by the end or by a byte
    // that does not fit, is one maximal subpart and gives one U+FFFD; the
    // byte that did not fit starts the next round.
    size_t length = 1;
    while (length < static_cast<size_t>(rule.length) && i + length < size) {
      const unsigned char next = data[i + length];
      const unsigned char low = length == 1 ? rule.secondLow : 0x80;
      const unsigned char high = length == 1 ? rule.secondHigh : 0xBF;
      if (next < low || next > high) break;
      ++length;
    }
    if (length < static_cast<size_t>(rule.length)) {
      out += replacement;
    } else if (c == 0xC2 && data[i + 1] < 0xA0) {
      appendControl(out, data[i + 1]);  // C1 controls, U+0080..U+009F
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
}

JsonLayout::JsonLayout(bool location) : includeLocation(location) {}

JsonLayout::JsonLayout(const helpers::Properties& properties)
    : Layout(properties),
      includeLocation(detail::readBoolean("JsonLayout::ctor()", properties, "IncludeLocation",
                                          false, false)) {}

JsonLayout::~JsonLayout() = default;

bool JsonLayout::canFormatConcurrently() const { return typeid(*this) == typeid(JsonLayout); }

void JsonLayout::formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) {
  // RFC 3339 whatever the event holds: a peer's record may carry any
  // microseconds.
  const helpers::Time t = detail::writableTime(event.getTimestamp());
  struct tm utc;
  t.gmtime(&utc);
  char time[64];
  std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, t.usec());

  // The line is built whole and written with one call, so that a stream
  // shared with others never holds half an object.
  std::string line;
  line.reserve(160 + event.getMessage().size());
  line += "{\"time\":\"";
  line += time;
  line += "\",\"level\":\"";
  appendEscaped(line, llmCache.toString(event.getLogLevel()));
  line += "\",\"logger\":\"";
  appendEscaped(line, event.getLoggerName());
  line += "\",\"thread\":\"";
  appendEscaped(line, event.getThread());
  line += "\",\"message\":\"";
  appendEscaped(line, event.getMessage());
  line += '"';
  const std::string& ndc = event.getNDC();
  if (!ndc.empty()) {
    line += ",\"ndc\":\"";
    appendEscaped(line, ndc);
    line += '"';
  }
  const std::map<std::string, std::string>& mdc = event.getMDCMap();
  if (!mdc.empty()) {
    line += ",\"mdc\":{";
    bool first = true;
    for (const auto& entry : mdc) {
      if (!first) line += ',';
      first = false;
      line += '"';
      appendEscaped(line, entry.first);
      line += "\":\"";
      appendEscaped(line, entry.second);
      line += '"';
    }
    line += '}';
  }
  if (includeLocation) {
    line += ",\"file\":\"";
    appendEscaped(line, event.getFile());
    line += "\",\"line\":";
    line += helpers::integerToString(event.getLine());
  }
  line += "}\n";
  output.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace sorvane
